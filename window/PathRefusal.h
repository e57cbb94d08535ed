#pragma once
// Why a folder handed to the application (command line, a later launch, a
// "quorvanta:scan" URL) was not taken for scanning. The codes double as the
// hand-over's one-byte reply (1 means every argument was taken), so a later
// launch can tell its user why; they never change meaning.

#include <cstdint>
#include <string>

namespace qv::window {

enum class PathRefusal : uint8_t {
    None = 0,
    NoSuchFolder = 2,
    NotAFolder = 3,
    CannotBeRead = 4,
    BeingDeleted = 5,
    // An alert or dialog is up on the main window.
    WindowBusy = 6,
    // A URL of our scheme that names no command we know, or no path.
    UnknownCommand = 7,
};

// What the file system says of the path (links followed): NoSuchFolder,
// NotAFolder, CannotBeRead (a parent on the way may not be searched, so
// nothing can be told of the path), else None: a folder the user may not
// list is scanned as far as the user can, and then as administrator.
PathRefusal folderRefusalForPath(const std::string& path);

// A reply byte read back; anything unknown reads as CannotBeRead's kin,
// UnknownCommand, so an odd byte is never taken for success.
PathRefusal pathRefusalFromReply(uint8_t reply);

// "no such folder", "not a folder", ... in the user's language.
std::string pathRefusalReason(PathRefusal refusal);
// "Cannot scan “path”: reason."
std::string pathRefusalMessage(const std::string& path, PathRefusal refusal);

} // namespace qv::window
