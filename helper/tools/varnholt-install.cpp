// Installs Varnholt; run as root, normally by pkexec on the application's
// behalf after an administrator consented.
//
//     varnholt-install --client EXECUTABLE --version VERSION [--user UID]
//                      [--root DIR] [--no-start]
//     varnholt-install --uninstall [--root DIR]
//
// The helper and activator installed are the ones beside this program, never
// paths a caller names. Under pkexec the recorded user is the one pkexec
// reports (PKEXEC_UID); --user is only accepted when root runs this directly.
// Exit status: 0 done (the helper can be reached), 1 failed, 2 bad arguments,
// 3 (kInstallerExitNotReachable) installed, but the activator did not say
// that the helper's socket listens.

#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: varnholt-install --client EXECUTABLE --version VERSION [--user UID] "
                         "[--root DIR] [--no-start]\n       varnholt-install --uninstall [--root DIR]\n");
    return 2;
}

bool parseUid(const char* text, uid_t* uid)
{
    if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 10)
        return false;
    const unsigned long value = std::strtoul(text, nullptr, 10);
    if (value >= UINT_MAX)
        return false;
    *uid = uid_t(value);
    return true;
}

std::string ownFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, size_t(length));
    return path.substr(0, path.rfind('/'));
}

} // namespace

int main(int argc, char** argv)
{
    qv::HelperPaths paths;
    qv::HelperInstallRequest request;
    std::string client;
    std::string userText;
    bool uninstall = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--client") == 0 && hasValue)
            client = argv[++i];
        else if (std::strcmp(argv[i], "--version") == 0 && hasValue)
            request.version = argv[++i];
        else if (std::strcmp(argv[i], "--user") == 0 && hasValue)
            userText = argv[++i];
        else if (std::strcmp(argv[i], "--root") == 0 && hasValue)
            paths.root = argv[++i];
        else if (std::strcmp(argv[i], "--no-start") == 0)
            request.startService = false;
        else if (std::strcmp(argv[i], "--uninstall") == 0)
            uninstall = true;
        else
            return usage();
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "varnholt-install: must run as root\n");
        return 1;
    }
    std::string error;
    if (uninstall) {
        if (!qv::uninstallHelper(paths, &error)) {
            std::fprintf(stderr, "varnholt-install: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    if (client.empty() || client[0] != '/' || request.version.empty()
        || request.version.find_first_of("\n\r") != std::string::npos || client.find('\n') != std::string::npos)
        return usage();
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    if (pkexecUid) {
        if (!parseUid(pkexecUid, &request.client.uid))
            return usage();
    } else if (!parseUid(userText.c_str(), &request.client.uid)) {
        return usage();
    }

    // The recorded executable must be one that only root can change: the
    // helper checks the same at every connection.
    struct stat status;
    if (lstat(client.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::fprintf(stderr, "varnholt-install: %s must be a regular file owned by root and not writable by "
                             "others (install the application first)\n", client.c_str());
        return 1;
    }
    const auto digest = qv::sha256HexOfFile(client);
    if (!digest) {
        std::fprintf(stderr, "varnholt-install: cannot read %s\n", client.c_str());
        return 1;
    }
    request.client.executablePath = client;
    request.client.sha256 = *digest;

    const std::string folder = ownFolder();
    request.helperSource = folder + "/varnholt";
    request.activatorSource = folder + "/varnholt-activator";
    // Installed: <prefix>/bin beside <prefix>/share; the build tree likewise.
    request.polkitActionSource = folder + "/../share/polkit-1/actions/org.quorvanta.varnholt.policy";
    const qv::HelperInstallOutcome outcome = qv::installHelper(paths, request, &error);
    if (outcome == qv::HelperInstallOutcome::Installed)
        return 0;
    std::fprintf(stderr, "varnholt-install: %s\n", error.c_str());
    return outcome == qv::HelperInstallOutcome::NotReachable ? qv::kInstallerExitNotReachable : 1;
}
