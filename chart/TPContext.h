#pragma once
// What the chart's animations (the segment animations, the navigation and
// manipulation chains) and the pulsation view may use of the chart view. The
// view implements it; the animations hold it without owning it.

#include <cstdint>
#include <vector>

#include <QPointF>

#include "chart/TPRing.h"
#include "chart/TPSegment.h"
#include "chart/TPSpan.h"

namespace qv {

class ColorSchemeProtocol;
class DirectoryItem;
class Item;
class TPSizeLabel;

class TPContext {
public:
    virtual void replaceRings(std::vector<TPRingRef> rings) = 0;
    virtual void recalculateAllSegments() = 0;
    virtual TPSegmentRef segmentFromItem(const Item* item) const = 0;
    virtual void rebuild() = 0;
    virtual void rebuildSegmentsForDirectory(DirectoryItem* directory, uint64_t ringIndex, DirectoryItem* baseDirectory) = 0;
    virtual void removeZoomAnimationForSegment(const TPSegment* segment) = 0;
    virtual void invalidateView() = 0;
    virtual void refreshView() = 0;
    // The chart's centre in the view's coordinates (y down).
    virtual QPointF calculateCenterPoint() const = 0;
    virtual void drillDownNavigationAnimationDidFadeOut() = 0;
    virtual void navigationAnimationDidComplete() = 0;
    virtual void blockUserInput() = 0;
    virtual void unblockUserInput() = 0;
    virtual DirectoryItem* currentDirectory() const = 0;
    virtual const std::vector<TPRingRef>& rings() const = 0;
    virtual const std::vector<TPSegmentRef>& segments() const = 0;
    virtual TPSpan displaySpan() const = 0;
    virtual void setDisplaySpan(TPSpan span) = 0;
    virtual TPSizeLabel& sizeLabel() = 0;
    virtual uint16_t sizeMathBase() const = 0;
    virtual double minVisualizableRelativeSize() const = 0;
    virtual ColorSchemeProtocol* colorScheme() const = 0;
    // A navigation's target laid out ahead, a slice per frame (TPLayout's
    // child totals): started, stepped, dropped.
    virtual void prepareLayoutOfDirectory(DirectoryItem* directory) = 0;
    virtual void continuePreparingLayout() = 0;
    virtual void dropPreparedLayout() = 0;

protected:
    ~TPContext() = default;
};

} // namespace qv
