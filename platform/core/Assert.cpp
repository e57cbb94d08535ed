/*
 * Formats the failed check's message once, sends the same text to two outputs and ends in abort(),
 * so no caller gets control back.
 */
#include "platform/core/Assert.h"

#include "platform/core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

void assertionFailed(const char* file, int line, const char* format, ...)
{
    // vsnprintf cuts longer messages to 1023 characters and a terminator.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    // Keeps what follows the last slash; a path without one is used whole.
    const char* slash = std::strrchr(file, '/');
    const char* base = slash ? slash + 1 : file;
    logMessage(LogLevel::Error, "Assertion failed: %s:%d: %s", base, line, message);
    std::fprintf(stderr, "Assertion failed: %s:%d: %s\n", base, line, message);
    std::abort();
}

} // namespace qv
