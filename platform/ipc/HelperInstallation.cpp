#include "platform/ipc/HelperInstallation.h"

#include "platform/ipc/Activator.h"
#include "platform/ipc/ClientRecord.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// A file the installer ships (the polkit action): small, read whole.
std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20))
        text.append(buffer, size_t(count));
    const bool ok = count == 0;
    close(fd);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

HelperInstallOutcome failedWith(std::string* error, const std::string& message)
{
    fail(error, message);
    return HelperInstallOutcome::Failed;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string activatorPidFile(const HelperPaths& paths)
{
    return paths.join("run/varnholt/activator.pid");
}

// Waits until `fd` turns readable (a pidfd: its process ended; a pipe: a
// word or its end), up to `deadline`. false at the deadline or on an error.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, int(std::max<int64_t>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Ends an activator started by an earlier installation, recognised by its pid
// file and by the executable it runs (the file may be replaced meanwhile), and
// waits until it has ended: until then its socket takes connections that its
// end would drop. A helper it started keeps serving its client. true when
// none runs any more.
bool stopEarlierActivator(const HelperPaths& paths, std::chrono::milliseconds bound, std::string* error)
{
    const auto text = readProtectedFile(activatorPidFile(paths), 0, nullptr);
    if (!text)
        return true;
    const long pid = std::strtol(text->c_str(), nullptr, 10);
    if (pid <= 1 || pid > INT_MAX)
        return true;
    const std::string name = "The earlier activator (process " + std::to_string(pid) + ")";
    const int process = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (process < 0)
        return errno == ESRCH || fail(error, systemError("Cannot watch " + name));
    // Read once the process is held: the signals below go to the held one,
    // whatever the number names by then.
    char link[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link - 1);
    const std::string running = length > 0 ? std::string(link, size_t(length)) : std::string();
    const std::string expected = paths.activatorExecutable();
    if (running != expected && running != expected + " (deleted)") {
        close(process);
        return true;
    }
    // It keeps nothing that its end would lose: a kill after the bound ends
    // one that does not end at the first signal (one that ignores it, say).
    bool ended = false;
    for (const int signal : {SIGTERM, SIGKILL}) {
        if (syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) != 0 && errno != ESRCH)
            break;
        if ((ended = waitReadable(process, std::chrono::steady_clock::now() + bound)))
            break;
    }
    close(process);
    return ended || fail(error, name + " did not end");
}

// The arguments the activator of a staging root hands the helper: that
// root's records, never the system's.
std::vector<std::string> helperArgumentsBelow(const HelperPaths& paths)
{
    if (paths.root.empty() || paths.root == "/")
        return {};
    return {"--client-record", paths.clientRecord(), "--cleared-flags-record",
            paths.join("var/lib/varnholt/cleared-flags")};
}

// What an activator said on its readiness pipe before it closed it or the
// bound passed: one line without its line break; nothing at the bound.
std::optional<std::string> readActivatorWord(int fd, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string said;
    char buffer[512];
    while (said.find('\n') == std::string::npos && said.size() < 4096) {
        if (!waitReadable(fd, deadline))
            return std::nullopt;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        said.append(buffer, size_t(count));
    }
    return said.substr(0, said.find('\n'));
}

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status))
        return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Starts the activator in a session of its own, without a terminal, its
// standard descriptors on /dev/null, so that it outlives the installer (and
// pkexec), and waits up to `bound` for its word that the socket listens.
// Without that word it is ended and its reason given.
HelperInstallOutcome startActivatorDaemon(const HelperPaths& paths, std::chrono::milliseconds bound,
                                          std::string* error)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return failedWith(error, systemError("Cannot start the activator"));
    // Above the standard descriptors, which the child points elsewhere.
    const int childEnd = fcntl(ready[1], F_DUPFD_CLOEXEC, 3);
    close(ready[1]);
    const std::string program = paths.activatorExecutable();
    const std::string socket = paths.socket();
    std::vector<std::string> storage{program, "--socket", socket, "--helper", paths.helperExecutable(),
                                     "--pid-file", activatorPidFile(paths), "--ready-fd", std::to_string(childEnd)};
    const std::vector<std::string> helperArguments = helperArgumentsBelow(paths);
    if (!helperArguments.empty()) {
        storage.push_back("--");
        storage.insert(storage.end(), helperArguments.begin(), helperArguments.end());
    }
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = childEnd < 0 ? -1 : fork();
    if (child == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        fcntl(childEnd, F_SETFD, 0);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const int startError = errno;
    if (childEnd >= 0)
        close(childEnd);
    if (child < 0) {
        close(ready[0]);
        errno = startError;
        return failedWith(error, systemError("Cannot start the activator"));
    }
    const std::optional<std::string> word = readActivatorWord(ready[0], bound);
    close(ready[0]);
    if (word && *word == kActivatorListening)
        return HelperInstallOutcome::Installed;
    // It holds nothing to put back: ended at once, so that no activator that
    // the installation disowned comes up later.
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string name = "The activator " + program;
    if (!word) {
        fail(error, name + " did not say within " + std::to_string(bound.count()) + " ms that it listens on "
                        + socket);
        return HelperInstallOutcome::NotReachable;
    }
    if (!word->empty())
        fail(error, name + " " + *word);
    else
        fail(error, name + " " + describeStatus(status) + " before it listened on " + socket);
    return HelperInstallOutcome::ActivatorFailed;
}

} // namespace

std::string HelperPaths::join(const std::string& relative) const
{
    if (root.empty() || root == "/")
        return "/" + relative;
    return (root.back() == '/' ? root : root + "/") + relative;
}

std::string socketUnitText(const HelperPaths& installed)
{
    return "[Unit]\n"
           "Description=Varnholt, the privileged helper of Quorvanta (socket)\n"
           "\n"
           "[Socket]\n"
           "ListenStream=" + installed.socket() + "\n"
           "SocketUser=root\n"
           "SocketGroup=root\n"
           "# Every user may connect: the helper checks each client itself.\n"
           "SocketMode=0666\n"
           "DirectoryMode=0755\n"
           "Accept=no\n"
           "# Set before the first client connects, so that every byte a client\n"
           "# writes names its writer, also while the helper checks the client.\n"
           "PassCredentials=yes\n"
           "\n"
           "[Install]\n"
           "WantedBy=sockets.target\n";
}

std::string serviceUnitText(const HelperPaths& installed)
{
    return "[Unit]\n"
           "Description=Varnholt, the privileged helper of Quorvanta\n"
           "# Wants, not Requires: stopping or restarting the socket (a reinstall,\n"
           "# another session's installer) must never end a helper serving a client.\n"
           "Wants=varnholt.socket\n"
           "After=varnholt.socket\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" + installed.helperExecutable() + "\n"
           "User=root\n"
           "NoNewPrivileges=yes\n"
           "# The helper exits when its client goes; it is started again on demand.\n"
           "Restart=no\n";
}

std::vector<std::vector<std::string>> systemdInstallCommands()
{
    // Starting a socket that already listens changes nothing.
    return {{"daemon-reload"}, {"enable", "varnholt.socket"}, {"start", "varnholt.socket"}};
}

std::optional<std::string> installedHelperVersion(const HelperPaths& paths)
{
    auto text = readProtectedFile(paths.versionFile(), 0, nullptr);
    if (!text)
        return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
        text->pop_back();
    if (text->empty())
        return std::nullopt;
    return text;
}

bool systemdIsRunning()
{
    struct stat status;
    return lstat("/run/systemd/system", &status) == 0 && S_ISDIR(status.st_mode);
}

bool helperStartedBySystemd(const HelperPaths& paths)
{
    return paths.root == "/" && systemdIsRunning();
}

namespace {

// One folder on a path that root relies on: a folder (never a link), root's,
// and closed to other writers; above the last one a sticky folder (/tmp)
// passes as well, since only root may rename or remove the root-owned entry
// below it.
bool checkRootFolderStep(int fd, const std::string& shown, bool last, std::string* error)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return fail(error, systemError("Cannot inspect " + shown));
    if (status.st_uid != 0)
        return fail(error, shown + " belongs to user " + std::to_string(status.st_uid) + ", not to root");
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && (last || (status.st_mode & S_ISVTX) == 0))
        return fail(error, shown + " is writable by others than root");
    return true;
}

// Opens the folder `path` names, walking from "/" one component at a time
// without following a link, and checks every folder on the way, itself
// included (checkRootFolderStep). With `create` a missing folder is made,
// root's with mode 0755. -1 with `error` when a step fails.
int openRootFolder(const std::string& path, bool create, std::string* error)
{
    if (path.empty() || path[0] != '/')
        return fail(error, path + " is not an absolute path"), -1;
    std::vector<std::string> names;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, systemError("Cannot open /")), -1;
    std::string shown = "/";
    if (!checkRootFolderStep(fd, shown, names.empty(), error)) {
        close(fd);
        return -1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        shown += (shown.size() > 1 ? "/" : "") + names[i];
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(fd, names[i].c_str(), flags);
        if (next < 0 && errno == ENOENT && create) {
            const bool made = mkdirat(fd, names[i].c_str(), 0755) == 0;
            if (!made && errno != EEXIST) {
                fail(error, systemError("Cannot create " + shown));
                close(fd);
                return -1;
            }
            next = openat(fd, names[i].c_str(), flags);
            // The umask may have taken bits off ours; one that appeared
            // meanwhile is judged as it is.
            if (made && next >= 0)
                fchmod(next, 0755);
        }
        if (next < 0) {
            const int openError = errno;
            // O_DIRECTORY speaks first for a link: told apart by what it is.
            struct stat what;
            const bool link = fstatat(fd, names[i].c_str(), &what, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(what.st_mode);
            close(fd);
            errno = openError;
            if (link || errno == ELOOP)
                return fail(error, shown + " is a symbolic link, not a folder"), -1;
            if (errno == ENOTDIR)
                return fail(error, shown + " is not a folder"), -1;
            return fail(error, systemError("Cannot open " + shown)), -1;
        }
        close(fd);
        fd = next;
        if (!checkRootFolderStep(fd, shown, i + 1 == names.size(), error)) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

bool ensureRootFolder(const std::string& path, std::string* error)
{
    const int fd = openRootFolder(path, true, error);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool checkRootExecutable(const std::string& path, std::string* error)
{
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash + 1 >= path.size())
        return fail(error, path + " is not an absolute path of a file");
    const int folder = openRootFolder(path.substr(0, std::max<size_t>(slash, 1)), false, error);
    if (folder < 0)
        return false;
    struct stat status;
    const bool found = fstatat(folder, path.c_str() + slash + 1, &status, AT_SYMLINK_NOFOLLOW) == 0;
    const int statError = errno;
    close(folder);
    if (!found) {
        errno = statError;
        return fail(error, systemError("Cannot inspect " + path));
    }
    if (S_ISLNK(status.st_mode))
        return fail(error, path + " is a symbolic link, not a regular file");
    if (!S_ISREG(status.st_mode))
        return fail(error, path + " is not a regular file");
    if (status.st_uid != 0)
        return fail(error, path + " belongs to user " + std::to_string(status.st_uid) + ", not to root");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(error, path + " is writable by others than root");
    return true;
}

std::string applicationBesideInstaller(const std::string& installerFolder)
{
    if (installerFolder.empty() || installerFolder[0] != '/')
        return {};
    const std::string beside = installerFolder + "/quorvanta";
    struct stat status;
    return lstat(beside.c_str(), &status) == 0 ? beside : parentOf(installerFolder) + "/app/quorvanta";
}

std::optional<std::string> systemPathOfRootFile(const std::string& path, std::string* error)
{
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash + 1 >= path.size())
        return fail(error, path + " is not an absolute path of a file"), std::nullopt;
    const int folder = openRootFolder(path.substr(0, std::max<size_t>(slash, 1)), false, error);
    if (folder < 0)
        return std::nullopt;
    // O_PATH: nothing of the file is read, and a link is named as the link.
    const int file = openat(folder, path.c_str() + slash + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    close(folder);
    if (file < 0) {
        errno = openError;
        return fail(error, systemError("Cannot inspect " + path)), std::nullopt;
    }
    const auto named = systemPathOf("/proc/self/fd/" + std::to_string(file));
    close(file);
    if (!named)
        fail(error, "The system names no path for " + path);
    return named;
}

std::optional<std::string> clientToRecord(const InstallerCommand& command, const std::string& installerFolder,
                                          std::string* error)
{
    if (command.byPkexec) {
        const std::string shipped = applicationBesideInstaller(installerFolder);
        if (shipped.empty())
            return fail(error, "The installer cannot read its own path (/proc/self/exe), so it cannot tell which "
                               "application it ships"),
                   std::nullopt;
        if (command.client != shipped)
            return fail(error, command.client + " is not the application installed with this installer (" + shipped
                                   + ")"),
                   std::nullopt;
    }
    auto path = systemPathOfRootFile(command.client, error);
    if (!path || !checkClientExecutable(*path, error))
        return std::nullopt;
    return path;
}

bool checkClientExecutable(const std::string& path, std::string* error)
{
    if (!checkRootExecutable(path, error))
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, systemError("Cannot open " + path));
    struct stat status;
    unsigned char header[18] = {};
    const bool statted = fstat(fd, &status) == 0;
    const bool headed = statted && read(fd, header, sizeof header) == ssize_t(sizeof header);
    const int readError = errno;
    close(fd);
    if (!statted) {
        errno = readError;
        return fail(error, systemError("Cannot inspect " + path));
    }
    constexpr mode_t kEveryone = S_IROTH | S_IXOTH;
    if ((status.st_mode & kEveryone) != kEveryone)
        return fail(error, path + " is not readable and executable by every user");
    // e_ident, then e_type in the file's byte order: a program (ET_EXEC) or a
    // position-independent one (ET_DYN).
    const bool elf = headed && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F'
                     && (header[5] == 1 || header[5] == 2);
    const unsigned type = !elf ? 0 : header[5] == 1 ? header[16] | (header[17] << 8) : (header[16] << 8) | header[17];
    if (type != 2 && type != 3)
        return fail(error, path + " is not an executable program (ELF)");
    return true;
}

bool installExecutable(const std::string& source, const std::string& destination, std::string* error)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(error, systemError("Cannot open " + source));
    std::string temporary = destination + ".XXXXXX";
    const int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return fail(error, systemError("Cannot create a file beside " + destination));
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = read(in, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        ssize_t done = 0;
        while (ok && done < count) {
            const ssize_t written = write(out, buffer.data() + done, size_t(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
        if (!ok)
            break;
    }
    ok = ok && fchown(out, 0, 0) == 0 && fchmod(out, 0755) == 0 && fsync(out) == 0;
    const std::string message = systemError("Cannot install " + destination);
    close(in);
    close(out);
    if (ok && rename(temporary.c_str(), destination.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(temporary.c_str());
        return fail(error, message);
    }
    return true;
}

std::string findProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos)
        return {};
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry or "." would find programs in whatever folder we
        // run from: never for what runs as root.
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    return runProgram(program, arguments, nullptr);
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* errorOutput)
{
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int errors[2] = {-1, -1};
    if (errorOutput) {
        errorOutput->clear();
        if (pipe2(errors, O_CLOEXEC) != 0)
            return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (errors[1] >= 0)
            dup2(errors[1], 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (errors[1] >= 0)
        close(errors[1]);
    if (child < 0) {
        if (errors[0] >= 0)
            close(errors[0]);
        return -1;
    }
    int status = 0;
    bool reaped = false;
    if (errors[0] >= 0) {
        std::string kept;
        char buffer[16384];
        // Set once the program has ended: what a descendant still writes
        // (or the pipe it holds open) is read only until then.
        std::optional<std::chrono::steady_clock::time_point> readUntil;
        for (;;) {
            // Asked at every turn, not only when the pipe is quiet: a
            // descendant that keeps it busy must not hide the program's end.
            if (!reaped) {
                const pid_t done = waitpid(child, &status, WNOHANG);
                if (done < 0 && errno != EINTR)
                    break;
                reaped = done == child;
                if (reaped)
                    readUntil = std::chrono::steady_clock::now() + kErrorOutputGrace;
            }
            int timeout = 100;
            if (readUntil) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*readUntil - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                timeout = int(left.count());
            }
            pollfd readable{errors[0], POLLIN, 0};
            const int ready = poll(&readable, 1, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            const ssize_t count = read(errors[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            kept.append(buffer, size_t(count));
            // The reason comes last: the end is kept, the start dropped.
            if (kept.size() > 2 * kErrorOutputKept)
                kept.erase(0, kept.size() - kErrorOutputKept);
        }
        close(errors[0]);
        if (kept.size() > kErrorOutputKept)
            kept.erase(0, kept.size() - kErrorOutputKept);
        *errorOutput = std::move(kept);
    }
    while (!reaped && waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

bool parseUid(const std::string& text, uid_t* uid)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value >= UINT_MAX)
        return false;
    *uid = uid_t(value);
    return true;
}

std::optional<InstallerCommand> refused(std::string* error, const std::string& message)
{
    fail(error, message);
    return std::nullopt;
}

} // namespace

std::optional<InstallerCommand> parseInstallerArguments(const std::vector<std::string>& arguments,
                                                        const char* pkexecUid, std::string* error)
{
    InstallerCommand command;
    std::string userText;
    bool rootNamed = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--client" && hasValue)
            command.client = arguments[++i];
        else if (argument == "--version" && hasValue)
            command.version = arguments[++i];
        else if (argument == "--user" && hasValue)
            userText = arguments[++i];
        else if (argument == "--root" && hasValue) {
            command.paths.root = arguments[++i];
            rootNamed = true;
        } else if (argument == "--no-start")
            command.startService = false;
        else if (argument == "--uninstall")
            command.uninstall = true;
        else
            return refused(error, "unknown argument " + argument);
    }
    // pkexec runs this as root for whoever asked: a root they name could be
    // a link of theirs, re-pointed once root has started an activator there.
    if (pkexecUid && rootNamed)
        return refused(error, "--root is not taken under pkexec: a staging root is for root's own runs");
    if (command.uninstall)
        return command;
    if (command.client.empty() || command.client[0] != '/' || command.client.find('\n') != std::string::npos)
        return refused(error, "--client must name the application's absolute path");
    if (command.version.empty() || command.version.find_first_of("\n\r") != std::string::npos)
        return refused(error, "--version must name the application's version on one line");
    command.byPkexec = pkexecUid != nullptr;
    if (pkexecUid) {
        if (!parseUid(pkexecUid, &command.user))
            return refused(error, "PKEXEC_UID is not a user id");
    } else if (!parseUid(userText, &command.user)) {
        return refused(error, "--user must name the user id to record");
    }
    return command;
}

HelperInstallOutcome installHelper(const HelperPaths& paths, const HelperInstallRequest& request, std::string* error)
{
    const auto failed = HelperInstallOutcome::Failed;
    if (geteuid() != 0)
        return failedWith(error, "The helper can only be installed by root");
    if (!ensureRootFolder(parentOf(paths.helperExecutable()), error)
        || !ensureRootFolder(paths.configurationFolder(), error)
        || !ensureRootFolder(parentOf(paths.socketUnit()), error))
        return failed;

    const bool useSystemd = request.startService && helperStartedBySystemd(paths);
    // A running helper keeps serving its client from the replaced file; the
    // next start runs the new one. Under systemd the socket keeps listening
    // throughout (stopping it could end that helper); our own activator is
    // replaced, which leaves the helper it started running.
    if (request.startService && !useSystemd && !stopEarlierActivator(paths, request.activatorBound, error))
        return failed;

    // polkit reads its actions from root's folder: without ours it refuses
    // every client, so the installation fails without it.
    const auto policy = readSmallFile(request.polkitActionSource);
    if (!policy)
        return failedWith(error, systemError("Cannot read the polkit action " + request.polkitActionSource));
    if (!ensureRootFolder(parentOf(paths.polkitAction()), error)
        || !writeProtectedFile(paths.polkitAction(), *policy, 0, error))
        return failed;

    if (!installExecutable(request.helperSource, paths.helperExecutable(), error)
        || !installExecutable(request.activatorSource, paths.activatorExecutable(), error)
        || !writeProtectedFile(paths.clientRecord(), request.client.serialize(), 0, error)
        || !writeProtectedFile(paths.versionFile(), request.version + "\n", 0, error)
        || !writeProtectedFile(paths.socketUnit(), socketUnitText(paths), 0, error)
        || !writeProtectedFile(paths.serviceUnit(), serviceUnitText(paths), 0, error))
        return failed;

    if (!request.startService)
        return HelperInstallOutcome::Installed;
    if (useSystemd) {
        // systemctl start returns once the socket listens.
        for (const std::vector<std::string>& command : systemdInstallCommands())
            if (runProgram("/bin/systemctl", command) != 0)
                return failedWith(error, "systemctl could not enable varnholt.socket");
        return HelperInstallOutcome::Installed;
    }
    if (!ensureRootFolder(paths.socketFolder(), error))
        return failed;
    return startActivatorDaemon(paths, request.activatorBound, error);
}

bool uninstallHelper(const HelperPaths& paths, std::string* error)
{
    if (geteuid() != 0)
        return fail(error, "The helper can only be removed by root");
    bool ok = true;
    if (paths.root == "/" && systemdIsRunning()) {
        runProgram("/bin/systemctl", {"disable", "--now", "varnholt.socket"});
        runProgram("/bin/systemctl", {"stop", "varnholt.service"});
    }
    ok = stopEarlierActivator(paths, HelperInstallRequest().activatorBound, error);
    for (const std::string& path : {paths.socketUnit(), paths.serviceUnit(), paths.clientRecord(), paths.versionFile(),
                                    paths.helperExecutable(), paths.activatorExecutable(), paths.polkitAction(),
                                    paths.socket(),
                                    activatorPidFile(paths)}) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            ok = false;
            if (error)
                *error = systemError("Cannot remove " + path);
        }
    }
    rmdir(paths.configurationFolder().c_str());
    rmdir(paths.socketFolder().c_str());
    if (paths.root == "/" && systemdIsRunning())
        runProgram("/bin/systemctl", {"daemon-reload"});
    return ok;
}

} // namespace qv
