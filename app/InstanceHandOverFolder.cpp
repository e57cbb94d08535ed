#include "app/InstanceHandOverFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/fs/PrivateFolder.h"

namespace qv {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool InstanceHandOverIsPrivateFolder(const QString& folder, QString* why)
{
    std::string reason;
    const int fd = fs::openPrivateFolder(QFile::encodeName(folder).toStdString(), &reason);
    if (fd < 0) {
        if (why)
            *why = QString::fromLocal8Bit(reason.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

QString InstanceHandOverSocketName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "localhost");
    QString name;
    for (const char* c = host; *c && name.size() < 64; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-'
                           || *c == '_' || *c == '.';
        name += plain ? QLatin1Char(*c) : QLatin1Char('_');
    }
    return QStringLiteral("quorvanta-%1.socket").arg(name);
}

bool InstanceHandOverFitsSocketAddress(const QString& path)
{
    return size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
}

QString InstanceHandOverDefaultSocketPath()
{
    const QString name = InstanceHandOverSocketName();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && InstanceHandOverIsPrivateFolder(runtime)
        && InstanceHandOverFitsSocketAddress(runtime + u'/' + name))
        return runtime + u'/' + name;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    // A folder of its own: the cache folder above is shared with other code
    // (previews), which must never decide the hand-over's mode.
    const QString folder = QDir::cleanPath(cache) + QStringLiteral("/Quorvanta/handover");
    // Made private from the start; an existing one is only checked.
    fs::makePrivatePath(QFile::encodeName(folder).toStdString());
    return folder + u'/' + name;
}

InstanceHandOverLock::InstanceHandOverLock(const QString& path, std::chrono::milliseconds wait)
{
    // No link followed, and no pipe planted in its place can block the open.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = path + QStringLiteral(": ") + systemError();
        return;
    }
    struct stat status;
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        error_ = path + QStringLiteral(": not a file of this user");
        return;
    }
    // A lock is held only while a start connects or listens; one held longer
    // belongs to a start that hangs, and this one goes on without hand-over.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = path + QStringLiteral(": ") + systemError();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = path + QStringLiteral(": held by another start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

InstanceHandOverLock::~InstanceHandOverLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace qv
