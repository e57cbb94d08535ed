#pragma once
// What a click on an item in the chart or the list does: move into a
// directory, move up a level (a click on the directory being shown), expand
// the group of smaller items in place, or nothing.

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemVisitorProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class ClickItemVisitor final : public ItemVisitorProtocol {
public:
    // Keeps the directory being shown (strongly), then resets the answers.
    void setCurrentDirectory(Ref<DirectoryItem> directory);
    const Ref<DirectoryItem>& currentDirectory() const { return currentDirectory_; }
    void reset();

    bool isUnclickable() const { return isUnclickable_; }
    // The directory to show next; null when the click moves nowhere.
    const Ref<DirectoryItem>& directoryToMoveTo() const { return directoryToMoveTo_; }
    bool isLevelUp() const { return isLevelUp_; }
    bool isExpandable() const { return isExpandable_; }

    void visitFileItem(FileItem* item) override;
    void visitDirectoryItem(DirectoryItem* item) override;
    void visitSpecialItem(SpecialItem* item) override;
    void visitSnapshotItem(SnapshotItem* item) override;

private:
    void clickDirectory(DirectoryItem* directory);

    bool isUnclickable_ = false;
    Ref<DirectoryItem> directoryToMoveTo_;
    bool isLevelUp_ = false;
    bool isExpandable_ = false;
    Ref<DirectoryItem> currentDirectory_;
};

} // namespace qv
