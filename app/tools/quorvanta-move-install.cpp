// Installs the application system-wide: run as root, normally by pkexec on
// the application's behalf after an administrator consented.
//
//     quorvanta-move-install [--root DIR]
//
// Copies the bundle this program lies in (<bundle>/bin/quorvanta-move-install),
// never a path a caller names, to /opt/quorvanta owned by root, moves an
// earlier copy aside, and writes /usr/local/share/applications/quorvanta.desktop.
// A link that leads out of its folder, or a hard-linked file of another user
// than the one pkexec runs this for (PKEXEC_UID), refuses the whole bundle.
// --root installs below a staging folder instead of "/" (the tests use it,
// and only there may it run without root). pkexec runs this as root for
// whoever asked, so under pkexec (PKEXEC_UID set) no root is taken: a
// caller's folder, or a link of theirs on its way, would have root write
// where they chose.
// Exit status: 0 done, 1 failed, 2 bad arguments.

#include "app/install/MoveInstallation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: quorvanta-move-install [--root DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    qv::MoveInstallPaths paths;
    bool staging = false;
    bool rootNamed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc && argv[i + 1][0] == '/') {
            paths.root = argv[++i];
            staging = paths.root != "/";
            rootNamed = true;
        } else {
            return usage();
        }
    }
    if (rootNamed && std::getenv("PKEXEC_UID")) {
        std::fprintf(stderr, "quorvanta-move-install: --root is not taken under pkexec: it installs only to /\n");
        return 2;
    }
    if (geteuid() != 0 && !staging) {
        std::fprintf(stderr, "quorvanta-move-install: must run as root\n");
        return 1;
    }
    const qv::MoveInstallResult result = qv::MoveInstallRunningBundle(paths);
    if (!result.ok) {
        std::fprintf(stderr, "quorvanta-move-install: %s\n", result.error.c_str());
        return 1;
    }
    if (!result.movedAside.empty())
        std::fprintf(stderr, "quorvanta-move-install: the earlier copy is now %s\n", result.movedAside.c_str());
    return 0;
}
