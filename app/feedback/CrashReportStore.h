#pragma once
// Crash reports kept on disk until the user has seen them: one file per crash
// (mode 0600) in $XDG_DATA_HOME/Quorvanta/CrashReports/. An exception's report
// is written before its window shows and removed when the window ends, so a
// report survives only a crash the window could not handle. A fatal signal
// (or std::terminate on the main thread, where nothing can be shown) writes
// its report from the handler, with async-signal-safe calls only, and the
// next start offers it.
//
// File format (text):
//   QUORVANTA-CRASH 1
//   MESSAGE <first line of the message>
//   <further lines of the message>
//   STACK
//   <stack lines>
//   COMMENTS                (only after a send failed: what the user typed)
//   <comment lines>

#include <QString>

#include <optional>

namespace qv {

struct CrashReport {
    QString message;
    QString stackTrace;
    QString comments; // typed before a send that failed
    QString path;     // the file it came from, if any
};

class CrashReportStore {
public:
    static constexpr qint64 kMaxReportSize = 1 << 20;

    // The default folder, or a test's.
    explicit CrashReportStore(const QString& folder = defaultFolder());
    static QString defaultFolder();
    const QString& folder() const { return folder_; }

    // Writes a report; answers its path, empty when it could not be written.
    QString write(const QString& message, const QString& stackTrace, const QString& comments = {}) const;
    static std::optional<CrashReport> parse(const QByteArray& contents);
    // The newest readable report; every other report file, and any garbled
    // or oversized one, is removed. The newest stays until `remove`.
    std::optional<CrashReport> takeNewest() const;
    static void remove(const QString& path);

    // Prepares the handler's file name and stack so that the signal handler
    // allocates nothing, then installs it for SIGSEGV, SIGBUS, SIGILL, SIGFPE
    // and SIGABRT. After writing, the signal's default action runs.
    static void installFatalSignalHandler(const QString& folder = defaultFolder());
    // Writes a report with `message` and the current stack using only
    // async-signal-safe calls (the terminate path uses it too). Does nothing
    // before installFatalSignalHandler.
    static void writeFatalReport(const char* message);

private:
    QString folder_;
};

} // namespace qv
