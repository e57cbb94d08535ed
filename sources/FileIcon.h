#pragma once
// The icon of a file or volume, as a freedesktop icon-theme name that the
// user interface turns into an image (QIcon::fromTheme): "drive-harddisk",
// "drive-removable-media-usb", "folder-remote", "folder", "user-home"...
// Reading it touches the disk: call it off the main thread.

#include <string>

namespace qv {

std::string FileIconAtPath(const std::string& path);

} // namespace qv
