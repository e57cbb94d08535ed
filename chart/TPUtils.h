#pragma once
// Position arithmetic over the item tree that the chart's animations share.

#include "engine/items/DirectoryItem.h"

namespace qv {

class TPUtils {
public:
    // Where `directory`'s turn starts when `item`, a descendant of it, starts
    // at `sourceOriginPosition`: walking up, the shares of the earlier
    // siblings at every level are subtracted (collected siblings only when
    // original sizes are used). An item that is not a descendant is a
    // programming error and gives the position unchanged.
    static double originPositionFromItem(const Item* item, double sourceOriginPosition,
                                         const DirectoryItem* directory, bool useOriginalSize);

    // The first item after `item` in the order of the chart, looking at its
    // following siblings and then at the following siblings of each ancestor
    // up to `directory`, whose current share of `directory` is at least
    // `minRelativeSize` (collected items skipped unless included). nullptr
    // when there is none or `item` has no parent.
    static Item* nextVisibleItemThroughLevelsFromItem(const Item* item, const DirectoryItem* directory,
                                                     bool includingCollected, double minRelativeSize);
};

} // namespace qv
