#pragma once
// May the item be dragged into the collector? The answer is a status: 0 lets
// it in; every other value names the reason it is refused, which the
// collector's drop area turns into a message.

#include <cstdint>

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class Item;

enum class CollectableStatus : int64_t {
    Collectable = 0,
    CurrentDirectory = 1,   // the directory being shown
    SystemItem = 2,         // the source's system-item type 1
    ReadOnlyTagged = 3,     // a read-only item with a tag (a cloud item)
    ReadOnlyVolume = 4,     // the source's volume is read-only
    ReadOnly = 5,           // the item, or a special item's or snapshot's source, is read-only
    SmallerItemsGroup = 6,
    BackupDatabase = 7,     // the source's system-item type 2
    FreeSpace = 8,
    AvailableSpace = 9,
    HiddenSpace = 10,
    ReservedSpace = 11,
    // 12 is never produced.
    UnknownSpace = 13,
    ThirdPartySnapshot = 14, // a local snapshot made by another program
};

class CanBeCollectedItemVisitor final : public ItemVisitorProtocol {
public:
    // Keeps the directory (strongly) and resets the answer.
    void setCurrentDirectory(Ref<DirectoryItem> directory);
    const Ref<DirectoryItem>& currentDirectory() const { return currentDirectory_; }
    void reset() { collectableStatus_ = CollectableStatus::Collectable; }
    CollectableStatus collectableStatus() const { return collectableStatus_; }

    // System-item types: 1 a system item, 2 the backup database. 0 and
    // unknown types are programming errors and give Collectable.
    static CollectableStatus collectableStatusFromSystemItemType(int systemItemType);

    void visitFileItem(FileItem* item) override;
    void visitDirectoryItem(DirectoryItem* item) override;
    void visitSpecialItem(SpecialItem* item) override;
    void visitSnapshotItem(SnapshotItem* item) override;

private:
    CollectableStatus statusOfItem(const Item& item) const;
    bool isCurrentSourceReadOnly() const;

    CollectableStatus collectableStatus_ = CollectableStatus::Collectable;
    Ref<DirectoryItem> currentDirectory_;
};

} // namespace qv
