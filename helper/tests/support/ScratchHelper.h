#pragma once
// The privileged helper as the end-to-end tests run it for real, installed
// into a scratch root (the installed layout below a folder of the test's
// own, so that the application's controller finds it there when told that
// root): the client record names a root-owned copy of the client program
// (root/app/quorvanta) with its SHA-256, for one user; the activator starts
// the real Varnholt as root on the first connection; the helper asks a
// stand-in polkit authority on a private system bus (dbus-daemon with our
// configuration, DBUS_SYSTEM_BUS_ADDRESS pointing at it), which says yes
// unless told otherwise. Needs root. Everything ends, and the root goes,
// with tearDown() or the destructor.

#include "helper/tests/support/TestProcesses.h"
#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qv::test {

class ScratchHelper {
public:
    ScratchHelper() = default;
    ~ScratchHelper();
    ScratchHelper(const ScratchHelper&) = delete;
    ScratchHelper& operator=(const ScratchHelper&) = delete;

    // Makes /tmp/NAME-XXXXXX the scratch root, records a copy of
    // `clientProgram` as the one client of `user`, writes the version file,
    // and starts the bus and the authority saying yes.
    void install(const std::string& name, const std::string& clientProgram, uid_t user);

    // A system bus of our own, open to every user, as the helper's.
    void startSystemBus();
    // The stand-in authority, answering as `mode` says (see its program).
    void startAuthority(const std::string& mode);
    void stopAuthority();
    // polkit's own daemon on our bus, with our action where it reads actions
    // (put there for the test when the machine does not have it).
    void startPolkitd();
    // The activator, as root, once: it ends with the helper's exit status.
    // `idleExit`: the helper's --idle-exit, when not its own 10 seconds.
    void startActivator(std::optional<std::chrono::seconds> idleExit = std::nullopt);
    int activatorStatus();
    // The helper the activator started (its child running the helper program).
    pid_t helperPid();
    // What the helper wrote to its standard error.
    std::string log();
    void writeRecord(const ClientRecord& record);
    void tearDown();

    const std::string& root() const { return root_; }
    // The recorded copy of the client program.
    const std::string& client() const { return client_; }
    // What the authority printed so far.
    Running& authority() { return authority_; }

protected:
    HelperPaths paths_;
    std::string logPath_;
    std::string root_, client_, recordPath_, socket_;
    ClientRecord record_;
    pid_t activator_ = -1;
    Running bus_, authority_;
    std::string installedAction_;
};

} // namespace qv::test
