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

#include <string>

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
// Whether `bundle` holds bin/quorvanta and nothing but the folders and
// programs an installation of ours has.
bool MoveInstallIsBundle(const std::string& bundle, std::string* why = nullptr);

// The desktop entry that starts the copy at `destination` (the final path,
// never a staging one).
std::string MoveInstallDesktopEntryText(const std::string& destination);

struct MoveInstallResult {
    bool ok = false;
    std::string error;
    std::string movedAside; // where an earlier destination went; empty when there was none
};

// Copies `bundle` to a temporary sibling of the destination (symbolic links as
// links, never followed; regular files and folders only; set-id bits and
// group/other write dropped; owned by root when run as root), renames it into
// place, moves an earlier destination aside (it is never removed), then
// writes the desktop entry atomically. On failure the temporary copy is
// removed and the destination is as it was.
MoveInstallResult MoveInstallBundle(const std::string& bundle, const MoveInstallPaths& paths);

} // namespace qv
