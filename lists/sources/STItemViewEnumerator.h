#pragma once
// Walks the rows of the source table's lists and tells where each belongs:
// top-down, optionally with an empty slot where a row is about to be
// inserted, and bottom-up. Separators lie above the first row of every
// non-empty list that follows another non-empty list.

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace qv {

class STItemView;
using STViewLists = std::vector<std::vector<std::shared_ptr<STItemView>>>;

constexpr size_t STNotFound = std::numeric_limits<size_t>::max();

class STItemViewEnumerator {
public:
    STItemViewEnumerator(const STViewLists& lists, double headHeight, double rowHeight, double separatorHeight);
    STItemViewEnumerator(const STViewLists& lists, size_t insertionListIndex, size_t insertionIndex, double headHeight,
                         double rowHeight, double separatorHeight);

    // Null after the last row; currTopOffset() then is the bottom of all rows
    // including a slot at the end: the place of the tail marker.
    STItemView* nextObject();
    size_t overallIndexOfItem(const STItemView* row) const;

    bool afterInsertionPoint() const { return afterInsertionPoint_; }
    double currTopOffset() const { return currTopOffset_; }
    size_t overallIndex() const { return overallIndex_; }
    // The top of the insertion slot.
    double insertionTop() const { return insertionTop_; }

private:
    struct Entry {
        STItemView* row;
        double top;
        bool afterInsertionPoint;
        size_t overallIndex;
    };
    void layOut(double headHeight, double rowHeight, double separatorHeight);

    const STViewLists& lists_;
    size_t insertionListIndex_ = STNotFound;
    size_t insertionIndex_ = STNotFound;
    bool accountOnInsertion_ = false;
    std::vector<Entry> entries_;
    double tailTop_ = 0;
    double insertionTop_ = 0;
    size_t next_ = 0;
    size_t overallIndex_ = STNotFound;
    bool afterInsertionPoint_ = false;
    double currTopOffset_ = 0;
};

class STItemViewReverseEnumerator {
public:
    STItemViewReverseEnumerator(const STViewLists& lists, double tailHeight, double rowHeight, double separatorHeight);

    STItemView* nextObject();
    // From the returned row's bottom edge to the bottom of the rows plus the tail.
    double currBottomOffset() const { return currBottomOffset_; }

private:
    std::vector<std::pair<STItemView*, double>> entries_;
    size_t next_ = 0;
    double currBottomOffset_ = 0;
};

} // namespace qv
