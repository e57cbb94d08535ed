/*
 * Copies the application's own folder to its system destination and writes a matching desktop
 * entry. MoveInstallBundle() opens the source once, checks its installer, names and position
 * through that descriptor, and has TreeCopier fill a private temporary folder beside the
 * destination. Only a complete copy is renamed into place, with an earlier installation moved
 * aside, and the desktop entry follows last. Failures before that rename remove the temporary copy
 * and come back as text in the result. The helpers report through errno, so messages are built
 * right after the failing call.
 */
#include "app/install/MoveInstallation.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// Deeper than any installation of ours; a deeper tree is refused rather than
// followed down without end.
constexpr int kMaxDepth = 48;

// These three lists are the exact names allowed in the bundle, its bin and its share. A new
// program or folder in the installation must be added here too, or namesWithin() refuses the whole
// bundle.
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

// Compared with the names directly in share only; what lies deeper is copied without a name check.
const std::set<std::string>& bundleShared()
{
    static const std::set<std::string> names{"quorvanta", "applications", "icons", "metainfo", "doc", "licenses",
                                             "polkit-1"};
    return names;
}

// Reads errno, so it must be called before anything else that can change it.
std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string parentOf(const std::string& path)
{
    // "/opt/app" gives "/opt", "/opt" gives "/", and "app" gives ".". A trailing slash is not
    // skipped: "/opt/app/" gives "/opt/app".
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

// Sole owner of a descriptor, closed when it goes out of scope; -1 means none. It cannot be
// copied, since two owners would close the same number twice. To hand the descriptor on, take fd
// and set it to -1.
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
    void reset(int value)
    {
        // The new value must not be the descriptor already held: that would be closed here and
        // then kept.
        if (fd >= 0)
            ::close(fd);
        fd = value;
    }
};

MoveInstallTestHooks& testHooks()
{
    static MoveInstallTestHooks hooks;
    return hooks;
}

// Identifies an open folder whatever path led to it. Both parts are needed, because inode numbers
// repeat across file systems.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

bool idOf(int fd, FileId& id)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> components;
    size_t start = 0;
    // Empty parts are skipped, so "/opt//app/" gives "opt" and "app", and "/" gives nothing.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// Opens an absolute folder path without following a link in any of its
// components: a component swapped for a link fails the open rather than
// leading elsewhere. "." and ".." are refused too, so the path means what it
// reads. openat2 does it in one step; where the kernel lacks it, one
// component at a time.
int openFolderWithoutLinks(const std::string& path)
{
    const std::vector<std::string> components = componentsOf(path);
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    for (const std::string& component : components) {
        if (component == "." || component == "..") {
            errno = EINVAL;
            return -1;
        }
    }
    if (!testHooks().withoutOpenat2) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        // Only a kernel without openat2 goes on to the slower way. Any other failure, such as
        // ELOOP for a link in the path, is the answer itself.
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
    }
    // O_NOFOLLOW guards just the last component of a path, so each openat below is given a single
    // one. Starting from "/", every component is then covered.
    Fd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& component : components) {
        if (!current)
            return -1;
        // The openat runs with the old descriptor before reset() closes it. A failure leaves -1,
        // which ends the loop on its next turn or is returned below.
        current.reset(::openat(current.fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    const int fd = current.fd;
    // Ownership passes to the caller; without this the destructor would close the descriptor being
    // returned.
    current.fd = -1;
    return fd;
}

// Whether the open folder is `ancestor` or lies below it, found by walking up
// through "..". A folder whose parent cannot be opened counts as within: the
// caller refuses then rather than guess.
bool folderLiesWithin(int folderFD, const FileId& ancestor)
{
    // Works on a duplicate, so the caller's descriptor stays open. If dup fails the loop is
    // skipped and the answer is true, as it is when the depth limit runs out.
    Fd current(::dup(folderFD));
    for (int depth = 0; current && depth < 4096; ++depth) {
        FileId id;
        if (!idOf(current.fd, id))
            return true;
        if (id == ancestor)
            return true;
        Fd parent(::openat(current.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        FileId parentId;
        if (!parent || !idOf(parent.fd, parentId))
            return true;
        // The parent of "/" is "/" itself, so an unchanged identity means that the walk reached
        // the top without meeting the ancestor.
        if (parentId == id)
            return false; // the root
        // The parent's descriptor changes hands: current closes its old one, and parent must
        // forget its own or it would be closed twice.
        current.reset(parent.fd);
        parent.fd = -1;
    }
    return true;
}

// Whether a link's target resolves at or below the link's own folder.
bool linkStaysWithinItsFolder(const std::string& target)
{
    if (target.empty() || target[0] == '/')
        return false;
    // Decided by the text alone, so it is stricter than needed: "libqv.so.1" and "sub/file" pass,
    // while "sub/../file" is refused although it would stay inside.
    for (const std::string& component : componentsOf(target))
        if (component == "..")
            return false;
    return true;
}

// The names in an open folder, without "." and "..".
bool listFolder(int folderFD, std::vector<std::string>& names)
{
    // closedir() closes the descriptor it was given, so it gets a duplicate. The duplicate shares
    // its reading position with the original, so a folder descriptor can be listed only once from
    // the start; callers pass one they have not listed yet.
    const int copy = ::dup(folderFD);
    if (copy < 0)
        return false;
    DIR* folder = ::fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return false;
    }
    // readdir() answers null both at the end and on failure; errno, cleared beforehand, tells the
    // two apart.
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

// Whether the folder `name` below `parentFD` ("." for the folder itself)
// holds only allowed names; a missing folder does.
bool namesWithin(int parentFD, const char* name, const std::string& shown, const std::set<std::string>& allowed,
                 std::string* why)
{
    // Opening "." anew gives a reading position of its own. The bundle's descriptor thus stays at
    // its start for TreeCopier, which lists it later.
    Fd fd(::openat(parentFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return true;
        if (why)
            *why = systemError("Cannot read " + shown);
        return false;
    }
    std::vector<std::string> names;
    if (!listFolder(fd.fd, names)) {
        if (why)
            *why = systemError("Cannot read " + shown);
        return false;
    }
    for (const std::string& each : names) {
        // The first unknown name ends the check and is the one reported; which comes first depends
        // on the folder's own order.
        if (!allowed.count(each)) {
            if (why)
                *why = shown + " holds " + each + ", which no installation of ours has";
            return false;
        }
    }
    return true;
}

// The status of bin/<name> in the open bundle, never following a link.
bool statProgram(int bundleFD, const char* name, struct stat& status)
{
    // bin is opened on its own with O_NOFOLLOW, because AT_SYMLINK_NOFOLLOW covers only the last
    // name. A link in either place therefore does not lead elsewhere; a link at the program's name
    // shows as a link, which callers refuse through S_ISREG.
    Fd bin(::openat(bundleFD, "bin", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return bin && ::fstatat(bin.fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isBundleAt(int bundleFD, const std::string& bundle, std::string* why)
{
    struct stat status;
    // The main program is required, while namesWithin() accepts a missing folder; a bundle without
    // share still passes.
    if (!statProgram(bundleFD, MoveInstallPaths::kExecutableName, status) || !S_ISREG(status.st_mode)) {
        if (why)
            *why = bundle + "/bin/" + MoveInstallPaths::kExecutableName + " is not a program file";
        return false;
    }
    return namesWithin(bundleFD, ".", bundle, bundleTopLevel(), why)
           && namesWithin(bundleFD, "bin", bundle + "/bin", bundlePrograms(), why)
           && namesWithin(bundleFD, "share", bundle + "/share", bundleShared(), why);
}

// write() may take less than it was given: if 40000 of 65536 bytes go out, the loop carries on
// with the remaining 25536.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well, so the loop cannot spin without progress.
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
        // End of file is the only successful way out; a read or write error leaves a partial copy,
        // which the caller abandons.
        if (count == 0)
            return true;
        if (!writeAll(out, buffer.data(), size_t(count)))
            return false;
    }
}

// Copies one tree between open folders, relative to their descriptors, so renaming a folder above
// them does not divert it. copyFolder() and copyEntry() call each other for each level down. The
// first failure stops the whole copy and leaves its message in `error`; what was already made
// stays for the caller to remove.
class TreeCopier {
public:
    TreeCopier(bool asRoot, uid_t installingUser) : asRoot_(asRoot), installingUser_(installingUser) {}
    std::string error;

    bool copyFolder(int from, int to, const std::string& where, int depth)
    {
        // The bundle itself is depth 0, so folders down to depth 48 are copied and one at 49 is
        // refused.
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
    uid_t installingUser_;

    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    bool own(int fd)
    {
        // Without root rights ownership cannot be given away, so a staging run keeps its files as
        // the user's own.
        return !asRoot_ || ::fchown(fd, 0, 0) == 0;
    }

    bool copyEntry(int from, int to, const std::string& name, const std::string& where, int depth)
    {
        struct stat status;
        // This first look only chooses the branch. The entry may change before it is opened, so
        // the opens below use O_NOFOLLOW and a file's status is read again from its descriptor.
        if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(systemError("Cannot inspect " + where));
        if (S_ISLNK(status.st_mode)) {
            // Never followed: as root that could copy files the user may not
            // read into a folder everyone reads. Nor kept when it leads out of
            // the bundle: the system copy would then run what the user can
            // still change.
            std::vector<char> target(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
            const ssize_t length = ::readlinkat(from, name.c_str(), target.data(), target.size());
            // readlinkat() cuts a long target silently. The buffer is one byte larger than the
            // reported size, so filling it shows that the link grew: a 10-byte link gets 11 bytes,
            // and a result of 11 is refused.
            if (length < 0 || size_t(length) >= target.size())
                return fail(systemError("Cannot read the link " + where));
            const std::string text(target.data(), size_t(length));
            if (!linkStaysWithinItsFolder(text))
                return fail(where + " is a link to " + text + ", which leads out of its folder");
            if (::symlinkat(text.c_str(), to, name.c_str()) != 0)
                return fail(systemError("Cannot create the link " + where));
            // AT_SYMLINK_NOFOLLOW changes the link itself; without it the owner of its target
            // would be changed.
            if (asRoot_ && ::fchownat(to, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(systemError("Cannot own the link " + where));
            return true;
        }
        if (S_ISDIR(status.st_mode)) {
            // Kept at 0700 while it is being filled; the owner and final mode are set only once
            // its contents are complete.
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
        // Non-blocking: a pipe swapped in for the file must not stall the copy.
        Fd source(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!source)
            return fail(systemError("Cannot open " + where));
        struct stat opened;
        // Judged by the opened descriptor rather than the earlier status, so the type, link count,
        // owner and mode used from here on belong to the file that is really read.
        if (::fstat(source.fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return fail(where + " changed while it was copied");
        // A further hard link may be the name of a file that belongs elsewhere, so such a file is
        // taken only when the installing user owns it. With a single link the owner does not
        // matter.
        if (opened.st_nlink > 1 && opened.st_uid != installingUser_)
            return fail(where + " has other hard links and is not the installing user's");
        // O_EXCL insists on a new file, and 0600 keeps others out until the contents are complete.
        Fd target(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target)
            return fail(systemError("Cannot create the copy of " + where));
        if (!copyFileContents(source.fd, target.fd))
            return fail(systemError("Cannot copy " + where));
        // No set-id bit and no writer but the owner: the copy is root's.
        const mode_t mode = (opened.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? 0755 : 0644;
        // Any execute bit in the source gives 0755, none gives 0644: 0700 becomes 0755, 0600
        // becomes 0644, and 04755 loses its set-id bit.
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
    // The copier creates a folder before copyFolder() refuses its depth, so an empty one can exist
    // a level below kMaxDepth, and this limit is one higher.
    if (depth > kMaxDepth + 1)
        return;
    std::vector<std::string> names;
    if (!listFolder(folderFD, names))
        return;
    for (const std::string& name : names) {
        struct stat status;
        // Errors are passed over and the next entry is tried, since clearing up comes after a
        // failure that is already being reported.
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
        // Missing parents are made first, from the top down. The comparison ends the recursion at
        // "/" and ".", which are their own parents.
        const std::string parent = parentOf(path);
        if (parent != path && !ensureFolder(parent, error))
            return false;
        // EEXIST is accepted because another process may have made the folder meanwhile; the lstat
        // below then examines whatever is there.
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
    // lstat does not follow links, so a link to a folder fails S_ISDIR. A folder of mode 0755
    // passes, one of 0775 does not, since its group could replace what is installed in it.
    if (!S_ISDIR(status.st_mode) || (status.st_uid != 0 && status.st_uid != self)
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = path + " is not a folder closed to writers other than its owner";
        return false;
    }
    return true;
}

// The stamp is in UTC and counts whole seconds, so names can collide. Attempt 0 adds nothing,
// attempt 1 appends "-2", attempt 2 appends "-3".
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
        // RENAME_NOREPLACE makes the test for a free name and the move one step; a taken name
        // fails with EEXIST and the next attempt is tried.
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
        // Other errors, such as missing rights, would be the same under another name.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Writes the text to a new file beside `path`; the temporary's name, or empty.
std::string writeBeside(const std::string& path, const std::string& text, bool asRoot, std::string* error)
{
    // Lies in the same folder as `path`, so the later rename stays within one file system and
    // replaces the old file in one step.
    std::string temporary = parentOf(path) + "/." + lastComponent(path) + ".XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        *error = systemError("Cannot create a file beside " + path);
        return {};
    }
    // mkostemp() creates the file with mode 0600, hence the fchmod. The fsync puts the text on
    // disk before the rename, so that a power cut does not leave an empty file under the final
    // name.
    const bool ok = writeAll(fd.fd, text.data(), text.size()) && (!asRoot || ::fchown(fd.fd, 0, 0) == 0)
                    && ::fchmod(fd.fd, 0644) == 0 && ::fsync(fd.fd) == 0;
    if (!ok) {
        *error = systemError("Cannot write " + path);
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

// "<bundle>" of "<bundle>/bin/<program>", by the path's text alone.
std::string bundleFolderOf(const std::string& executable, std::string* why)
{
    const std::string folder = parentOf(executable);
    // "/opt/app/bin/quorvanta" gives "/opt/app". "/bin/quorvanta" is refused because its bundle
    // would be the root folder.
    if (executable.empty() || executable[0] != '/' || lastComponent(folder) != "bin" || folder == "/bin") {
        if (why)
            *why = executable + " does not lie in the bin folder of an installation";
        return {};
    }
    return parentOf(folder);
}

} // namespace

std::string MoveInstallPaths::join(const std::string& absolute) const
{
    if (root.empty() || root == "/")
        return absolute;
    std::string base = root;
    // Trailing slashes are dropped because `absolute` brings its own: "/stage/" and "/opt/app"
    // give "/stage/opt/app".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + absolute;
}

std::string MoveInstallBundleOfExecutable(const std::string& executable, std::string* why)
{
    // The path's text is tested first and the folder's contents after it; whichever fails has
    // filled in `why`.
    const std::string bundle = bundleFolderOf(executable, why);
    return !bundle.empty() && MoveInstallIsBundle(bundle, why) ? bundle : std::string();
}

bool MoveInstallIsBundle(const std::string& bundle, std::string* why)
{
    Fd fd(openFolderWithoutLinks(bundle));
    if (!fd) {
        if (why)
            *why = systemError("Cannot open " + bundle + " without following a link");
        return false;
    }
    return isBundleAt(fd.fd, bundle, why);
}

MoveInstallChecks MoveInstallChecks::ofThisProcess()
{
    MoveInstallChecks checks;
    // The running program's file, wherever its path now leads; when it cannot
    // be found, no file matches and the installer refuses.
    checks.checksInstaller = true;
    struct stat status;
    // stat() follows the link to the program's file, giving the same device and inode that
    // statProgram() later finds at the installer's name in the bundle.
    if (::stat("/proc/self/exe", &status) == 0) {
        checks.installerDevice = status.st_dev;
        checks.installerInode = status.st_ino;
    }
    checks.installingUser = ::getuid();
    // Under pkexec the process runs as root, and this variable holds the id of the user who asked.
    if (const char* text = std::getenv("PKEXEC_UID")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(text, &end, 10);
        // strtoul() alone would also take leading blanks and signs, hence the test of the first
        // character. "1000" gives 1000; "-1", "1000x" and an empty text give uid_t(-1), which
        // stands for nobody, so files with several hard links are then refused.
        const bool valid = *text >= '0' && *text <= '9' && end && *end == '\0' && errno == 0 && value < uid_t(-1);
        checks.installingUser = valid ? uid_t(value) : uid_t(-1);
    }
    return checks;
}

void MoveInstallSetTestHooks(MoveInstallTestHooks hooks)
{
    testHooks() = std::move(hooks);
}

std::string MoveInstallDesktopEntryText(const std::string& destination)
{
    // The path goes into Exec without quoting, so the destination must not hold blanks or other
    // characters that Exec treats specially.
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

// The steps run from harmless to lasting: checks, temporary copy, temporary desktop entry, rename
// of the copy, rename of the entry. An early return leaves result.ok unset, and up to the first
// rename an existing installation is untouched.
MoveInstallResult MoveInstallBundle(const std::string& bundle, const MoveInstallPaths& paths,
                                    const MoveInstallChecks& checks)
{
    MoveInstallResult result;
    // Opened once: every check and the copy go through this descriptor, so a
    // folder swapped for a link after this point changes nothing.
    Fd from(openFolderWithoutLinks(bundle));
    if (!from) {
        result.error = systemError("Cannot open " + bundle + " without following a link");
        return result;
    }
    if (testHooks().afterBundleOpened)
        testHooks().afterBundleOpened();
    if (checks.checksInstaller) {
        struct stat status;
        // Device and inode must both match the running program, which ties the folder named by
        // `bundle` to the installer that was started from it.
        if (!statProgram(from.fd, MoveInstallPaths::kInstallerName, status) || !S_ISREG(status.st_mode)
            || status.st_dev != checks.installerDevice || status.st_ino != checks.installerInode) {
            result.error = bundle + "/bin/" + MoveInstallPaths::kInstallerName + " is not the program that runs";
            return result;
        }
    }
    if (!isBundleAt(from.fd, bundle, &result.error))
        return result;

    const std::string destination = paths.destination();
    const std::string parent = parentOf(destination);
    if (!ensureFolder(parent, &result.error) || !ensureFolder(parentOf(paths.desktopEntry()), &result.error))
        return result;
    FileId bundleId;
    Fd parentFD(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parentFD || !idOf(from.fd, bundleId)) {
        result.error = systemError("Cannot open " + parent);
        return result;
    }
    Fd existingFD(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileId existingId;
    // Two overlaps are refused. With the destination /opt/app, a bundle at /opt would be copied
    // into itself, and a bundle at or below /opt/app would be moved aside while it is the source.
    // The comparison goes by identity, so another spelling of a path makes no difference.
    if (folderLiesWithin(parentFD.fd, bundleId)
        || (existingFD && idOf(existingFD.fd, existingId) && folderLiesWithin(from.fd, existingId))) {
        result.error = bundle + " is the destination or holds it";
        return result;
    }

    const bool asRoot = ::geteuid() == 0;
    std::string temporary = parent + "/." + lastComponent(destination) + ".new-XXXXXX";
    // mkdtemp() replaces the X's in place and makes the folder with mode 0700. It lies beside the
    // destination because renames work only within one file system.
    if (!::mkdtemp(temporary.data())) {
        result.error = systemError("Cannot create a folder in " + parent);
        return result;
    }
    // The message is built before the clean-up runs, so the errno in it is still that of the
    // failure.
    auto abandon = [&](std::string message) {
        removeTemporaryCopy(temporary);
        result.error = std::move(message);
        return result;
    };
    {
        Fd to(::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to)
            return abandon(systemError("Cannot open " + temporary));
        TreeCopier copier(asRoot, checks.installingUser);
        if (!copier.copyFolder(from.fd, to.fd, bundle, 0))
            return abandon(copier.error);
        // The top folder is opened to others last, when everything in it is final. syncfs() then
        // writes the copy to disk before a rename gives it the destination's name.
        if ((asRoot && ::fchown(to.fd, 0, 0) != 0) || ::fchmod(to.fd, 0755) != 0 || ::syncfs(to.fd) != 0)
            return abandon(systemError("Cannot finish " + temporary));
    }

    std::string error;
    // Written before the swap, so a failure here still leaves the earlier installation in place.
    // The text is built from the constant kDestination, not from paths.destination().
    const std::string entry = writeBeside(paths.desktopEntry(), MoveInstallDesktopEntryText(MoveInstallPaths::kDestination),
                                          asRoot, &error);
    if (entry.empty())
        return abandon(error);

    struct stat existing;
    // lstat also finds a link or a plain file at the destination; whatever is there is moved aside
    // rather than deleted.
    if (::lstat(destination.c_str(), &existing) == 0) {
        // One step swaps the copy in, so the destination is never missing;
        // the earlier one, now at the temporary name, then goes aside.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
            // If no other name can be had, the earlier installation stays under the temporary
            // name, and the result says so.
            result.movedAside = moveAside(temporary, destination);
            if (result.movedAside.empty())
                result.movedAside = temporary;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // Without the exchange it takes two renames, and the destination is missing between
            // them.
            result.movedAside = moveAside(destination, destination);
            if (result.movedAside.empty()) {
                ::unlink(entry.c_str());
                return abandon(systemError("Cannot move " + destination + " aside"));
            }
            if (::rename(temporary.c_str(), destination.c_str()) != 0) {
                // Built first, because the renames that follow can change errno. The earlier
                // installation is then renamed back to the destination.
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
        // Also reached when something appeared at the destination after the lstat:
        // RENAME_NOREPLACE fails rather than replace it.
        const std::string message = systemError("Cannot rename the copy to " + destination);
        ::unlink(entry.c_str());
        return abandon(message);
    }

    if (::rename(entry.c_str(), paths.desktopEntry().c_str()) != 0) {
        // The copy is in place and runs; only the menu entry is missing.
        std::fprintf(stderr, "%s\n", systemError("Cannot write " + paths.desktopEntry()).c_str());
        ::unlink(entry.c_str());
    }
    // Speaks for the copy alone; a desktop entry that could not be renamed was only reported on
    // stderr.
    result.ok = true;
    return result;
}

MoveInstallResult MoveInstallRunningBundle(const MoveInstallPaths& paths)
{
    char buffer[PATH_MAX];
    // readlink() adds no terminator, so the string is built from the returned length. A failure
    // gives an empty path, which bundleFolderOf() refuses with a message.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    MoveInstallResult result;
    const std::string bundle = bundleFolderOf(length > 0 ? std::string(buffer, size_t(length)) : std::string(),
                                              &result.error);
    if (bundle.empty())
        return result;
    // Only the path's text has been tested so far; the folder's contents are checked there,
    // through the descriptor that is also copied from.
    return MoveInstallBundle(bundle, paths, MoveInstallChecks::ofThisProcess());
}

} // namespace qv
