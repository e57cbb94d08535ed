/*
 * Turns nested lists of rows into vertical offsets, given fixed heights for the head, the rows and
 * the separators. The constructors do the whole layout up front, so nextObject() merely steps
 * through stored entries and refreshes the values behind the position getters. The reverse walk is
 * built from a forward one with no head, then measured from the bottom. Rows are held as raw
 * pointers and the lists by reference, so both must outlive the walk, and a later change to the
 * lists leaves the stored offsets as they were.
 */
#include "lists/sources/STItemViewEnumerator.h"

#include <algorithm>

namespace qv {

STItemViewEnumerator::STItemViewEnumerator(const STViewLists& lists, double headHeight, double rowHeight,
                                           double separatorHeight)
    : lists_(lists)
{
    layOut(headHeight, rowHeight, separatorHeight);
}

STItemViewEnumerator::STItemViewEnumerator(const STViewLists& lists, size_t insertionListIndex, size_t insertionIndex,
                                           double headHeight, double rowHeight, double separatorHeight)
    : lists_(lists)
    , insertionListIndex_(insertionListIndex)
    , insertionIndex_(insertionIndex)
    , accountOnInsertion_(true)
{
    layOut(headHeight, rowHeight, separatorHeight);
}

// With head 10, row 20 and separator 5, lists {A, B} and {C} and a slot at index 0 of the second
// list, A gets 10, B 30, the slot 55, C 75 and the tail 95.
void STItemViewEnumerator::layOut(double headHeight, double rowHeight, double separatorHeight)
{
    // The slot's list may not exist yet: the walk covers it all the same.
    const size_t listCount = accountOnInsertion_ ? std::max(lists_.size(), insertionListIndex_ + 1) : lists_.size();
    double top = headHeight;
    bool anyBefore = false;
    bool after = false;
    size_t overall = 0;
    for (size_t l = 0; l < listCount; ++l) {
        static const std::vector<std::shared_ptr<STItemView>> none;
        const auto& list = l < lists_.size() ? lists_[l] : none;
        const bool hasSlot = accountOnInsertion_ && l == insertionListIndex_;
        const size_t slotAt = hasSlot ? std::min(insertionIndex_, list.size()) : STNotFound;
        if (list.empty() && !hasSlot)
            continue;
        if (anyBefore)
            top += separatorHeight;
        // Goes one step past the last row so that a slot at the end of the list, or in an empty
        // one, still gets its place.
        for (size_t i = 0; i <= list.size(); ++i) {
            if (i == slotAt) {
                insertionTop_ = top;
                top += rowHeight;
                after = true;
            }
            if (i == list.size())
                break;
            entries_.push_back({list[i].get(), top, after, overall++});
            top += rowHeight;
        }
        anyBefore = true;
    }
    tailTop_ = top;
}

STItemView* STItemViewEnumerator::nextObject()
{
    if (next_ >= entries_.size()) {
        currTopOffset_ = tailTop_;
        if (accountOnInsertion_)
            afterInsertionPoint_ = true;
        next_ = entries_.size() + 1;
        return nullptr;
    }
    const Entry& entry = entries_[next_++];
    currTopOffset_ = entry.top;
    afterInsertionPoint_ = entry.afterInsertionPoint;
    overallIndex_ = entry.overallIndex;
    return entry.row;
}

// Searches the live lists, not the stored entries, so ask before the row is erased.
size_t STItemViewEnumerator::overallIndexOfItem(const STItemView* row) const
{
    size_t overall = 0;
    for (const auto& list : lists_) {
        for (const auto& candidate : list) {
            if (candidate.get() == row)
                return overall;
            ++overall;
        }
    }
    return STNotFound;
}

STItemViewReverseEnumerator::STItemViewReverseEnumerator(const STViewLists& lists, double tailHeight,
                                                         double rowHeight, double separatorHeight)
{
    STItemViewEnumerator forward(lists, 0, rowHeight, separatorHeight);
    std::vector<std::pair<STItemView*, double>> tops;
    while (STItemView* row = forward.nextObject())
        tops.emplace_back(row, forward.currTopOffset());
    const double bottom = forward.currTopOffset();
    // For two rows of 20 in one list and a tail of 8, the last row gets 8 and the first 28.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        entries_.emplace_back(it->first, tailHeight + bottom - (it->second + rowHeight));
}

STItemView* STItemViewReverseEnumerator::nextObject()
{
    if (next_ >= entries_.size())
        return nullptr;
    const auto& [row, offset] = entries_[next_++];
    currBottomOffset_ = offset;
    return row;
}

} // namespace qv
