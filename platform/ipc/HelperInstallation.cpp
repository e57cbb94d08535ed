#include "platform/ipc/HelperInstallation.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string activatorPidFile(const HelperPaths& paths)
{
    return paths.join("run/varnholt/activator.pid");
}

// Ends an activator started by an earlier installation, recognised by its pid
// file and by the executable it runs (the file may be replaced meanwhile).
void stopEarlierActivator(const HelperPaths& paths)
{
    const auto text = readProtectedFile(activatorPidFile(paths), 0, nullptr);
    if (!text)
        return;
    const long pid = std::strtol(text->c_str(), nullptr, 10);
    if (pid <= 1)
        return;
    char link[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link - 1);
    if (length <= 0)
        return;
    const std::string running(link, size_t(length));
    const std::string expected = paths.activatorExecutable();
    if (running == expected || running == expected + " (deleted)")
        kill(pid_t(pid), SIGTERM);
}

// Starts the activator detached from the installer (its own session, no
// terminal, standard descriptors on /dev/null), so that it outlives pkexec.
bool startActivatorDaemon(const HelperPaths& paths, std::string* error)
{
    const std::string program = paths.activatorExecutable();
    const std::string socket = paths.socket();
    const std::string helper = paths.helperExecutable();
    const std::string pidFile = activatorPidFile(paths);
    const pid_t child = fork();
    if (child < 0)
        return fail(error, systemError("Cannot start the activator"));
    if (child == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(program.c_str(), program.c_str(), "--socket", socket.c_str(), "--helper", helper.c_str(),
              "--pid-file", pidFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return true;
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

bool ensureRootFolder(const std::string& path, std::string* error)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return fail(error, systemError("Cannot inspect " + path));
        const std::string parent = parentOf(path);
        if (parent != path && !ensureRootFolder(parent, error))
            return false;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(error, systemError("Cannot create " + path));
        if (lstat(path.c_str(), &status) != 0)
            return fail(error, systemError("Cannot inspect " + path));
        if (S_ISDIR(status.st_mode) && status.st_uid == 0)
            chmod(path.c_str(), 0755);
        if (lstat(path.c_str(), &status) != 0)
            return fail(error, systemError("Cannot inspect " + path));
    }
    // A folder that others can write (sticky /tmp included) would let them
    // replace what the helper believes.
    if (!S_ISDIR(status.st_mode) || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(error, path + " is not a folder owned by root and closed to other writers");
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
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool installHelper(const HelperPaths& paths, const HelperInstallRequest& request, std::string* error)
{
    if (geteuid() != 0)
        return fail(error, "The helper can only be installed by root");
    if (!ensureRootFolder(parentOf(paths.helperExecutable()), error)
        || !ensureRootFolder(paths.configurationFolder(), error)
        || !ensureRootFolder(parentOf(paths.socketUnit()), error))
        return false;

    const bool useSystemd = request.startService && paths.root == "/" && systemdIsRunning();
    // A running helper keeps serving its client from the replaced file; the
    // next start runs the new one. Under systemd the socket keeps listening
    // throughout (stopping it could end that helper); our own activator is
    // replaced, which leaves the helper it started running.
    if (request.startService && paths.root == "/" && !useSystemd)
        stopEarlierActivator(paths);

    // polkit reads its actions from root's folder: without ours it refuses
    // every client, so the installation fails without it.
    const auto policy = readSmallFile(request.polkitActionSource);
    if (!policy)
        return fail(error, systemError("Cannot read the polkit action " + request.polkitActionSource));
    if (!ensureRootFolder(parentOf(paths.polkitAction()), error)
        || !writeProtectedFile(paths.polkitAction(), *policy, 0, error))
        return false;

    if (!installExecutable(request.helperSource, paths.helperExecutable(), error)
        || !installExecutable(request.activatorSource, paths.activatorExecutable(), error)
        || !writeProtectedFile(paths.clientRecord(), request.client.serialize(), 0, error)
        || !writeProtectedFile(paths.versionFile(), request.version + "\n", 0, error)
        || !writeProtectedFile(paths.socketUnit(), socketUnitText(paths), 0, error)
        || !writeProtectedFile(paths.serviceUnit(), serviceUnitText(paths), 0, error))
        return false;

    if (!request.startService || paths.root != "/")
        return true;
    if (useSystemd) {
        for (const std::vector<std::string>& command : systemdInstallCommands())
            if (runProgram("/bin/systemctl", command) != 0)
                return fail(error, "systemctl could not enable varnholt.socket");
        return true;
    }
    return ensureRootFolder(paths.socketFolder(), error) && startActivatorDaemon(paths, error);
}

bool uninstallHelper(const HelperPaths& paths, std::string* error)
{
    if (geteuid() != 0)
        return fail(error, "The helper can only be removed by root");
    if (paths.root == "/") {
        if (systemdIsRunning()) {
            runProgram("/bin/systemctl", {"disable", "--now", "varnholt.socket"});
            runProgram("/bin/systemctl", {"stop", "varnholt.service"});
        }
        stopEarlierActivator(paths);
    }
    bool ok = true;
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
