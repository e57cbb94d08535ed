/*
 * Turns a visited item into the outcome of a click, held in four answers that each visit clears
 * before setting its own. Directories, and the special items that can be entered, share
 * clickDirectory, which compares them with the current directory, so that directory has to be set
 * first.
 */
#include "engine/items/ClickItemVisitor.h"

#include "engine/items/FileItem.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"

namespace qv {

void ClickItemVisitor::setCurrentDirectory(Ref<DirectoryItem> directory)
{
    currentDirectory_ = std::move(directory);
    reset();
}

void ClickItemVisitor::reset()
{
    isUnclickable_ = false;
    directoryToMoveTo_ = nullptr;
    isLevelUp_ = false;
    isExpandable_ = false;
}

void ClickItemVisitor::clickDirectory(DirectoryItem* directory)
{
    // At the top of the tree all answers keep their reset values: isUnclickable stays false, and
    // only the null directoryToMoveTo tells that nothing happens.
    if (directory == currentDirectory_.get()) {
        // At the top of the tree a click on the shown directory does nothing.
        if (DirectoryItem* parent = directory->parentDirectory()) {
            directoryToMoveTo_ = parent;
            isLevelUp_ = true;
        }
    } else if (directory->isPackage() && directory->shouldHideChildItems()) {
        isUnclickable_ = true;
    } else {
        directoryToMoveTo_ = directory;
    }
}

void ClickItemVisitor::visitFileItem(FileItem*)
{
    reset();
    isUnclickable_ = true;
}

void ClickItemVisitor::visitDirectoryItem(DirectoryItem* item)
{
    reset();
    clickDirectory(item);
}

void ClickItemVisitor::visitSpecialItem(SpecialItem* item)
{
    reset();
    switch (item->specialType()) {
    case SpecialType::HiddenSpace:
    case SpecialType::Snapshots:
        // Follows the directory rules in full, so a click on one of these while it is the shown
        // directory moves up a level.
        clickDirectory(item);
        break;
    case SpecialType::FreeSpace:
    case SpecialType::AvailableSpace:
    case SpecialType::PurgeableSpace:
    case SpecialType::ReservedSpace:
    case SpecialType::UnknownSpace:
        isUnclickable_ = true;
        break;
    case SpecialType::SmallerItemsGroup:
        // Both flags are set together: a caller that stops at isUnclickable would miss the
        // expansion.
        isUnclickable_ = true;
        isExpandable_ = true;
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for special item type", int(item->specialType()));
        break;
    }
}

void ClickItemVisitor::visitSnapshotItem(SnapshotItem*)
{
    reset();
    isUnclickable_ = true;
}

} // namespace qv
