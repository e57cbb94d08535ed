#pragma once
// Where a walk over a folder's children may stop looking at sizes: children
// come by original size, largest first (special items lead), and an item's
// current size never exceeds its original one, so an ordinary child's
// original size bounds the current size of every ordinary sibling after it.

namespace qv {

class DirectoryItem;
class Item;

// Whether `child` and every ordinary sibling after it have a current size below
// `minShare` of `base`'s current size. No when shares are not bytes over
// bytes (sizes inside a fixed size, a base of zero bytes weighed in links)
// or `child` is special: no bound holds there.
bool LaterSiblingsBelowShare(const Item& child, const DirectoryItem* base, double minShare);

} // namespace qv
