/*
 * Formats each printf-style message once into a stack buffer, sends it to syslog and then passes
 * the same text to the sink, if one is installed.
 */
#include "platform/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace qv {
namespace {

std::mutex sinkMutex;
LogSink currentSink;

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return LOG_DEBUG;
    case LogLevel::Info: return LOG_INFO;
    case LogLevel::Notice: return LOG_NOTICE;
    case LogLevel::Warning: return LOG_WARNING;
    case LogLevel::Error: return LOG_ERR;
    }
    return LOG_NOTICE;
}

} // namespace

void logMessage(LogLevel level, const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    // Output beyond 2047 bytes is cut; the line stays null-terminated.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);

    // "%s" keeps any '%' in paths from being read as a format.
    syslog(syslogPriority(level), "%s", line);

    // The sink runs while this non-recursive mutex is held, so it must not log or call setLogSink
    // itself.
    std::lock_guard lock(sinkMutex);
    if (currentSink)
        currentSink(level, line);
}

void setLogSink(LogSink sink)
{
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
}

} // namespace qv
