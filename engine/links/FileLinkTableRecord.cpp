#include "engine/links/FileLinkTableRecord.h"

#include "engine/items/DirectoryItem.h"

#include <algorithm>

namespace qv {

namespace {

// Whether `receiver` lies in (or is one of) the subtrees of `children`.
// Directory link sets of a sound tree never nest, but a damaged or hostile
// item stream can make them do so, and handing such children to the
// receiver would put a directory inside itself: a cycle that every walk
// over the tree would follow forever. Such children are disposed instead.
bool wouldContainItself(const Item& receiver, const ItemArray& children)
{
    for (const Ref<Item>& child : children) {
        if (child.get() == &receiver)
            return true;
        if (child->isDirectory() && receiver.isDescendentOf(static_cast<const DirectoryItem*>(child.get())))
            return true;
    }
    return false;
}

} // namespace

std::string FileLinkTableRecord::joinPath(std::string_view pathPart1, std::string_view pathPart2)
{
    std::string path;
    path.reserve(pathPart1.size() + 1 + pathPart2.size());
    path.append(pathPart1);
    if (pathPart1.empty() || pathPart1.back() != '/')
        path.push_back('/');
    path.append(pathPart2);
    return path;
}

const std::string& FileLinkTableRecord::primaryPath()
{
    if (!primaryPathCache_)
        primaryPathCache_ = primaryItem_->fullPath();
    return *primaryPathCache_;
}

void FileLinkTableRecord::appendSecondary(Ref<Item> item)
{
    secondaryItems_.push_back(std::move(item));
}

void FileLinkTableRecord::addItem(const Ref<Item>& item, std::string newPath, ItemArray* outDisposedItems,
                                  bool forceReplacePrimaryChildItems)
{
    if (!primaryItem_) {
        primaryItem_ = item;
        primaryPathCache_ = std::move(newPath);
        isDirty_ = false;
        return;
    }
    ItemArray disposed;
    if (newPath < primaryPath()) {
        // The newcomer takes the lead. The set's children live under the
        // primary, so they move along unless the newcomer brings its own.
        Ref<Item> oldPrimary = std::exchange(primaryItem_, item);
        primaryPathCache_ = std::move(newPath);
        if (oldPrimary->isDirectory()) {
            ItemArray children = oldPrimary->releaseChildItems();
            if (!forceReplacePrimaryChildItems && item->childItems().empty() && !wouldContainItself(*item, children))
                item->replaceChildItems(std::move(children));
            else
                disposed = std::move(children);
        }
        appendSecondary(std::move(oldPrimary));
    } else {
        if (primaryItem_->isDirectory() && (forceReplacePrimaryChildItems || !item->childItems().empty())) {
            ItemArray children = item->releaseChildItems();
            if (wouldContainItself(*primaryItem_, children)) {
                disposed = std::move(children);
            } else {
                disposed = primaryItem_->releaseChildItems();
                primaryItem_->replaceChildItems(std::move(children));
            }
        }
        appendSecondary(item);
    }
    if (outDisposedItems)
        outDisposedItems->insert(outDisposedItems->end(), std::make_move_iterator(disposed.begin()),
                                 std::make_move_iterator(disposed.end()));
    isDirty_ = false;
}

void FileLinkTableRecord::addItem(const Ref<Item>& item, std::string_view path, ItemArray* outDisposedItems)
{
    addItem(item, std::string(path), outDisposedItems, false);
}

void FileLinkTableRecord::addItemWithPathParts(const Ref<Item>& item, std::string_view pathPart1,
                                               std::string_view pathPart2, ItemArray* outDisposedItems)
{
    addItem(item, joinPath(pathPart1, pathPart2), outDisposedItems, false);
}

void FileLinkTableRecord::addItemsFromRecord(FileLinkTableRecord& other, ItemArray* outDisposedItems)
{
    if (!other.primaryItem_)
        return;
    Ref<Item> otherPrimary = other.primaryItem_;
    std::optional<std::string> otherPath = other.releaseOwnershipOfPrimaryPathCache();
    addItem(otherPrimary, otherPath ? std::move(*otherPath) : otherPrimary->fullPath(), outDisposedItems,
            otherPrimary->isDirectory());
    ItemArray otherSecondaries = other.releaseOwnershipOfSecondaryItems();
    if (secondaryItems_.empty())
        secondaryItems_ = std::move(otherSecondaries);
    else
        secondaryItems_.insert(secondaryItems_.end(), std::make_move_iterator(otherSecondaries.begin()),
                               std::make_move_iterator(otherSecondaries.end()));
}

bool FileLinkTableRecord::removeItem(const Item* item)
{
    if (primaryItem_ && primaryItem_.get() == item) {
        ItemArray children = primaryItem_->releaseChildItems();
        dirtyChildItems_.insert(dirtyChildItems_.end(), std::make_move_iterator(children.begin()),
                                std::make_move_iterator(children.end()));
        primaryItem_ = nullptr;
        primaryPathCache_.reset();
        isDirty_ = true;
        return true;
    }
    const auto found = std::find(secondaryItems_.begin(), secondaryItems_.end(), item);
    if (found == secondaryItems_.end())
        return false;
    secondaryItems_.erase(found);
    if (secondaryItems_.empty())
        secondaryItems_ = ItemArray(); // tables hold many sets: drop the storage of an emptied array
    return true;
}

bool FileLinkTableRecord::pruneDeletedItems()
{
    bool removed = false;
    if (primaryItem_ && primaryItem_->isDeleted())
        removed = removeItem(primaryItem_.get());
    const auto deleted = std::remove_if(secondaryItems_.begin(), secondaryItems_.end(),
                                        [](const Ref<Item>& item) { return item->isDeleted(); });
    if (deleted != secondaryItems_.end()) {
        secondaryItems_.erase(deleted, secondaryItems_.end());
        removed = true;
    }
    if (secondaryItems_.empty())
        secondaryItems_ = ItemArray();
    fixDirty();
    return removed;
}

void FileLinkTableRecord::fixDirty()
{
    if (!isDirty_)
        return;
    if (!secondaryItems_.empty()) {
        size_t best = 0;
        std::string bestPath = secondaryItems_[0]->fullPath();
        for (size_t i = 1; i < secondaryItems_.size(); ++i) {
            std::string path = secondaryItems_[i]->fullPath();
            if (path < bestPath) {
                best = i;
                bestPath = std::move(path);
            }
        }
        primaryItem_ = std::move(secondaryItems_[best]);
        secondaryItems_.erase(secondaryItems_.begin() + ptrdiff_t(best));
        if (secondaryItems_.empty())
            secondaryItems_ = ItemArray();
        primaryPathCache_ = std::move(bestPath);
        // Parked children that hold the new primary itself stay parked: the
        // record keeps them (and so the primary's ancestors) alive.
        if (primaryItem_->isDirectory() && !wouldContainItself(*primaryItem_, dirtyChildItems_)) {
            primaryItem_->replaceChildItems(std::move(dirtyChildItems_));
            dirtyChildItems_ = ItemArray();
        }
    }
    isDirty_ = false;
}

} // namespace qv
