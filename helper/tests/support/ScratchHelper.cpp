#include "helper/tests/support/ScratchHelper.h"

#include "platform/ipc/Sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::test {

ScratchHelper::~ScratchHelper()
{
    tearDown();
}

void ScratchHelper::install(const std::string& name, const std::string& clientProgram, uid_t user)
{
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // The installed layout under root_, so that the application's own
    // controller finds the helper there.
    paths_.root = root_;
    for (const char* folder : {"/app", "/etc", "/etc/varnholt", "/run", "/run/varnholt"})
        ASSERT_EQ(mkdir((root_ + folder).c_str(), 0755), 0);

    // The recorded application: a root-owned copy nobody else can write.
    client_ = root_ + "/app/quorvanta";
    ASSERT_TRUE(copyFile(clientProgram, client_, 0755));
    const auto digest = sha256HexOfFile(client_);
    ASSERT_TRUE(digest);
    record_.uid = user;
    record_.executablePath = client_;
    record_.sha256 = *digest;
    recordPath_ = paths_.clientRecord();
    writeRecord(record_);
    std::string error;
    ASSERT_TRUE(writeProtectedFile(paths_.versionFile(), "e2e\n", 0, &error)) << error;
    socket_ = paths_.socket();
    startSystemBus();
    startAuthority("yes");
}

void ScratchHelper::startSystemBus()
{
    const std::string config = root_ + "/system-bus.conf";
    const std::string address = "unix:path=" + root_ + "/system_bus_socket";
    writeText(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>system</type>\n  <listen>" + address + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
              "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
              "  </policy>\n</busconfig>\n",
              0644);
    bus_ = startAs({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
                   std::nullopt);
    ASSERT_GT(bus_.pid, 0);
    ASSERT_TRUE(bus_.readUntil("\n")) << "dbus-daemon (Debian package dbus-daemon) did not start";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

void ScratchHelper::startAuthority(const std::string& mode)
{
    stopAuthority();
    authority_ = startAs({QV_STAND_IN_AUTHORITY_PATH, mode}, std::nullopt);
    ASSERT_TRUE(authority_.readUntil("ready\n")) << authority_.seen;
}

void ScratchHelper::stopAuthority()
{
    if (authority_.pid > 0) {
        kill(authority_.pid, SIGTERM);
        authority_.finish();
        authority_ = {};
    }
}

void ScratchHelper::startPolkitd()
{
    stopAuthority();
    const std::string polkitd = "/usr/lib/polkit-1/polkitd";
    ASSERT_EQ(access(polkitd.c_str(), X_OK), 0) << "needs the Debian package polkitd (" << polkitd << ")";
    const std::string action = "/usr/share/polkit-1/actions/org.quorvanta.varnholt.policy";
    if (!exists(action)) {
        ASSERT_TRUE(copyFile(QV_POLKIT_ACTION_PATH, action, 0644));
        installedAction_ = action;
    }
    authority_ = startAs({polkitd, "--no-debug"}, std::nullopt);
    ASSERT_GT(authority_.pid, 0);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const ProcessResult owner = runAs({"/usr/bin/dbus-send", "--system", "--print-reply",
                                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.PolicyKit1"},
                                          std::nullopt, true);
        if (owner.output.find("boolean true") != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "polkitd did not take its name on the test's bus";
}

void ScratchHelper::tearDown()
{
    if (activator_ > 0) {
        kill(activator_, SIGTERM);
        waitpid(activator_, nullptr, 0);
        activator_ = -1;
    }
    stopAuthority();
    if (!installedAction_.empty()) {
        unlink(installedAction_.c_str());
        installedAction_.clear();
    }
    if (bus_.pid > 0) {
        kill(bus_.pid, SIGTERM);
        bus_.finish();
        bus_ = {};
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!root_.empty()) {
        runAs({"/bin/rm", "-rf", root_}, std::nullopt);
        root_.clear();
    }
}

void ScratchHelper::writeRecord(const ClientRecord& record)
{
    std::string error;
    ASSERT_TRUE(writeProtectedFile(recordPath_, record.serialize(), 0, &error)) << error;
}

void ScratchHelper::startActivator(std::optional<std::chrono::seconds> idleExit)
{
    // The record of cleared flags in the scratch root too, never the system's.
    std::vector<std::string> storage{QV_ACTIVATOR_PATH, "--socket", socket_, "--helper", QV_VARNHOLT_PATH,
                                     "--once", "--", "--client-record", recordPath_, "--cleared-flags-record",
                                     root_ + "/var/lib/varnholt/cleared-flags", "--log-to-stderr"};
    if (idleExit)
        storage.insert(storage.end(), {"--idle-exit", std::to_string(idleExit->count())});
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    logPath_ = root_ + "/helper.log";
    activator_ = fork();
    if (activator_ == 0) {
        const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0)
            dup2(log, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Until the socket exists; the activator creates it before anything else.
    for (int i = 0; i < 2000 && !exists(socket_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(exists(socket_)) << "the activator did not listen";
}

int ScratchHelper::activatorStatus()
{
    int status = 0;
    EXPECT_EQ(waitpid(activator_, &status, 0), activator_);
    activator_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ScratchHelper::log()
{
    return readText(logPath_);
}

pid_t ScratchHelper::helperPid()
{
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                const pid_t pid = pid_t(std::atoi(entry->d_name));
                if (pid <= 0)
                    continue;
                std::string stat;
                const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY);
                char buffer[512];
                const ssize_t count = fd >= 0 ? read(fd, buffer, sizeof buffer - 1) : -1;
                if (fd >= 0)
                    close(fd);
                if (count <= 0)
                    continue;
                stat.assign(buffer, size_t(count));
                const size_t close = stat.rfind(')');
                if (close == std::string::npos)
                    continue;
                int parent = 0;
                char state = 0;
                if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == activator_) {
                    closedir(proc);
                    return pid;
                }
            }
            closedir(proc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

} // namespace qv::test
