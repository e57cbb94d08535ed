#pragma once
// The ring layout of the chart and its flat, ordered segment list: the part of
// TreePieView that turns the current directory into segments. The view owns
// one TPLayout, forwards its layout operations to it and hears back through
// TPLayoutHost (selection, callouts, redraws), and the animation chains reach
// it through the view.
//
// Rings: 16 at the fixed table's geometry (`minRings`, see TPRing.h), and the
// same 16 scaled to the view's diameter (`rings`), which segments refer to.
//
// Segments, in order: depth first, pre-order. A directory's segment, then for
// each visible child in child order the child's segment and its whole
// subtree, and last the directory's smaller-items-group segment, if any. Ring
// 0 (the current directory) is always first; the free-space fill, when
// present, is last.
//
// Visibility: an item gets a segment unless it is hidden or its share of the
// base directory is below `minVisualizableRelativeSize` (default 1/240); the
// ancestors of an item being removed stay visible while it shrinks. Collected
// and hidden children take no room; children too small to show are folded
// into one smaller-items group placed after the visible children. Packages
// show no children unless they are the current directory (ring 0). Nothing is
// placed beyond the last ring.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "chart/TPChildTotals.h"
#include "chart/TPRing.h"
#include "chart/TPSegment.h"
#include "chart/TPSpan.h"
#include "engine/items/ItemTypes.h"

namespace qv {

class ColorSchemeProtocol;
class DirectoryItem;
class Item;
class TPFactorySegmentFromItemVisitor;

// What the layout tells (and asks of) the view that owns it. Every call has a
// do-nothing default.
class TPLayoutHost {
public:
    virtual ~TPLayoutHost() = default;
    // The segment list is about to be emptied: drop the selection.
    virtual void layoutWillRebuildSegments() {}
    // A new segment list was built: rebuild the callouts.
    virtual void layoutDidRebuildSegments() {}
    // Segments got new display spans and paths: recalculate the callouts.
    virtual void layoutDidRecalculateSegments() {}
    // The rings are about to be rescaled: stop the selected segment's pulsation.
    virtual void layoutWillRescale() {}
    // The layout changed and must be drawn again.
    virtual void layoutNeedsDisplay() {}
    // The selected segment; segmentFromItem prefers it when it shows the item.
    virtual TPSegmentRef selectedSegment() const { return nullptr; }
    // The item a running removal shrinks away, if any.
    virtual Item* removedItem() const { return nullptr; }
};

inline constexpr std::size_t TPNotFound = std::numeric_limits<std::size_t>::max();

class TPLayout {
public:
    static constexpr double defaultMinVisualizableRelativeSize = 1.0 / 240.0;

    // Builds the rings at the table's geometry; the first diameter given
    // afterwards is always applied.
    TPLayout();
    ~TPLayout();
    TPLayout(const TPLayout&) = delete;
    TPLayout& operator=(const TPLayout&) = delete;

    // Weak: the host must outlive the layout or clear itself first.
    void setHost(TPLayoutHost* host) { host_ = host; }
    // Colours the groups and the free-space fill the layout makes; may be null.
    void setColorScheme(ColorSchemeProtocol* scheme) { colorScheme_ = scheme; }
    ColorSchemeProtocol* colorScheme() const { return colorScheme_; }

    // ----- Rings
    // Builds both ring lists from the table (made on the first call; later
    // calls reset only the unscaled rings), then sets the scale factor to 0.
    void rebuildRings();
    double scaleFactor() const { return scaleFactor_; }
    // 2 x 260 x scale factor.
    double scaledDiameter() const;
    // Scale = diameter x 0.5 / 260. A change below 1e-6 does nothing; else
    // every ring (gaps included) is rescaled, segments recalculated and the
    // host asked to redraw.
    void setScaledDiameter(double diameter);
    const std::vector<TPRingRef>& rings() const { return rings_; }
    const std::vector<TPRingRef>& minRings() const { return minRings_; }
    // Substitutes ring geometry (animation chains).
    void replaceRings(std::vector<TPRingRef> rings);

    // ----- Display span (rotation and zoom of the whole chart)
    TPSpan displaySpan() const { return displaySpan_; }
    void setDisplaySpan(TPSpan span) { displaySpan_ = span; }
    double displaySpanPosition() const { return displaySpan_.position; }
    void setDisplaySpanPosition(double position) { displaySpan_.position = position; }
    double minVisualizableRelativeSize() const { return minVisualizableRelativeSize_; }
    void setMinVisualizableRelativeSize(double size) { minVisualizableRelativeSize_ = size; }

    // ----- Segments
    // The segments of `currentDirectory` in ring 0, all recalculated. (The
    // view then rebuilds its size label and redraws.)
    void rebuild(DirectoryItem* currentDirectory);
    // The segment list of `directory` placed in ring `ringIndex` over the full
    // turn, shares measured against `baseDirectory`; colours the groups and
    // tells the host to rebuild the callouts. Segments are not calculated.
    void rebuildSegmentsForDirectory(DirectoryItem* directory, uint64_t ringIndex, DirectoryItem* baseDirectory);

    // Replaces the segment of `item` with the segments of its subtree, placed
    // in front of it in the list, and recalculates them (a package opened in
    // place). Answers where the new segments are, nullopt when the item has no
    // segment; `count` is 0 when the item got none this time (the old segment
    // then stays). The caller fades the new subtree in or redraws, and
    // rebuilds the callouts last.
    struct ItemSegments {
        std::size_t index = 0;
        std::size_t count = 0;
    };
    std::optional<ItemSegments> rebuildItemSegments(Item* item, DirectoryItem* currentDirectory);

    // Display span of each segment = its span mapped through the chart's
    // display span; paths rebuilt; then the host recalculates the callouts.
    void recalculateSegmentsInRange(std::size_t location, std::size_t length);
    void recalculateAllSegments();

    const std::vector<TPSegmentRef>& segments() const { return segments_; }
    const std::vector<TPSegmentRef>& smallerItemsGroupSegments() const { return smallerItemsGroupSegments_; }

    // ----- Preparing a layout
    // A navigation lays out a folder it knows in advance; the sizes of that
    // folder's children are summed a slice per frame meanwhile (see
    // TPChildTotals), and a layout of it then skips the walk over the
    // children after the size bound. `rebuild` and `rebuildItemSegments`,
    // through which the chart answers changes of the tree, drop the sums
    // first; sums no longer matching their folder are not used.
    void prepareChildTotals(DirectoryItem* directory) { childTotals_.start(directory); }
    // Answers whether the sums are complete.
    bool continuePreparingChildTotals(std::size_t budget) { return childTotals_.step(budget); }
    void dropPreparedChildTotals() { childTotals_.clear(); }
    // Children summed per frame: about 2 ms of a folder of scattered files.
    static constexpr std::size_t childTotalsSliceSize = std::size_t(1) << 17;

    // The segment of `item`, else a fallback: the selected segment when it
    // shows the item; for a group item, its group segment; when asked to look
    // into smaller groups, the group segment that holds the item. The index is
    // TPNotFound without an answer.
    TPSegmentRef segmentFromItem(const Item* item, bool lookIntoSmallerGroups, std::size_t* outSegmentIndex) const;
    TPSegmentRef segmentFromItem(const Item* item) const { return segmentFromItem(item, false, nullptr); }
    // The group segment whose item is `group` itself.
    TPSegmentRef smallerItemsGroupSegmentFromItem(const Item* group) const;
    // The first group segment whose group folds children of `directory`.
    TPSegmentRef smallerItemsGroupSegmentFromParentDirectory(const DirectoryItem* directory) const;

private:
    struct BuildContext;

    bool placeItem(BuildContext& context, Item* item, uint64_t ringIndex, TPSpan span);
    bool isVisible(const BuildContext& context, const Item* item) const;
    // The child of `directory` that a running removal keeps visible, if any:
    // the one holding the item being removed, deeper than a child.
    static const Item* childKeptByRemoval(const BuildContext& context, const DirectoryItem* directory);
    struct LeftOvers;
    void addChildrenAfterBound(LeftOvers& leftOvers, const DirectoryItem* directory, std::size_t from,
                               double spanSize) const;
    void addSegment(BuildContext& context, TPSegmentRef segment);
    void colorGroupSegments();
    std::size_t indexOfSegment(const TPSegment* segment) const;
    TPSegmentRef smallerItemsGroupSegmentHolding(const Item* item) const;

    TPLayoutHost* host_ = nullptr;
    ColorSchemeProtocol* colorScheme_ = nullptr;
    std::vector<TPRingRef> minRings_;
    std::vector<TPRingRef> rings_;
    double scaleFactor_ = 1.0;
    TPSpan displaySpan_{0.0, 1.0};
    double minVisualizableRelativeSize_ = defaultMinVisualizableRelativeSize;
    std::vector<TPSegmentRef> segments_;
    std::vector<TPSegmentRef> smallerItemsGroupSegments_;
    TPChildTotals childTotals_;
};

} // namespace qv
