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
    // More than one path came at once: none is opened.
    OneFolderAtATime = 8,
    // A hand-over beyond its bounds (below): nothing in it is opened.
    TooMany = 9,
    TooLong = 10,
    // A "quorvanta:scan" URL whose path is relative, whose keys repeat, or
    // whose path holds %00.
    RelativeUrlPath = 11,
    RepeatedUrlKey = 12,
    NulInUrl = 13,
};

// What one launch may hand over: arguments, and their bytes in the frame.
inline constexpr int kMaxHandedOverArguments = 64;
inline constexpr int kMaxHandedOverBytes = 256 * 1024;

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
