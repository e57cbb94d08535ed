/*
 * Makes a scratch ext4 volume in stages: temporary folder, image file, mkfs.ext4, loop device,
 * mount. create() goes through all of them, while remount() repeats only the last two through
 * attachAndMount(), so the image has to exist by then. An error text from one stage ends the call.
 * The path members are filled in along the way, and the destructor uses those that are set to undo
 * the work.
 */
#include "LoopImage.h"

#include "platform/disks/MountInfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::test {

namespace fs = std::filesystem;

namespace {

// Looks in fixed system folders instead of PATH, which may lack the sbin ones. The first
// executable match wins; an empty string means there is none.
std::string findProgram(const char* name)
{
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Runs a program with an argument vector (no shell); its output is dropped.
int runProgram(const std::vector<std::string>& arguments)
{
    // The result is the program's exit status, 127 if the child could not execute it, or -1 if the
    // fork failed or a signal ended the child. create() treats everything but 0 as failure.
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

LoopImage::~LoopImage()
{
    // The unmount comes first: the mount point lies inside folder_, so remove_all() would
    // otherwise walk into the mounted volume.
    unmountQuietly();
    if (!loopDevice_.empty()) {
        const int fd = ::open(loopDevice_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::ioctl(fd, LOOP_CLR_FD, 0);
            ::close(fd);
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

bool LoopImage::isMounted() const
{
    // Reads the kernel's table afresh on each call, so an unmount done by other code is noticed. A
    // table that cannot be read counts as not mounted.
    const auto mounts = readMountInfo("/proc/self/mountinfo");
    return mounts && mountAtMountPoint(*mounts, mountPoint_);
}

void LoopImage::unmountQuietly()
{
    // Mounts can be stacked on one folder and each umount2() takes off one, hence the loop; it
    // ends when none is left or a call fails. MNT_DETACH works even while files on the volume are
    // open.
    if (!mountPoint_.empty())
        while (isMounted() && ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0) {}
}

std::string LoopImage::create(uint64_t sizeBytes, const std::string& label, int reservedPercent)
{
    if (::geteuid() != 0)
        return "needs root to attach a loop device and mount it";
    const std::string mkfs = findProgram("mkfs.ext4");
    if (mkfs.empty())
        return "mkfs.ext4 is not installed (package e2fsprogs)";

    std::string pattern = (fs::temp_directory_path() / "qv-loopvolume-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::string("cannot make a temporary folder: ") + std::strerror(errno);
    folder_ = pattern;
    image_ = folder_ + "/volume.img";
    mountPoint_ = folder_ + "/mnt";
    fs::create_directory(mountPoint_);

    const int fd = ::open(image_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // ftruncate() sets the size without writing data: the default 32u << 20 gives 33554432 bytes,
    // which a file system with sparse files stores only where something is written.
    if (fd < 0 || ::ftruncate(fd, off_t(sizeBytes)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::string("cannot make the image file: ") + std::strerror(errno);
    }
    ::close(fd);
    // -m 5 by default: the usual root reserve, spelled out so the test does
    // not depend on mke2fs.conf.
    if (runProgram({mkfs, "-q", "-F", "-m", std::to_string(reservedPercent), "-L", label, image_}) != 0)
        return "mkfs.ext4 failed on " + image_;
    return attachAndMount();
}

std::string LoopImage::remount() { return attachAndMount(); }

std::string LoopImage::attachAndMount()
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return std::string("loop devices are not available here (/dev/loop-control: ") + std::strerror(errno) + ")";
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    ::close(control);
    if (number < 0)
        return std::string("no free loop device: ") + std::strerror(errno);
    loopDevice_ = "/dev/loop" + std::to_string(number);

    const int loop = ::open(loopDevice_.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0)
        return "cannot open " + loopDevice_ + ": " + std::strerror(errno) + " (no device nodes for loop devices?)";
    const int backing = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
    if (backing < 0) {
        const int saved = errno;
        ::close(loop);
        return "cannot open " + image_ + ": " + std::strerror(saved);
    }
    // LOOP_CONFIGURE sets the file and the flags in one step; kernels before
    // 5.8 only have the two-step form.
    loop_config config{};
    config.fd = unsigned(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image_.c_str(), LO_NAME_SIZE - 1);
    int attached = ::ioctl(loop, LOOP_CONFIGURE, &config);
    // Only these two errors, which a kernel without LOOP_CONFIGURE gives, lead to the older calls;
    // another one, such as EBUSY, is reported below.
    if (attached != 0 && (errno == EINVAL || errno == ENOTTY)) {
        attached = ::ioctl(loop, LOOP_SET_FD, backing);
        if (attached == 0)
            ::ioctl(loop, LOOP_SET_STATUS64, &config.info);
    }
    // Kept before close() can overwrite errno. An attached loop device holds its own reference to
    // the image, so backing is no longer needed.
    const int saved = errno;
    ::close(backing);
    if (attached != 0) {
        ::close(loop);
        return "cannot attach " + image_ + " to " + loopDevice_ + ": " + std::strerror(saved);
    }

    // The loop clears itself with the last close of the device: keep ours
    // open until the mount holds it.
    const int mounted = ::mount(loopDevice_.c_str(), mountPoint_.c_str(), "ext4", 0, nullptr);
    const int mountError = errno;
    ::close(loop);
    if (mounted != 0)
        return "mounting " + loopDevice_ + " is not permitted here: " + std::strerror(mountError);
    return {};
}

} // namespace qv::test

// Tests that unmount for real go through the D-Bus layer, whose Qt libraries
// are not built for ThreadSanitizer: their own threads' hand-offs look like
// races to it. Our code is still checked.
extern "C" const char* __tsan_default_suppressions()
{
    // ThreadSanitizer's runtime finds this function by its name, so the name and the C linkage
    // must stay. Each line of the text is one suppression.
    return "race:libQt6Core.so.6\nrace:libQt6DBus.so.6\nrace:libglib-2.0.so.0\n";
}
