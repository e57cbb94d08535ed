#include "chart/TPUtils.h"

#include "engine/items/SiblingSizeBound.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

constexpr std::size_t prefetchDistance = 16;

} // namespace

double TPUtils::originPositionFromItem(const Item* item, double position, const DirectoryItem* directory,
                                       bool useOriginalSize)
{
    const bool isDescendant = item && item != directory && item->isDescendentOf(directory);
    QV_ASSERT(isDescendant, "Source item should be descendent of target dir");
    if (!isDescendant)
        return position;
    for (const Item* current = item;;) {
        const DirectoryItem* parent = current->parentDirectory();
        // An item far down a folder of a million files has most of them
        // before it, scattered in memory: ask for the next ones early.
        const auto siblings = parent->childItems();
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            const Item* sibling = siblings[i].get();
            if (sibling == current)
                break;
            if (i + prefetchDistance < siblings.size())
                __builtin_prefetch(siblings[i + prefetchDistance].get());
            if (sibling->isCollected() && !useOriginalSize)
                continue;
            position -= sibling->sizeRelativeToDirectory(directory, useOriginalSize);
        }
        if (parent == directory)
            return position;
        current = parent;
    }
}

Item* TPUtils::nextVisibleItemThroughLevelsFromItem(const Item* item, const DirectoryItem* directory,
                                                    bool includingCollected, double minRelativeSize)
{
    for (const Item* current = item; current;) {
        const DirectoryItem* parent = current->parentDirectory();
        if (!parent)
            return nullptr;
        const auto siblings = parent->childItems();
        bool after = false;
        for (const Ref<Item>& sibling : siblings) {
            if (after) {
                // A folder of a million files would be walked to its end
                // for nothing once its siblings are all too small.
                if (LaterSiblingsBelowShare(*sibling, directory, minRelativeSize))
                    break;
                if ((includingCollected || !sibling->isCollected())
                    && sibling->sizeRelativeToDirectory(directory, false) >= minRelativeSize)
                    return sibling.get();
            } else if (sibling.get() == current) {
                after = true;
            }
        }
        if (parent == directory)
            return nullptr;
        current = parent;
    }
    return nullptr;
}

} // namespace qv
