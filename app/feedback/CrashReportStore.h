#pragma once
// Crash reports kept on disk until the user has seen them: one file per crash
// (mode 0600) in $XDG_DATA_HOME/Quorvanta/CrashReports/ (mode 0700). An
// exception's report is written before its window shows and removed when the
// window ends, so a report survives only a crash the window could not handle.
// A fatal signal (or std::terminate on the main thread, where nothing can be
// shown) writes its report from the handler, with async-signal-safe calls
// only, and the next start offers it, with every other report left, newest
// first. A report goes only once the user sent or discarded it.
//
// The folder is opened without following a link (O_NOFOLLOW|O_DIRECTORY) and
// every file in it is reached through that descriptor: a CrashReports that
// is a link, or another user's folder, is refused with a log line, and
// nothing is written, read or changed there.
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
#include <vector>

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
    // Every readable report, newest first; each stays until `remove`. A
    // garbled, message-less or oversized file (no report the user could be
    // shown) is logged and moved to the sub-folder "Unreadable", never
    // deleted; a link or other non-file in the folder is logged and removed.
    std::vector<CrashReport> pendingReports() const;
    // Removes the report file at `path` (reached without following a link).
    static void remove(const QString& path);
    // The folder opened for use (made 0700 when missing and `create`), or -1
    // when it is missing, a link or not this user's alone (logged).
    static int openFolder(const QString& folder, bool create);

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
