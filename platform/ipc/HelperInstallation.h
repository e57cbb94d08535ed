#pragma once
// Where the privileged helper lives once installed, and how it is installed:
// the installer (run as root through pkexec, with an administrator's consent)
// copies the helper and its activator root-owned, writes the client record,
// the version file and the systemd units, and enables the socket. All paths
// hang below `root`, "/" on a real system and a staging folder in tests.

#include "platform/ipc/ClientRecord.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv {

struct HelperPaths {
    std::string root = "/";

    static constexpr const char* kLabel = "varnholt";

    std::string helperExecutable() const { return join("usr/local/libexec/varnholt"); }
    std::string activatorExecutable() const { return join("usr/local/libexec/varnholt-activator"); }
    std::string configurationFolder() const { return join("etc/varnholt"); }
    std::string clientRecord() const { return join("etc/varnholt/client"); }
    std::string versionFile() const { return join("etc/varnholt/version"); }
    std::string socketFolder() const { return join("run/varnholt"); }
    std::string socket() const { return join("run/varnholt/varnholt.sock"); }
    std::string socketUnit() const { return join("etc/systemd/system/varnholt.socket"); }
    std::string serviceUnit() const { return join("etc/systemd/system/varnholt.service"); }
    // The polkit action the helper asks for at every connection.
    std::string polkitAction() const { return join("usr/share/polkit-1/actions/org.quorvanta.varnholt.policy"); }

    std::string join(const std::string& relative) const;
};

// The texts of the two systemd units: a socket unit that listens on the
// helper's socket (open to every user: the helper checks each client) and a
// service unit that starts the helper as root on the first connection.
std::string socketUnitText(const HelperPaths& installed);
std::string serviceUnitText(const HelperPaths& installed);
// The systemctl argument vectors an installation runs where systemd runs, in
// order: none stops or restarts anything, so a reinstall never ends a helper
// that serves a client.
std::vector<std::vector<std::string>> systemdInstallCommands();

// The installed helper's version, from the root-owned version file, without
// running the helper. Nothing when it is missing or not root-owned.
std::optional<std::string> installedHelperVersion(const HelperPaths& paths = {});

struct HelperInstallRequest {
    std::string helperSource;       // the helper executable shipped with the application
    std::string activatorSource;    // the activator shipped beside it
    std::string polkitActionSource; // the polkit action file shipped with them
    ClientRecord client;            // who may use it
    std::string version;            // the application's public version
    bool startService = true;       // enable the socket unit (or start the activator)
    // How long the installer waits for an earlier activator to end and for
    // the new one to say that its socket listens.
    std::chrono::milliseconds activatorBound = std::chrono::seconds(5);
};

enum class HelperInstallOutcome {
    Installed,
    // A step failed; files written before it stay (a reinstall replaces them).
    Failed,
    // Everything is in place, but the activator started did not say within
    // its bound that the helper's socket listens (it was ended again).
    NotReachable,
    // Everything is in place, but the activator started could not listen:
    // it said why, or ended without a word. Trying again meets the same
    // obstacle until someone removes it.
    ActivatorFailed,
};

// The installer program's exit statuses for NotReachable and ActivatorFailed
// (1 is any other failure, 2 bad arguments). Its last line on standard error
// then says what it found.
constexpr int kInstallerExitNotReachable = 3;
constexpr int kInstallerExitActivatorFailed = 4;

// The installer's command line, read. Under pkexec (`pkexecUid` set) the
// caller is not root: the recorded user is the one pkexec names, and nothing
// that picks a place (--root) is taken from the caller.
struct InstallerCommand {
    bool uninstall = false;
    HelperPaths paths;
    std::string client;
    std::string version;
    uid_t user = 0;
    bool startService = true;
    // Run by pkexec for a caller who is not root: the client must be the
    // application beside the installer (clientToRecord).
    bool byPkexec = false;
};
// nullopt with `error` for arguments the installer refuses (its status 2).
std::optional<InstallerCommand> parseInstallerArguments(const std::vector<std::string>& arguments,
                                                        const char* pkexecUid, std::string* error);

// Installs as described above. Needs root. Installed means the helper can be
// reached: under systemd the socket listens once its start returns; without
// systemd an earlier activator has ended (its socket no longer takes
// connections) and the new one said its socket listens at the helper's path.
// Any other outcome comes with `error`. Below a staging root (not "/") the
// activator is the project's own and the helper it starts reads the records
// of that root.
HelperInstallOutcome installHelper(const HelperPaths& paths, const HelperInstallRequest& request, std::string* error);

// Stops the helper and removes everything `installHelper` wrote.
bool uninstallHelper(const HelperPaths& paths, std::string* error);

// Whether systemd manages this machine (it creates /run/systemd/system).
bool systemdIsRunning();
// Whether systemd starts the helper installed at `paths` (the system's own,
// where systemd runs); otherwise the project's activator does, which runs
// only a helper that passes checkRootExecutable.
bool helperStartedBySystemd(const HelperPaths& paths);

// Creates `path` (and its parents) owned by root with mode 0755, and checks
// every folder from "/" down to it, walked without following links: each a
// folder owned by root and closed to other writers, so that nobody but root
// can replace what lies below. A sticky folder (/tmp) passes above the last
// one: only root may rename or remove root's entries in it. false with
// `error` naming the folder that fails.
bool ensureRootFolder(const std::string& path, std::string* error);

// Whether only root can change what `path` runs: its folders pass the walk
// of ensureRootFolder (none is made), and the file is a regular file owned
// by root and closed to other writers. false with `error` naming why.
bool checkRootExecutable(const std::string& path, std::string* error);

// The application an installer in `installerFolder` ships with:
// `quorvanta` beside it where there is one (an installed prefix's bin/),
// else, for an installer in a build tree's bin/, that tree's app/quorvanta.
// Empty for a folder that is not absolute.
std::string applicationBesideInstaller(const std::string& installerFolder);

// The file at `path`, reached by the walk of checkRootExecutable (every
// folder on the way root's and closed to other writers, no link followed,
// "." and ".." taken as the walk meets them), named as the system names it
// (systemPathOf): the path the helper will compare with the one its client
// runs from. false with `error` naming why.
std::optional<std::string> systemPathOfRootFile(const std::string& path, std::string* error);

// Whether `path` may be recorded as the helper's client: a file only root
// can change (checkRootExecutable: a link anywhere on its path fails, as the
// helper's check, which compares the path the client runs from, would),
// which every user may read and run (its digest, in a record every user
// reads, then tells nobody anything), and an ELF program (a script runs as
// its interpreter, never as itself). false with `error` naming why.
bool checkClientExecutable(const std::string& path, std::string* error);

// The client path the installer records for `command`, the installer lying
// in `installerFolder` (its own, as /proc/self/exe names it): --client as
// the system names it (systemPathOfRootFile), once it passes
// checkClientExecutable. Under pkexec (`command.byPkexec`, whose caller is
// not root) it must also be, as written, the application that installer
// ships (applicationBesideInstaller), compared before root opens anything
// the caller named, and an installer that cannot tell its folder (empty)
// refuses: it cannot tell which application it ships. nullopt with `error`
// naming why.
std::optional<std::string> clientToRecord(const InstallerCommand& command, const std::string& installerFolder,
                                          std::string* error);

// Copies `source` to `destination` atomically, owned by root, mode 0755.
bool installExecutable(const std::string& source, const std::string& destination, std::string* error);

// The first executable file named `name` in the folders of PATH; empty when none.
std::string findProgramOnPath(const std::string& name);

// Runs a program with an argument vector (never a shell) and waits for it:
// its exit status, or -1 when it could not run.
int runProgram(const std::string& program, const std::vector<std::string>& arguments);
// The same, with what the program writes to its standard error kept in
// `errorOutput`: its last kErrorOutputKept bytes, where a program's reason
// comes (what came before is read and dropped). Once the program has ended,
// the pipe is read for kErrorOutputGrace at most: a descendant that holds it
// open, or keeps writing to it, keeps no one waiting. The program's exit
// status is the answer.
constexpr size_t kErrorOutputKept = 16 * 1024;
constexpr std::chrono::milliseconds kErrorOutputGrace{200};
int runProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* errorOutput);

} // namespace qv
