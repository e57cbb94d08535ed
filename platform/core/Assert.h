#pragma once
// Programming-error checks. A failed check writes the source file name, the
// line and the message to the system log and to stderr, then aborts. The
// privileged helper is built with QV_HELPER_BUILD and has no checks at all: a
// root process must never die on a client's behalf, so callers there fall back
// to a neutral answer (0, null) instead.

#include <cstdarg>

namespace qv {

[[noreturn]] void assertionFailed(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace qv

#if defined(QV_HELPER_BUILD)
#define QV_ASSERT(condition, ...) ((void)0)
#define QV_ASSERTIONS_ENABLED 0
#else
#define QV_ASSERT(condition, ...)                                              \
    ((condition) ? (void)0 : ::qv::assertionFailed(__FILE__, __LINE__, __VA_ARGS__))
#define QV_ASSERTIONS_ENABLED 1
#endif

// Abstract methods of class hierarchies that cannot be pure virtual (they
// keep a neutral answer for the helper build).
#define QV_ABSTRACT_METHOD(className, methodName)                              \
    QV_ASSERT(false, "Abstract method called: -[%s %s]", className, methodName)
