/*
 * Looks up built folders by ID and collects the IDs of folders still to be listed, shared ones
 * apart, until resetLevelDirIDs hands both lists over.
 */
#include "cloud/googledrive/CSGoogleDriveItemBuilderCache.h"

namespace qv {

CloudDirectoryItem* CSGoogleDriveItemBuilderCache::findItemForID(const QString& itemID) const
{
    const auto it = itemsDictionary_.constFind(itemID);
    return it == itemsDictionary_.constEnd() ? nullptr : it->get();
}

void CSGoogleDriveItemBuilderCache::addLevelDirID(const QString& dirID, bool sharedWithMe)
{
    (sharedWithMe ? sharedLevelDirIDs_ : levelDirIDs_).add(dirID);
}

// Swapping in an empty Level clears the known IDs too, so a folder handed out earlier can be added
// again.
void CSGoogleDriveItemBuilderCache::resetLevelDirIDs(QStringList* levelDirIDs, QStringList* sharedLevelDirIDs)
{
    *levelDirIDs = std::exchange(levelDirIDs_, {}).order;
    *sharedLevelDirIDs = std::exchange(sharedLevelDirIDs_, {}).order;
}

} // namespace qv
