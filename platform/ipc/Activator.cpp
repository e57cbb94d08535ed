#include "platform/ipc/Activator.h"

#include "platform/core/Log.h"
#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/SocketActivation.h"
#include "platform/ipc/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int startHelper(const ActivatorOptions& options, int listeningFd)
{
    // Checked again at each start: the activator runs for long, and what it
    // runs as root must still be a file only root can change.
    std::string error;
    if (!checkRootExecutable(options.helperPath, &error)) {
        QV_LOG_ERROR("Activator refuses to run the helper: %s", error.c_str());
        return -1;
    }
    std::vector<std::string> storage{options.helperPath};
    storage.insert(storage.end(), options.helperArguments.begin(), options.helperArguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        QV_LOG_ERROR("Activator cannot start the helper: %s", std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        if (!prepareActivationInChild(listeningFd))
            _exit(126);
        execv(options.helperPath.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// After a failed helper start the pending connections would wake us again at
// once: close them, so that their clients see the connection end instead.
void dropPendingConnections(int listeningFd)
{
    for (;;) {
        pollfd pending{listeningFd, POLLIN, 0};
        if (poll(&pending, 1, 0) <= 0)
            return;
        const int fd = accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        close(fd);
    }
}

// One line to whoever waits for the activator's start, then the descriptor
// goes: no helper inherits it, and its reader sees the end at once.
void tellStarter(int readyFd, const std::string& line)
{
    if (readyFd < 0)
        return;
    // A pipe, not a socket: written, not sent. One line, shorter than a pipe
    // takes at once, goes whole or not at all.
    const std::string text = line + "\n";
    ssize_t written;
    do
        written = write(readyFd, text.data(), text.size());
    while (written < 0 && errno == EINTR);
    if (written != ssize_t(text.size()))
        QV_LOG_ERROR("Activator: nobody took the word that it %s", line.c_str());
    close(readyFd);
}

} // namespace

int runActivator(const ActivatorOptions& options)
{
    if (options.readyFd >= 0)
        fcntl(options.readyFd, F_SETFD, FD_CLOEXEC);
    std::string error;
    if (!checkRootExecutable(options.helperPath, &error)) {
        QV_LOG_ERROR("Activator refuses to run the helper: %s", error.c_str());
        tellStarter(options.readyFd, "refuses to run the helper: " + error);
        return 1;
    }
    if (!ensureRootFolder(parentOf(options.socketPath), &error)) {
        QV_LOG_ERROR("Activator refuses the socket folder: %s", error.c_str());
        tellStarter(options.readyFd, "refuses the socket folder: " + error);
        return 1;
    }
    // With SO_PASSCRED from the start: a client may connect, and write,
    // before the helper runs.
    const int listeningFd = listenOnUnixSocket(options.socketPath, 0666, &error);
    if (listeningFd < 0) {
        QV_LOG_ERROR("Activator cannot listen: %s", error.c_str());
        tellStarter(options.readyFd, "cannot listen: " + error);
        return 1;
    }
    if (!options.pidFile.empty())
        writeProtectedFile(options.pidFile, std::to_string(getpid()) + "\n", geteuid(), nullptr);
    // The socket is in place under its name and listens: a client connecting
    // from now on waits in its backlog for the helper.
    tellStarter(options.readyFd, std::string(kActivatorListening));

    for (;;) {
        pollfd waiting{listeningFd, POLLIN, 0};
        const int ready = poll(&waiting, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            QV_LOG_ERROR("Activator cannot wait for clients: %s", std::strerror(errno));
            close(listeningFd);
            return 1;
        }
        const int status = startHelper(options, listeningFd);
        if (status != 0) {
            QV_LOG_ERROR("Activator: the helper ended with status %d", status);
            dropPendingConnections(listeningFd);
        }
        if (options.once) {
            close(listeningFd);
            unlink(options.socketPath.c_str());
            return status < 0 ? 1 : status;
        }
    }
}

} // namespace qv
