#pragma once
// Diagnostics go to the system log (syslog) as plain formatted lines, as in
// "Scanning at path: %s". Tests can capture the lines with a LogSink.

#include <functional>
#include <string>

namespace qv {

enum class LogLevel { Debug, Info, Notice, Warning, Error };

void logMessage(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Every line also reaches the sink while one is installed (tests only). The
// sink must be safe to call from any thread.
using LogSink = std::function<void(LogLevel, const std::string&)>;
void setLogSink(LogSink sink);

} // namespace qv

#define QV_LOG(...) ::qv::logMessage(::qv::LogLevel::Notice, __VA_ARGS__)
#define QV_LOG_ERROR(...) ::qv::logMessage(::qv::LogLevel::Error, __VA_ARGS__)
