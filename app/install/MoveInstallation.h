#pragma once
// The system-wide copy of the application: what a bundle of ours is, where it
// goes, and how the installer (quorvanta-move-install, run as root through
// pkexec) puts it there. No Qt: the installer links this and nothing of the
// application.
//
// A bundle is the folder above the executable's bin/ ("<bundle>/bin/quorvanta")
// holding only what an installation of ours holds, so that a program copied
// into ~/bin or ~/.local/bin never makes the home folder a "bundle" that
// root would copy or the application would move to the Trash.

#include <functional>
#include <string>
#include <sys/types.h>

namespace qv {

struct MoveInstallPaths {
    // "/" on a real system; a staging folder in tests.
    std::string root = "/";

    static constexpr const char* kDestination = "/opt/quorvanta";
    static constexpr const char* kDesktopEntry = "/usr/local/share/applications/quorvanta.desktop";
    static constexpr const char* kInstallerName = "quorvanta-move-install";
    static constexpr const char* kExecutableName = "quorvanta";

    std::string destination() const { return join(kDestination); }
    std::string desktopEntry() const { return join(kDesktopEntry); }
    std::string join(const std::string& absolute) const;
};

// The bundle that holds `executable` ("<bundle>/bin/<name>"), or empty when
// the executable does not lie in a bundle of ours (`why` tells).
std::string MoveInstallBundleOfExecutable(const std::string& executable, std::string* why = nullptr);
// Whether `bundle` (reached without following a link) holds bin/quorvanta
// and nothing but the folders and programs an installation of ours has.
bool MoveInstallIsBundle(const std::string& bundle, std::string* why = nullptr);

// The desktop entry that starts the copy at `destination` (the final path,
// never a staging one).
std::string MoveInstallDesktopEntryText(const std::string& destination);

struct MoveInstallResult {
    bool ok = false;
    std::string error;
    std::string movedAside; // where an earlier destination went; empty when there was none
};

// Who installs and with which program. A file of the bundle with more than
// one hard link is copied only when the installing user owns it (where
// fs.protected_hardlinks is 0, a user can link a file of root's into the
// bundle); bin/quorvanta-move-install must be the program that runs.
struct MoveInstallChecks {
    uid_t installingUser = uid_t(-1);
    bool checksInstaller = false;
    dev_t installerDevice = 0;
    ino_t installerInode = 0;

    // The program /proc/self/exe names, and PKEXEC_UID (the user pkexec ran
    // this for), else the real uid.
    static MoveInstallChecks ofThisProcess();
};

// Opens `bundle` once, without following a link in any component of its
// path, and from then on works only through that descriptor: checks that it
// is a bundle of ours and (with `checks`) holds the running installer,
// compares it with the destination by device and inode, and copies it to a
// temporary sibling of the destination. Regular files, folders and links
// only; a link is copied as a link only when its target is relative and has
// no ".." component (it stays within its folder), any other link refuses
// the whole bundle. Set-id bits and group/other write are dropped, and the
// copy is root's when run as root. The copy is renamed into place, an
// earlier destination moved aside (it is never removed), then the desktop
// entry written atomically. On failure the temporary copy is removed and the
// destination is as it was.
MoveInstallResult MoveInstallBundle(const std::string& bundle, const MoveInstallPaths& paths,
                                    const MoveInstallChecks& checks);
// The bundle the running installer lies in ("<bundle>/bin/quorvanta-move-install"),
// with MoveInstallChecks::ofThisProcess().
MoveInstallResult MoveInstallRunningBundle(const MoveInstallPaths& paths);

// For tests: runs right after the bundle was opened, before anything is
// checked; and the component-by-component walk in place of openat2.
struct MoveInstallTestHooks {
    std::function<void()> afterBundleOpened;
    bool withoutOpenat2 = false;
};
void MoveInstallSetTestHooks(MoveInstallTestHooks hooks);

} // namespace qv
