#pragma once
// The folder where previews of items that are not on a local disk (cloud
// files) are downloaded: $XDG_CACHE_HOME/Quorvanta/Preview. It is emptied at
// start, on every change of the shown folder and at quit. Purging never
// follows a symbolic link, and a cached path is used only while it really
// lies inside the folder.

#include <QString>

namespace qv {

class PreviewCache {
public:
    // The folder's path, made when missing (with every missing folder above
    // it, mode 0700); empty when it cannot be made.
    static QString provideCachesPath();
    // The folder's path without making it.
    static QString cachesPath();

    // Removes the folder and everything below it; a symbolic link met on
    // the way is removed itself, never what it points to. False (with the
    // reason logged) when something could not be removed.
    static bool purge();
    static bool purgeFolder(const QString& folder);

    // Whether `path` names an existing file inside `folder` once both are
    // resolved (no link may lead out of it).
    static bool isInsideFolder(const QString& path, const QString& folder);
    static bool isUsableCachedPath(const QString& path) { return isInsideFolder(path, cachesPath()); }
};

} // namespace qv
