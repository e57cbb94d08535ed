#include "app/install/MoveInstallation.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// Deeper than any installation of ours; a deeper tree is refused rather than
// followed down without end.
constexpr int kMaxDepth = 48;

const std::set<std::string>& bundleTopLevel()
{
    static const std::set<std::string> names{"bin", "share", "lib", "lib64", "libexec", "plugins"};
    return names;
}

const std::set<std::string>& bundlePrograms()
{
    static const std::set<std::string> names{"quorvanta", "quorvanta-sysprofile", "quorvanta-move-install",
                                             "varnholt", "varnholt-activator", "varnholt-install"};
    return names;
}

const std::set<std::string>& bundleShared()
{
    static const std::set<std::string> names{"quorvanta", "applications", "icons", "metainfo", "doc", "licenses"};
    return names;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
};

// The names in an open folder, without "." and "..".
bool listFolder(int folderFD, std::vector<std::string>& names)
{
    const int copy = ::dup(folderFD);
    if (copy < 0)
        return false;
    DIR* folder = ::fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return false;
    }
    errno = 0;
    while (dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const bool ok = errno == 0;
    ::closedir(folder);
    return ok;
}

bool namesWithin(const std::string& folder, const std::set<std::string>& allowed, std::string* why)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return true;
        if (why)
            *why = systemError("Cannot read " + folder);
        return false;
    }
    std::vector<std::string> names;
    if (!listFolder(fd.fd, names)) {
        if (why)
            *why = systemError("Cannot read " + folder);
        return false;
    }
    for (const std::string& name : names) {
        if (!allowed.count(name)) {
            if (why)
                *why = folder + " holds " + name + ", which no installation of ours has";
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool copyFileContents(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(in, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (!writeAll(out, buffer.data(), size_t(count)))
            return false;
    }
}

class TreeCopier {
public:
    explicit TreeCopier(bool asRoot) : asRoot_(asRoot) {}
    std::string error;

    bool copyFolder(int from, int to, const std::string& where, int depth)
    {
        if (depth > kMaxDepth)
            return fail(where + " lies too deep");
        std::vector<std::string> names;
        if (!listFolder(from, names))
            return fail(systemError("Cannot read " + where));
        for (const std::string& name : names) {
            if (!copyEntry(from, to, name, where + "/" + name, depth))
                return false;
        }
        return true;
    }

private:
    bool asRoot_;

    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    bool own(int fd)
    {
        return !asRoot_ || ::fchown(fd, 0, 0) == 0;
    }

    bool copyEntry(int from, int to, const std::string& name, const std::string& where, int depth)
    {
        struct stat status;
        if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(systemError("Cannot inspect " + where));
        if (S_ISLNK(status.st_mode)) {
            // Copied as the link it is: following it as root could copy
            // files the user may not read into a folder everyone reads.
            std::vector<char> target(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
            const ssize_t length = ::readlinkat(from, name.c_str(), target.data(), target.size());
            if (length < 0 || size_t(length) >= target.size())
                return fail(systemError("Cannot read the link " + where));
            const std::string text(target.data(), size_t(length));
            if (::symlinkat(text.c_str(), to, name.c_str()) != 0)
                return fail(systemError("Cannot create the link " + where));
            if (asRoot_ && ::fchownat(to, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(systemError("Cannot own the link " + where));
            return true;
        }
        if (S_ISDIR(status.st_mode)) {
            if (::mkdirat(to, name.c_str(), 0700) != 0)
                return fail(systemError("Cannot create " + where));
            Fd source(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!source)
                return fail(systemError("Cannot open " + where));
            Fd target(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!target)
                return fail(systemError("Cannot open the copy of " + where));
            if (!copyFolder(source.fd, target.fd, where, depth + 1))
                return false;
            if (!own(target.fd) || ::fchmod(target.fd, 0755) != 0)
                return fail(systemError("Cannot set the owner and mode of " + where));
            return true;
        }
        if (!S_ISREG(status.st_mode))
            return fail(where + " is neither a file, a folder nor a symbolic link");
        Fd source(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            return fail(systemError("Cannot open " + where));
        struct stat opened;
        if (::fstat(source.fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return fail(where + " changed while it was copied");
        Fd target(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target)
            return fail(systemError("Cannot create the copy of " + where));
        if (!copyFileContents(source.fd, target.fd))
            return fail(systemError("Cannot copy " + where));
        // No set-id bit and no writer but the owner: the copy is root's.
        const mode_t mode = (opened.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? 0755 : 0644;
        if (!own(target.fd) || ::fchmod(target.fd, mode) != 0)
            return fail(systemError("Cannot set the owner and mode of " + where));
        return true;
    }
};

// Removes what lies in the open folder, never following a link: only used on
// the temporary copy this process made itself (mode 0700, so nobody else put
// anything there).
void removeContents(int folderFD, int depth)
{
    if (depth > kMaxDepth + 1)
        return;
    std::vector<std::string> names;
    if (!listFolder(folderFD, names))
        return;
    for (const std::string& name : names) {
        struct stat status;
        if (::fstatat(folderFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            Fd child(::openat(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child)
                removeContents(child.fd, depth + 1);
            ::unlinkat(folderFD, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folderFD, name.c_str(), 0);
        }
    }
}

void removeTemporaryCopy(const std::string& path)
{
    {
        Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            removeContents(fd.fd, 0);
    }
    ::rmdir(path.c_str());
}

// Creates the folder and its parents (0755) where missing, and checks that it
// is a folder only its owner can write, owned by root (or, in a staging run,
// by the user running it).
bool ensureFolder(const std::string& path, std::string* error)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            *error = systemError("Cannot inspect " + path);
            return false;
        }
        const std::string parent = parentOf(path);
        if (parent != path && !ensureFolder(parent, error))
            return false;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = systemError("Cannot create " + path);
            return false;
        }
        if (::lstat(path.c_str(), &status) != 0) {
            *error = systemError("Cannot inspect " + path);
            return false;
        }
    }
    const uid_t self = ::geteuid();
    if (!S_ISDIR(status.st_mode) || (status.st_uid != 0 && status.st_uid != self)
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = path + " is not a folder closed to writers other than its owner";
        return false;
    }
    return true;
}

std::string asideName(const std::string& destination, int attempt)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string name = destination + ".old-" + stamp;
    if (attempt > 0)
        name += "-" + std::to_string(attempt + 1);
    return name;
}

// Moves `from` to a new name beside `destination`, never over something that
// is there. The name it went to, or empty.
std::string moveAside(const std::string& from, const std::string& destination)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = asideName(destination, attempt);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: the folder is root's alone, so a
            // name found free stays free.
            struct stat status;
            if (::lstat(aside.c_str(), &status) == 0)
                continue;
            return ::rename(from.c_str(), aside.c_str()) == 0 ? aside : std::string();
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool pathWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
                              && path[folder.size()] == '/');
}

// Writes the text to a new file beside `path`; the temporary's name, or empty.
std::string writeBeside(const std::string& path, const std::string& text, bool asRoot, std::string* error)
{
    std::string temporary = parentOf(path) + "/." + lastComponent(path) + ".XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        *error = systemError("Cannot create a file beside " + path);
        return {};
    }
    const bool ok = writeAll(fd.fd, text.data(), text.size()) && (!asRoot || ::fchown(fd.fd, 0, 0) == 0)
                    && ::fchmod(fd.fd, 0644) == 0 && ::fsync(fd.fd) == 0;
    if (!ok) {
        *error = systemError("Cannot write " + path);
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

} // namespace

std::string MoveInstallPaths::join(const std::string& absolute) const
{
    if (root.empty() || root == "/")
        return absolute;
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + absolute;
}

std::string MoveInstallBundleOfExecutable(const std::string& executable, std::string* why)
{
    const std::string folder = parentOf(executable);
    if (executable.empty() || executable[0] != '/' || lastComponent(folder) != "bin" || folder == "/bin") {
        if (why)
            *why = executable + " does not lie in the bin folder of an installation";
        return {};
    }
    const std::string bundle = parentOf(folder);
    return MoveInstallIsBundle(bundle, why) ? bundle : std::string();
}

bool MoveInstallIsBundle(const std::string& bundle, std::string* why)
{
    struct stat status;
    const std::string executable = bundle + "/bin/" + MoveInstallPaths::kExecutableName;
    if (::lstat(executable.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (why)
            *why = executable + " is not a program file";
        return false;
    }
    return namesWithin(bundle, bundleTopLevel(), why) && namesWithin(bundle + "/bin", bundlePrograms(), why)
           && namesWithin(bundle + "/share", bundleShared(), why);
}

std::string MoveInstallDesktopEntryText(const std::string& destination)
{
    const std::string executable = destination + "/bin/" + MoveInstallPaths::kExecutableName;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvanta\n"
           "GenericName=Disk Space Analyser\n"
           "Comment=See what fills your disks and free space\n"
           "TryExec=" + executable + "\n"
           "Exec=" + executable + " %U\n"
           "Icon=" + destination + "/share/icons/hicolor/scalable/apps/quorvanta.svg\n"
           "Terminal=false\n"
           "Categories=System;Filesystem;\n"
           "MimeType=inode/directory;x-scheme-handler/quorvanta;\n"
           "StartupWMClass=quorvanta\n"
           "Keywords=disk;space;usage;storage;cleanup;\n";
}

MoveInstallResult MoveInstallBundle(const std::string& bundle, const MoveInstallPaths& paths)
{
    MoveInstallResult result;
    std::string why;
    if (!MoveInstallIsBundle(bundle, &why)) {
        result.error = why;
        return result;
    }
    const std::string destination = paths.destination();
    const std::string source = realPath(bundle);
    const std::string parent = parentOf(destination);
    if (!ensureFolder(parent, &result.error) || !ensureFolder(parentOf(paths.desktopEntry()), &result.error))
        return result;
    const std::string resolvedParent = realPath(parent);
    if (source.empty() || resolvedParent.empty()) {
        result.error = systemError("Cannot resolve " + bundle);
        return result;
    }
    const std::string resolvedDestination = resolvedParent + "/" + lastComponent(destination);
    if (pathWithin(resolvedDestination, source) || pathWithin(source, resolvedDestination)) {
        result.error = bundle + " is the destination or holds it";
        return result;
    }

    const bool asRoot = ::geteuid() == 0;
    Fd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) {
        result.error = systemError("Cannot open " + bundle);
        return result;
    }
    std::string temporary = parent + "/." + lastComponent(destination) + ".new-XXXXXX";
    if (!::mkdtemp(temporary.data())) {
        result.error = systemError("Cannot create a folder in " + parent);
        return result;
    }
    auto abandon = [&](std::string message) {
        removeTemporaryCopy(temporary);
        result.error = std::move(message);
        return result;
    };
    {
        Fd to(::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to)
            return abandon(systemError("Cannot open " + temporary));
        TreeCopier copier(asRoot);
        if (!copier.copyFolder(from.fd, to.fd, bundle, 0))
            return abandon(copier.error);
        if ((asRoot && ::fchown(to.fd, 0, 0) != 0) || ::fchmod(to.fd, 0755) != 0 || ::syncfs(to.fd) != 0)
            return abandon(systemError("Cannot finish " + temporary));
    }

    std::string error;
    const std::string entry = writeBeside(paths.desktopEntry(), MoveInstallDesktopEntryText(MoveInstallPaths::kDestination),
                                          asRoot, &error);
    if (entry.empty())
        return abandon(error);

    struct stat existing;
    if (::lstat(destination.c_str(), &existing) == 0) {
        // One step swaps the copy in, so the destination is never missing;
        // the earlier one, now at the temporary name, then goes aside.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
            result.movedAside = moveAside(temporary, destination);
            if (result.movedAside.empty())
                result.movedAside = temporary;
        } else if (errno == EINVAL || errno == ENOSYS) {
            result.movedAside = moveAside(destination, destination);
            if (result.movedAside.empty()) {
                ::unlink(entry.c_str());
                return abandon(systemError("Cannot move " + destination + " aside"));
            }
            if (::rename(temporary.c_str(), destination.c_str()) != 0) {
                const std::string message = systemError("Cannot rename the copy to " + destination);
                ::rename(result.movedAside.c_str(), destination.c_str());
                result.movedAside.clear();
                ::unlink(entry.c_str());
                return abandon(message);
            }
        } else {
            const std::string message = systemError("Cannot rename the copy to " + destination);
            ::unlink(entry.c_str());
            return abandon(message);
        }
    } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        const std::string message = systemError("Cannot rename the copy to " + destination);
        ::unlink(entry.c_str());
        return abandon(message);
    }

    if (::rename(entry.c_str(), paths.desktopEntry().c_str()) != 0) {
        // The copy is in place and runs; only the menu entry is missing.
        std::fprintf(stderr, "%s\n", systemError("Cannot write " + paths.desktopEntry()).c_str());
        ::unlink(entry.c_str());
    }
    result.ok = true;
    return result;
}

} // namespace qv
