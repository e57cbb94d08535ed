#pragma once
// Which path and source does an item stand for? Files and directories stand
// for their own path, the group of smaller items for its directory's path;
// the other special items and snapshots have none.

#include <optional>
#include <string>

#include "engine/items/Item.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class ParentSource;

class PathItemVisitor final : public ItemVisitorProtocol {
public:
    // Records the item and its source, and forgets the previous path.
    void visitItem(Item* item);

    const std::optional<std::string>& path() const { return path_; }
    // The source of the last item visited; null outside a source's tree.
    // Read through the item, so it is never a source that has since gone
    // (a source clears its tree's pointer to it before it dies).
    ParentSource* source() const;
    const Ref<Item>& item() const { return item_; }
    // 0 without a path (or a source), else the source's answer for the path
    // and item: 0 absent, 1 present, 2 unknown because unreadable.
    int pathExists() const;

    void visitFileItem(FileItem* item) override;
    void visitDirectoryItem(DirectoryItem* item) override;
    void visitSpecialItem(SpecialItem* item) override;
    void visitSnapshotItem(SnapshotItem* item) override;

private:
    std::optional<std::string> path_;
    Ref<Item> item_;
};

} // namespace qv
