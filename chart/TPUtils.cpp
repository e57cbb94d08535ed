#include "chart/TPUtils.h"

#include "platform/core/Assert.h"

namespace qv {

double TPUtils::originPositionFromItem(const Item* item, double position, const DirectoryItem* directory,
                                       bool useOriginalSize)
{
    const bool isDescendant = item && item != directory && item->isDescendentOf(directory);
    QV_ASSERT(isDescendant, "Source item should be descendent of target dir");
    if (!isDescendant)
        return position;
    for (const Item* current = item;;) {
        const DirectoryItem* parent = current->parentDirectory();
        for (const Ref<Item>& sibling : parent->childItems()) {
            if (sibling.get() == current)
                break;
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
