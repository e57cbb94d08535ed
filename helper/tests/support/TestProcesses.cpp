#include "helper/tests/support/TestProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

std::optional<Unprivileged> nobody()
{
    const passwd* entry = getpwnam("nobody");
    if (!entry)
        return std::nullopt;
    return Unprivileged{entry->pw_uid, entry->pw_gid};
}

ProcessResult runAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user, bool quiet,
                    bool traced)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
        }
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0))
            _exit(125);
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(124);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ProcessResult result;
    int status = 0;
    // A traced child is resumed at every stop, with the signals it was sent.
    while (traced) {
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    char buffer[512];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, size_t(count));
    close(pipeFds[0]);
    if (!traced)
        waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool Running::readUntil(const std::string& text)
{
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
        const ssize_t count = read(output, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        seen.append(buffer, size_t(count));
    }
    return true;
}

int Running::finish()
{
    readUntil(std::string(1, '\0')); // to the end
    close(output);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readText(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t count;
    while (fd >= 0 && (count = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(count));
    if (fd >= 0)
        close(fd);
    return text;
}

std::string startTimeOf(pid_t pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    size_t at = close + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = stat.find(' ', at) + 1;
    return stat.substr(at, stat.find(' ', at) - at);
}

Running startAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user)
{
    int pipeFds[2];
    Running running;
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return running;
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    running.pid = fork();
    if (running.pid == 0) {
        dup2(pipeFds[1], 1);
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0))
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    running.output = pipeFds[0];
    return running;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = in >= 0 && out >= 0;
    char buffer[65536];
    ssize_t count;
    while (ok && (count = read(in, buffer, sizeof buffer)) > 0)
        ok = write(out, buffer, size_t(count)) == count;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return ok && chmod(to.c_str(), mode) == 0;
}

void writeText(const std::string& path, const std::string& text, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

} // namespace qv::test
