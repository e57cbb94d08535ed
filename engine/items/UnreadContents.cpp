#include "engine/items/UnreadContents.h"

#include "engine/items/DirectoryItem.h"

#include <utility>
#include <vector>

namespace qv {
namespace {

// `readAbove`: the restricted folders holding `item`, up to the nearest one
// that is not restricted, include one the helper's scan read. A loop, not a
// recursion: a chain of folders may be as deep as the file system lets it be.
bool unreadAtOrBelow(const Item& item, bool readAbove)
{
    std::vector<std::pair<const DirectoryItem*, bool>> pending;
    if (item.isDirectory())
        pending.emplace_back(static_cast<const DirectoryItem*>(&item), readAbove);
    while (!pending.empty()) {
        const auto [folder, above] = pending.back();
        pending.pop_back();
        // Said of the folder itself, whatever holds it and whatever start
        // time a rescan gave it.
        if (folder->unreadReason() != UnreadReason::None)
            return true;
        const bool read = above || (folder->isRestricted() && folder->scanStartTime() != 0);
        if (folder->isRestricted() && !read)
            return true;
        for (const Ref<Item>& child : folder->childItems())
            if (child && child->isDirectory())
                pending.emplace_back(static_cast<const DirectoryItem*>(child.get()), read);
    }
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
