/*
 * Keeps crash reports as text files in a private folder and reads them back later. write produces
 * a report in normal running, while writeFatalReport produces the same layout from a signal
 * handler, using the descriptor and file name that installFatalSignalHandler stored beforehand;
 * parse understands both. The folder is opened by openFolder, and files are then named relative to
 * the descriptor it returns, which the caller must close. pendingReports lists what is left and
 * moves aside what parse refuses, and remove deletes a single report by its path.
 */
#include "app/feedback/CrashReportStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"

namespace qv {

namespace {

// parse compares these bytes, newline included, with the start of a file. Changing them makes
// reports already on disk unreadable, and pendingReports would set them aside.
constexpr char kHeader[] = "QUORVANTA-CRASH 1\n";

// What the signal handler needs, made before any signal can come: the
// folder stays open, so the handler writes into it without following a link.
int fatalFolder = -1;
char fatalName[256];
// Claimed by the first thread that writes: one report per run, even when two
// threads fail at once. Lock-free, so the handler may touch it.
std::atomic<bool> fatalReady{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Shared by write and the signal handler, so it must stay free of allocation and locks. A short
// write is continued: if 60 of 100 bytes are taken, text moves on by 60 and length drops to 40. An
// interrupted call is repeated; another error or a zero result ends the loop.
void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// The texts are literals, so choosing one in the handler allocates nothing. The result becomes the
// report's message.
const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "Fatal signal SIGSEGV (segmentation fault)";
    case SIGBUS: return "Fatal signal SIGBUS (bus error)";
    case SIGILL: return "Fatal signal SIGILL (illegal instruction)";
    case SIGFPE: return "Fatal signal SIGFPE (arithmetic error)";
    case SIGABRT: return "Fatal signal SIGABRT (abort)";
    default: return "Fatal signal";
    }
}

// A report file that does not read (garbled, cut short, message-less or
// oversized) is no report the user could be shown, but it is still theirs:
// it moves to this sub-folder of the reports folder, with a log line, and is
// never offered again. Reached without following a link, like the folder.
constexpr char kUnreadableFolder[] = "Unreadable";

void setAsideUnreadable(int folder, const QString& folderPath, const char* name, const char* why)
{
    ::mkdirat(folder, kUnreadableFolder, 0700);
    const QByteArray path = QFile::encodeName(folderPath);
    // The mkdirat result is not looked at, because the folder usually exists already. This open
    // decides whether it can be used, and it refuses a link or a plain file of that name.
    const int aside = ::openat(folder, kUnreadableFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The first error is kept here because the later close and log calls may change errno. Each
    // following step runs only while this is still 0.
    int failure = aside < 0 ? errno : 0;
    struct stat status {};
    if (!failure && (::fstat(aside, &status) != 0 || status.st_uid != ::geteuid()))
        failure = EPERM;
    if (!failure && ::renameat(folder, name, aside, name) != 0)
        failure = errno;
    if (aside >= 0)
        ::close(aside);
    if (failure)
        QV_LOG("Crash reports: %s/%s %s; it could not be moved aside (%s) and stays", path.constData(), name, why,
               std::strerror(failure));
    else
        QV_LOG("Crash reports: %s/%s %s; it was moved to %s/%s/%s", path.constData(), name, why, path.constData(),
               kUnreadableFolder, name);
}

// When two threads fail at once, the one that loses the claim in writeFatalReport writes nothing
// and goes straight to raise.
void fatalSignalHandler(int signal)
{
    CrashReportStore::writeFatalReport(signalName(signal));
    // SA_RESETHAND put the default action back: it runs now (core, exit code).
    ::raise(signal);
}

} // namespace

CrashReportStore::CrashReportStore(const QString& folder) : folder_(folder) {}

QString CrashReportStore::defaultFolder()
{
    // A relative XDG_DATA_HOME is treated like an unset one: "data" gives ~/.local/share, not a
    // folder that depends on the working directory.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Quorvanta/CrashReports");
}

// The caller owns the returned descriptor and must close it. The checks are made on the open
// descriptor rather than on the path, so the folder that was checked is the one used, even if the
// path is changed meanwhile.
int CrashReportStore::openFolder(const QString& folder, bool create)
{
    const QByteArray path = QFile::encodeName(folder);
    if (create) {
        // Parent folders are made with the usual permissions; the last one is made separately so
        // that it is private from the start. An mkdir that fails because the folder exists does no
        // harm, since the open below decides.
        QDir().mkpath(QFileInfo(folder).path());
        ::mkdir(path.constData(), 0700);
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A folder that is merely missing is not logged: with create false that is the normal
        // state before a first report.
        if (errno == ELOOP || errno == ENOTDIR)
            QV_LOG("Crash reports: %s is not a folder but a link or a file; it is left alone", path.constData());
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid()) {
        QV_LOG("Crash reports: %s is not this user's folder; it is left alone", path.constData());
        ::close(fd);
        return -1;
    }
    // Our own folder, reached through no link: the reports in it are private.
    if ((status.st_mode & 0777) != 0700)
        ::fchmod(fd, 0700);
    return fd;
}

QString CrashReportStore::write(const QString& message, const QString& stackTrace, const QString& comments) const
{
    const int folder = openFolder(folder_, true);
    if (folder < 0)
        return {};
    // pendingReports recognises reports by the "crash-" start and ".txt" end. The eight hex digits
    // keep apart two reports written in the same millisecond.
    const QString name = QStringLiteral("crash-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' +
                         QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".txt");
    QByteArray contents = kHeader;
    contents += "MESSAGE " + message.toUtf8() + "\nSTACK\n" + stackTrace.toUtf8();
    // The next section mark has to begin a line of its own, because parse searches for COMMENTS
    // with a newline before it.
    if (!contents.endsWith('\n'))
        contents += '\n';
    if (!comments.trimmed().isEmpty()) {
        contents += "COMMENTS\n" + comments.toUtf8();
        if (!contents.endsWith('\n'))
            contents += '\n';
    }
    // Created 0600 from the start: the report may hold paths and names.
    const QByteArray encoded = QFile::encodeName(name);
    const int fd = ::openat(folder, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ::close(folder);
        return {};
    }
    writeAll(fd, contents.constData(), size_t(contents.size()));
    // EINVAL means that this kind of file cannot be synced, which is accepted. errno has to be
    // read before close can change it.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    if (!ok)
        ::unlinkat(folder, encoded.constData(), 0);
    ::close(folder);
    return ok ? folder_ + u'/' + name : QString();
}

// For "MESSAGE boom", "STACK", "main" on three lines after the header, the mark is found at 12.
// The message is the 4 characters from 8, and the stack begins at 12 + 7 = 19.
std::optional<CrashReport> CrashReportStore::parse(const QByteArray& contents)
{
    // pendingReports reads up to one byte beyond the limit, so a file that grew after its size was
    // checked is still refused here.
    if (!contents.startsWith(kHeader) || contents.size() > kMaxReportSize)
        return std::nullopt;
    const QByteArray rest = contents.mid(qsizetype(sizeof kHeader - 1));
    if (!rest.startsWith("MESSAGE "))
        return std::nullopt;
    // The first STACK line ends the message, so a message may span several lines.
    const qsizetype stack = rest.indexOf("\nSTACK\n");
    if (stack < 0)
        return std::nullopt;
    CrashReport report;
    report.message = QString::fromUtf8(rest.mid(8, stack - 8));
    QByteArray stackAndComments = rest.mid(stack + 7);
    if (const qsizetype comments = stackAndComments.indexOf("\nCOMMENTS\n"); comments >= 0) {
        report.comments = QString::fromUtf8(stackAndComments.mid(comments + 10)).trimmed();
        stackAndComments.truncate(comments);
    }
    report.stackTrace = QString::fromUtf8(stackAndComments).trimmed();
    if (report.message.trimmed().isEmpty())
        return std::nullopt;
    return report;
}

std::vector<CrashReport> CrashReportStore::pendingReports() const
{
    std::vector<CrashReport> reports;
    const int folder = openFolder(folder_, false);
    if (folder < 0)
        return reports;
    // Kept with nanoseconds, so that reports written within the same second still sort by age.
    std::vector<std::pair<QString, struct timespec>> files;
    // closedir closes the descriptor it was given, so the listing gets a duplicate and folder
    // stays usable for the calls below.
    if (DIR* listing = ::fdopendir(::dup(folder))) {
        while (const dirent* entry = ::readdir(listing)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (!name.startsWith(QLatin1String("crash-")) || !name.endsWith(QLatin1String(".txt")))
                continue;
            struct stat status {};
            // Looks at a link itself, not at its target, so that a link fails the regular file
            // test below.
            if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(status.st_mode))
                continue;
            // Links and other strays are never followed, only dropped: they
            // hold no report.
            if (!S_ISREG(status.st_mode)) {
                QV_LOG("Crash reports: %s/%s is not a file; it was removed", QFile::encodeName(folder_).constData(),
                       entry->d_name);
                ::unlinkat(folder, entry->d_name, 0);
                continue;
            }
            // A file of exactly 1048576 bytes passes; one byte more is set aside without being
            // read.
            if (status.st_size > kMaxReportSize) {
                setAsideUnreadable(folder, folder_, entry->d_name, "is larger than a report can be");
                continue;
            }
            files.emplace_back(name, status.st_mtim);
        }
        ::closedir(listing);
    }
    // Newest first. With equal times the name decides, so the order does not depend on how the
    // folder is listed.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        if (a.second.tv_sec != b.second.tv_sec)
            return a.second.tv_sec > b.second.tv_sec;
        if (a.second.tv_nsec != b.second.tv_nsec)
            return a.second.tv_nsec > b.second.tv_nsec;
        return a.first > b.first;
    });
    for (const auto& [name, modified] : files) {
        const QByteArray encoded = QFile::encodeName(name);
        // The entry may have been replaced or deleted since the listing, so links are refused
        // again and a file that cannot be opened is skipped.
        const int fd = ::openat(folder, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        QFile file;
        std::optional<CrashReport> report;
        // Once open succeeds, the QFile closes the descriptor; if it fails, the descriptor is
        // still ours to close.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            report = parse(file.read(kMaxReportSize + 1));
        else
            ::close(fd);
        if (!report) {
            setAsideUnreadable(folder, folder_, encoded.constData(), "does not read as a report");
            continue;
        }
        report->path = folder_ + u'/' + name;
        reports.push_back(std::move(*report));
    }
    ::close(folder);
    return reports;
}

void CrashReportStore::remove(const QString& path)
{
    // write answers an empty path on failure, and callers may pass that on unchecked.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const int folder = openFolder(info.path(), false);
    if (folder < 0)
        return;
    ::unlinkat(folder, QFile::encodeName(info.fileName()).constData(), 0);
    ::close(folder);
}

void CrashReportStore::installFatalSignalHandler(const QString& folder)
{
    const int opened = openFolder(folder, true);
    if (opened < 0)
        return;
    // The name is fixed now because building it allocates. No file is made yet, so a run without a
    // fatal signal leaves nothing behind.
    const QByteArray name = QFile::encodeName(QStringLiteral("crash-") +
                                              QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                              QStringLiteral("-") + QString::number(::getpid()) +
                                              QStringLiteral(".txt"));
    if (size_t(name.size()) >= sizeof fatalName) {
        ::close(opened);
        return;
    }
    std::memcpy(fatalName, name.constData(), size_t(name.size()) + 1);
    // A second call replaces the folder of the first, whose descriptor would otherwise stay open.
    if (fatalFolder >= 0)
        ::close(fatalFolder);
    fatalFolder = opened;
    // backtrace loads its unwinder on first use, which allocates: do it now.
    void* frames[4];
    ::backtrace(frames, 4);

    // This thread's; the threads we start set up their own.
    SetUpThreadSignalStack();
    struct sigaction action {};
    action.sa_handler = fatalSignalHandler;
    // SA_ONSTACK lets the handler run when the thread's own stack has overflowed. SA_NODEFER
    // leaves the signal unblocked, so the raise at the handler's end takes effect at once.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    // Set last: writeFatalReport takes this as proof that the descriptor and the name are ready.
    fatalReady = true;
}

void CrashReportStore::writeFatalReport(const char* message)
{
    // Taking the flag and clearing it is one step, so of several threads just one goes on. A
    // further fault while writing finds it cleared and cannot start a second report.
    if (!fatalReady.exchange(false))
        return;
    const int fd = ::openat(fatalFolder, fatalName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, kHeader);
    writeText(fd, "MESSAGE ");
    writeText(fd, message);
    writeText(fd, "\nSTACK\n");
    void* frames[64];
    // Up to 64 frames, beginning with this function's own. backtrace_symbols_fd writes straight to
    // the descriptor, where backtrace_symbols would allocate.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

} // namespace qv
