#pragma once
// Whether the size a scan counted for an item is all it holds: a restricted
// folder at or below it that no administrator scan read (the user's scan
// could not, and no helper took over its tree) counts nothing of its
// contents. A folder the helper's scan read keeps its restricted mark, and so
// does everything below it; it carries the start time of that scan (its
// identity record), which tells it apart. A folder a scan marked unread
// (DirectoryItem::unreadReason) is unread whatever else it carries: a rescan
// gives the folder it starts from a start time whether it could read it or
// not.

namespace qv {

class Item;

// A restricted folder at or below `item` was never read.
bool HasUnreadContents(const Item& item);

} // namespace qv
