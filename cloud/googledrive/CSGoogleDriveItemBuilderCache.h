#pragma once
// What a Google Drive scan remembers while it builds, on the builder queue
// only: the folder built (or held as a placeholder) for each ID, the items
// built with the trashed mark, the folders found in the current page that
// need listings of their own, and the shared items already built.

#include "engine/items/CloudDirectoryItem.h"
#include "platform/core/Ref.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace qv {

class CSGoogleDriveItemBuilderCache {
public:
    void addItem(const Ref<CloudDirectoryItem>& item, const QString& itemID) { itemsDictionary_.insert(itemID, item); }
    // Null when none.
    CloudDirectoryItem* findItemForID(const QString& itemID) const;

    void addTrashedItem(const Ref<Item>& item) { trashedItems_.push_back(item); }
    const std::vector<Ref<Item>>& trashedItems() const { return trashedItems_; }

    void addLevelDirID(const QString& dirID, bool sharedWithMe);
    // Hands out the level folders found since the last reset, in the order
    // they were found, and forgets them.
    void resetLevelDirIDs(QStringList* levelDirIDs, QStringList* sharedLevelDirIDs);

    bool sharedItemExistsForID(const QString& itemID) const { return sharedItems_.contains(itemID); }
    void addSharedItemForID(const QString& itemID) { sharedItems_.insert(itemID); }

private:
    struct Level {
        QStringList order;
        QSet<QString> known;
        void add(const QString& id)
        {
            if (!known.contains(id)) {
                known.insert(id);
                order.append(id);
            }
        }
    };

    QHash<QString, Ref<CloudDirectoryItem>> itemsDictionary_;
    std::vector<Ref<Item>> trashedItems_;
    Level levelDirIDs_;
    Level sharedLevelDirIDs_;
    QSet<QString> sharedItems_;
};

} // namespace qv
