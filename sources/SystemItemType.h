#pragma once
// Which paths of the startup volume belong to the system: the user may look
// at them but not collect them for deletion.
//   0  an ordinary path
//   1  a system item: one of the top-level folders of the system ("/", "/home",
//      "/media"...), the home folder itself and a few folders in it (Desktop,
//      .config, .local...), or anything below a system prefix ("/usr", "/etc",
//      "/var"...) that is not below one of the user prefixes that carve
//      deletable space out of them ("/var/tmp", "/var/log", "/usr/local"...)
//   2  inside a backup database on the volume
// Paths compare exactly and prefixes end on a component boundary: "/usr2"
// is not below "/usr".

#include <string>

namespace qv {

int SystemItemTypeAtPath(const std::string& path, bool isOnStartupVolume, const std::string& volumePath,
                         const std::string& homeDirectory);

} // namespace qv
