#pragma once
// Folders of this user's alone (mode 0700). They are made closed from the
// start, and checked through a descriptor opened without following a link:
// a link planted where the folder should be is refused, never followed, so
// nothing is made or changed in the folder it points to.

#include <string>

namespace qv::fs {

// Makes `path` and every missing folder above it with mode 0700; folders
// that exist already are left as they are. 0 when `path` is a folder
// afterwards, else the errno (ENOTDIR when something else stands there).
int makePrivatePath(const std::string& path);

// Opens the folder `path` (O_DIRECTORY, no link followed at its last name)
// and checks that it belongs to this user and is closed to everyone else.
// The descriptor (close-on-exec), or -1 with the reason in `why`.
int openPrivateFolder(const std::string& path, std::string* why = nullptr);

// Opens the file `name` in the private folder open as `folderFD` for reading
// and writing, made with mode 0600 where it is missing; no link is followed.
// It must be a regular file that belongs to this user and is closed to
// everyone else. The descriptor (close-on-exec), or -1 with the reason in
// `why`.
int openPrivateFile(int folderFD, const std::string& name, std::string* why = nullptr);

} // namespace qv::fs
