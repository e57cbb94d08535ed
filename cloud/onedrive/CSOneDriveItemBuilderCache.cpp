/*
 * Keeps the found folder identifiers in a list for their order and in a set for quick duplicate
 * checks; both are reset together, so a later chunk can record the same folder again.
 */
#include "cloud/onedrive/CSOneDriveItemBuilderCache.h"

namespace qv {

void CSOneDriveItemBuilderCache::addLevelDirID(const QString& itemID)
{
    if (!levelDirIDs_)
        levelDirIDs_.emplace();
    if (!levelDirIDSet_.contains(itemID)) {
        levelDirIDSet_.insert(itemID);
        levelDirIDs_->append(itemID);
    }
}

std::optional<QStringList> CSOneDriveItemBuilderCache::resetLevelDirIDs()
{
    levelDirIDSet_.clear();
    return std::exchange(levelDirIDs_, std::nullopt);
}

} // namespace qv
