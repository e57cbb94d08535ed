#pragma once
// What a OneDrive scan remembers while it builds (builder queue only): the
// folder item of each identifier met so far, placeholders for parents not yet
// listed included, and the folders of the chunk being built, in the order
// they were found.

#include "engine/items/CloudDirectoryItem.h"
#include "platform/core/Ref.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class CSOneDriveItemBuilderCache {
public:
    void addItem(const Ref<CloudDirectoryItem>& item, const QString& itemID) { itemsDictionary_.insert(itemID, item); }
    Ref<CloudDirectoryItem> findItemForID(const QString& itemID) const { return itemsDictionary_.value(itemID); }
    void addLevelDirID(const QString& itemID);
    // The folders found since the last call, once each; nothing when none was.
    std::optional<QStringList> resetLevelDirIDs();

private:
    QHash<QString, Ref<CloudDirectoryItem>> itemsDictionary_;
    std::optional<QStringList> levelDirIDs_;
    QSet<QString> levelDirIDSet_;
};

} // namespace qv
