#include "engine/items/UnreadContents.h"

#include "engine/items/DirectoryItem.h"

namespace qv {
namespace {

// `readAbove`: the restricted folders holding `item`, up to the nearest one
// that is not restricted, include one the helper's scan read.
bool unreadAtOrBelow(const Item& item, bool readAbove)
{
    if (!item.isDirectory())
        return false;
    const auto& folder = static_cast<const DirectoryItem&>(item);
    // Said of the folder itself, whatever holds it and whatever start time a
    // rescan gave it.
    if (folder.unreadReason() != UnreadReason::None)
        return true;
    bool read = readAbove;
    if (folder.isRestricted()) {
        read = readAbove || folder.scanStartTime() != 0;
        if (!read)
            return true;
    }
    for (const Ref<Item>& child : folder.childItems())
        if (child && unreadAtOrBelow(*child, read))
            return true;
    return false;
}

} // namespace

bool HasUnreadContents(const Item& item)
{
    bool readAbove = false;
    for (const DirectoryItem* above = item.parentDirectory(); above && above->isRestricted() && !readAbove;
         above = above->parentDirectory())
        readAbove = above->scanStartTime() != 0 && above->unreadReason() == UnreadReason::None;
    return unreadAtOrBelow(item, readAbove);
}

} // namespace qv
