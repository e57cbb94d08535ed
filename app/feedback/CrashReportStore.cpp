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
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/ThreadSignalStack.h"

namespace qv {

namespace {

constexpr char kHeader[] = "QUORVANTA-CRASH 1\n";

// What the signal handler needs, made before any signal can come.
char fatalPath[4096];
// Claimed by the first thread that writes: one report per run, even when two
// threads fail at once. Lock-free, so the handler may touch it.
std::atomic<bool> fatalReady{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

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
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Quorvanta/CrashReports");
}

QString CrashReportStore::write(const QString& message, const QString& stackTrace, const QString& comments) const
{
    if (!QDir().mkpath(folder_))
        return {};
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = folder_ + QStringLiteral("/crash-") +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' +
                         QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".txt");
    QByteArray contents = kHeader;
    contents += "MESSAGE " + message.toUtf8() + "\nSTACK\n" + stackTrace.toUtf8();
    if (!contents.endsWith('\n'))
        contents += '\n';
    if (!comments.trimmed().isEmpty()) {
        contents += "COMMENTS\n" + comments.toUtf8();
        if (!contents.endsWith('\n'))
            contents += '\n';
    }
    // Created 0600 from the start: the report may hold paths and names.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return {};
    writeAll(fd, contents.constData(), size_t(contents.size()));
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

std::optional<CrashReport> CrashReportStore::parse(const QByteArray& contents)
{
    if (!contents.startsWith(kHeader) || contents.size() > kMaxReportSize)
        return std::nullopt;
    const QByteArray rest = contents.mid(qsizetype(sizeof kHeader - 1));
    if (!rest.startsWith("MESSAGE "))
        return std::nullopt;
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

std::optional<CrashReport> CrashReportStore::takeNewest() const
{
    QDir dir(folder_);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    std::optional<CrashReport> newest;
    for (const QFileInfo& info : files) {
        const QString path = info.absoluteFilePath();
        if (newest || info.size() > kMaxReportSize) {
            remove(path);
            continue;
        }
        QFile file(path);
        std::optional<CrashReport> report;
        if (file.open(QIODevice::ReadOnly))
            report = parse(file.read(kMaxReportSize + 1));
        if (!report) {
            remove(path);
            continue;
        }
        report->path = path;
        newest = std::move(report);
    }
    // Links and other strays are never followed, only dropped.
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("crash-*.txt")}, QDir::System | QDir::Files))
        if (info.isSymLink())
            remove(info.absoluteFilePath());
    return newest;
}

void CrashReportStore::remove(const QString& path)
{
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

void CrashReportStore::installFatalSignalHandler(const QString& folder)
{
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/crash-") +
                                              QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                              QStringLiteral("-") + QString::number(::getpid()) +
                                              QStringLiteral(".txt"));
    if (size_t(path.size()) >= sizeof fatalPath)
        return;
    std::memcpy(fatalPath, path.constData(), size_t(path.size()) + 1);
    // backtrace loads its unwinder on first use, which allocates: do it now.
    void* frames[4];
    ::backtrace(frames, 4);

    // This thread's; the threads we start set up their own.
    SetUpThreadSignalStack();
    struct sigaction action {};
    action.sa_handler = fatalSignalHandler;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    fatalReady = true;
}

void CrashReportStore::writeFatalReport(const char* message)
{
    if (!fatalReady.exchange(false))
        return;
    const int fd = ::open(fatalPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, kHeader);
    writeText(fd, "MESSAGE ");
    writeText(fd, message);
    writeText(fd, "\nSTACK\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

} // namespace qv
