// Installs Varnholt; run as root, normally by pkexec on the application's
// behalf after an administrator consented.
//
//     varnholt-install --client EXECUTABLE --version VERSION [--user UID]
//                      [--root DIR] [--no-start]
//     varnholt-install --uninstall [--root DIR]
//
// The helper and activator installed are the ones beside this program, never
// paths a caller names. Under pkexec the recorded user is the one pkexec
// reports (PKEXEC_UID); --user is only accepted when root runs this directly,
// and --root is refused: pkexec's caller names no place for root to use.
// Exit status: 0 done (the helper can be reached), 1 failed, 2 bad arguments,
// 3 (kInstallerExitNotReachable) installed, but the activator did not say in
// time that the helper's socket listens, 4 (kInstallerExitActivatorFailed)
// installed, but the activator could not listen; the last line on standard
// error says why.

#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int usage(const std::string& why)
{
    std::fprintf(stderr, "varnholt-install: %s\nusage: varnholt-install --client EXECUTABLE --version VERSION "
                         "[--user UID] [--root DIR] [--no-start]\n       varnholt-install --uninstall [--root DIR]\n",
                 why.c_str());
    return 2;
}

// The folder this program lies in, as the system names it; empty when it
// cannot say.
std::string ownFolder()
{
    const auto path = qv::systemPathOf("/proc/self/exe");
    return path ? path->substr(0, path->rfind('/')) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto command = qv::parseInstallerArguments(std::vector<std::string>(argv + 1, argv + argc),
                                                     std::getenv("PKEXEC_UID"), &error);
    if (!command)
        return usage(error);
    if (geteuid() != 0) {
        std::fprintf(stderr, "varnholt-install: must run as root\n");
        return 1;
    }
    if (command->uninstall) {
        if (!qv::uninstallHelper(command->paths, &error)) {
            std::fprintf(stderr, "varnholt-install: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    // The recorded executable must be one that only root can change: the
    // helper checks the same at every connection, and compares the path the
    // client runs from with the one recorded here. pkexec's caller names it,
    // so then it must be the application installed with this installer,
    // never just any program (or other file) root owns.
    const std::string folder = ownFolder();
    const auto client = qv::clientToRecord(*command, folder, &error);
    if (!client) {
        std::fprintf(stderr, "varnholt-install: %s\n", error.c_str());
        return 1;
    }
    const auto digest = qv::sha256HexOfFile(*client);
    if (!digest) {
        std::fprintf(stderr, "varnholt-install: cannot read %s\n", client->c_str());
        return 1;
    }
    qv::HelperInstallRequest request;
    request.client = {command->user, *client, *digest};
    request.version = command->version;
    request.startService = command->startService;

    request.helperSource = folder + "/varnholt";
    request.activatorSource = folder + "/varnholt-activator";
    // Installed: <prefix>/bin beside <prefix>/share; the build tree likewise.
    request.polkitActionSource = folder + "/../share/polkit-1/actions/org.quorvanta.varnholt.policy";
    const qv::HelperInstallOutcome outcome = qv::installHelper(command->paths, request, &error);
    if (outcome == qv::HelperInstallOutcome::Installed)
        return 0;
    std::fprintf(stderr, "varnholt-install: %s\n", error.c_str());
    return outcome == qv::HelperInstallOutcome::NotReachable      ? qv::kInstallerExitNotReachable
           : outcome == qv::HelperInstallOutcome::ActivatorFailed ? qv::kInstallerExitActivatorFailed
                                                                  : 1;
}
