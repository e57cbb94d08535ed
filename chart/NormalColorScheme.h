#pragma once
// The colour scheme of the chart and the item list. Directories are coloured
// by their angular place in the whole tree: the hue runs once around the
// colour wheel over the used space (the free space, which leads the topmost
// directory's children, is left out of the mapping), and saturation falls
// with depth (0.75 for the topmost directory's children, then 0.625, 0.5625,
// ... towards 0.5), so that a directory and its descendants share a hue
// family. Files, closed packages, special items, free space and smaller-items
// groups get the fixed colours below.
//
// The scheme has no defaults of its own: the report page sets every field
// from its styles once and hands a copy to the sources, which colour their
// trees on a worker whenever a tree changes (sources/SourceTreeColoring.h).

#include <atomic>
#include <cstdint>

#include "chart/ColorSchemeProtocol.h"
#include "engine/items/ItemPathStack.h"
#include "platform/core/Color.h"

namespace qv {

class Item;

// The standard HSB (HSV) to RGB conversion into a packed colour with alpha
// 255; each component in [0, 1] (the hue wraps: 1.0 is red like 0.0).
RGBA RGBAFromHSB(double hue, double saturation, double brightness);

class NormalColorScheme final : public ColorSchemeProtocol {
public:
    // Colours the whole tree of `directory`'s topmost directory (nothing
    // without one). The source's special items always get their fixed
    // colours, in the tree or not: an item keeps its colour for as long as
    // it is there, whatever its size.
    void cacheColorsRecursivelyFromDirectory(DirectoryItem* directory) override;
    // The same, for a worker thread, with the source's special items (none:
    // null) handed in: reads only the tree, those items and the scheme's
    // fields, and gives up (answering false) soon after `cancelled` turns true.
    bool colorTree(DirectoryItem* directory, const SpecialItemMap* specialItems,
                   const std::atomic<bool>* cancelled) const;
    // Raw and package colour: the file colour with the smaller-items alpha.
    void cacheColorForSmallerItemsGroup(SpecialItem* group) override;
    // Raw colour: the free-space colour.
    void cacheColorForFreeSpace(SpecialItem* item) override;
    QColor specialTextColor() const override;

    RGBA defaultFreeSpaceColor() const { return defaultFreeSpaceColor_; }
    void setDefaultFreeSpaceColor(RGBA color) { defaultFreeSpaceColor_ = color; }
    RGBA defaultHiddenSpaceColor() const { return defaultHiddenSpaceColor_; }
    void setDefaultHiddenSpaceColor(RGBA color) { defaultHiddenSpaceColor_ = color; }
    RGBA defaultPurgeableSpaceColor() const { return defaultPurgeableSpaceColor_; }
    void setDefaultPurgeableSpaceColor(RGBA color) { defaultPurgeableSpaceColor_ = color; }
    // Reserved space (other users' space in a cloud tree).
    RGBA defaultReservedSpaceColor() const { return defaultReservedSpaceColor_; }
    void setDefaultReservedSpaceColor(RGBA color) { defaultReservedSpaceColor_ = color; }
    RGBA defaultUnknownSpaceColor() const { return defaultUnknownSpaceColor_; }
    void setDefaultUnknownSpaceColor(RGBA color) { defaultUnknownSpaceColor_ = color; }
    RGBA defaultSnapshotsColor() const { return defaultSnapshotsColor_; }
    void setDefaultSnapshotsColor(RGBA color) { defaultSnapshotsColor_ = color; }
    // Files, and packages shown closed.
    RGBA defaultFileColor() const { return defaultFileColor_; }
    void setDefaultFileColor(RGBA color) { defaultFileColor_ = color; }
    RGBA defaultSpecialTextColor() const { return defaultSpecialTextColor_; }
    void setDefaultSpecialTextColor(RGBA color) { defaultSpecialTextColor_ = color; }
    // The alpha (0 to 1) of smaller-items groups.
    double defaultSmallerItemsAlpha() const { return defaultSmallerItemsAlpha_; }
    void setDefaultSmallerItemsAlpha(double alpha) { defaultSmallerItemsAlpha_ = alpha; }

private:
    // The fixed colour of a special item of `type`; false for a type that
    // has none (the group of smaller items is coloured where it is made).
    bool fixedSpecialColor(SpecialType type, RGBA* color) const;

    RGBA defaultFreeSpaceColor_;
    RGBA defaultHiddenSpaceColor_;
    RGBA defaultPurgeableSpaceColor_;
    RGBA defaultReservedSpaceColor_;
    RGBA defaultUnknownSpaceColor_;
    RGBA defaultSnapshotsColor_;
    RGBA defaultFileColor_;
    RGBA defaultSpecialTextColor_;
    double defaultSmallerItemsAlpha_ = 0.0;
};

} // namespace qv
