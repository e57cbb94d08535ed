#pragma once
// Is the item restricted (unreadable to the user) or missing? Files and
// directories ask their source about their path; special items and
// snapshots answer by kind.

#include <optional>
#include <string>

#include "engine/items/ItemVisitorProtocol.h"

namespace qv {

class Item;
class ParentSource;

class IsRestrictedItemVisitor final : public ItemVisitorProtocol {
public:
    // A path to ask about instead of the item's full path; nothing to go back.
    void setItemPath(std::optional<std::string> path) { itemPath_ = std::move(path); }
    const std::optional<std::string>& itemPath() const { return itemPath_; }
    std::string fullPathForItem(const Item& item) const;
    // A source to ask instead of walking up to the item's own: a check away
    // from the main thread must not read the tree's parent links.
    void setItemSource(const ParentSource* source) { itemSource_ = source; hasItemSource_ = true; }

    // Asks the item's source: missing when it reports the path absent, fully
    // restricted when it cannot tell (unreadable), partially restricted as it
    // says. An item outside a source's tree reads as missing.
    void visitItem(Item* item);

    bool isFullyRestricted() const { return isFullyRestricted_; }
    bool isPartiallyRestricted() const { return isPartiallyRestricted_; }
    bool isMissing() const { return isMissing_; }
    // Fully restricted, or partially restricted and still there.
    bool isRestricted() const { return isFullyRestricted_ || (isPartiallyRestricted_ && !isMissing_); }

    void visitFileItem(FileItem* item) override;
    void visitDirectoryItem(DirectoryItem* item) override;
    void visitSpecialItem(SpecialItem* item) override;
    // Not fully restricted and not missing; the partial answer of the
    // previous visit stays.
    void visitSnapshotItem(SnapshotItem* item) override;

private:
    std::optional<std::string> itemPath_;
    const ParentSource* itemSource_ = nullptr;
    bool hasItemSource_ = false;
    bool isFullyRestricted_ = false;
    bool isPartiallyRestricted_ = false;
    bool isMissing_ = false;
};

} // namespace qv
