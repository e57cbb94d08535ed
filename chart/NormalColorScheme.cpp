#include "chart/NormalColorScheme.h"

#include <cmath>
#include <vector>

#include "engine/items/DirectoryItem.h"
#include "engine/items/SpecialItem.h"
#include "sources/Source.h"
#include "uikit/styles/ColorFromRGBA.h"

namespace qv {

namespace {

// The special items of the source that owns the tree under `topmost`
// (free, available, hidden, purgeable, reserved, unknown space, snapshots);
// none for a tree without a source or a source without them (a folder).
const SpecialItemMap* sourceSpecialItems(const DirectoryItem& topmost)
{
    const auto* source = dynamic_cast<const Source*>(topmost.parentSource());
    return source ? source->specialItems() : nullptr;
}

SpecialItem* specialItemOfType(const SpecialItemMap* items, SpecialType type)
{
    if (!items)
        return nullptr;
    const auto it = items->find(type);
    if (it == items->end() || !it->second || !it->second->isSpecial())
        return nullptr;
    return static_cast<SpecialItem*>(it->second.get());
}

constexpr std::size_t PrefetchDistance = 8;
// Items coloured between two looks at the cancel flag: a stop waits well
// under a millisecond.
constexpr uint32_t CancelCheckInterval = 4096;

} // namespace

RGBA RGBAFromHSB(double hue, double saturation, double brightness)
{
    double red, green, blue;
    if (saturation == 0.0) {
        red = green = blue = brightness;
    } else {
        const double h6 = (hue - std::floor(hue)) * 6.0;
        const int sector = int(h6);
        const double f = h6 - std::floor(h6);
        const double p = brightness * (1.0 - saturation);
        const double q = brightness * (1.0 - saturation * f);
        const double t = brightness * (1.0 - saturation * (1.0 - f));
        switch (sector) {
        case 0: red = brightness, green = t, blue = p; break;
        case 1: red = q, green = brightness, blue = p; break;
        case 2: red = p, green = brightness, blue = t; break;
        case 3: red = p, green = q, blue = brightness; break;
        case 4: red = t, green = p, blue = brightness; break;
        default: red = brightness, green = p, blue = q; break;
        }
    }
    return RGBAFromComponents(red, green, blue, 1.0);
}

void NormalColorScheme::cacheColorsRecursivelyFromDirectory(DirectoryItem* directory)
{
    DirectoryItem* topmost = directory ? directory->topmostDirectory() : nullptr;
    colorTree(directory, topmost ? sourceSpecialItems(*topmost) : nullptr, nullptr);
}

bool NormalColorScheme::colorTree(DirectoryItem* directory, const SpecialItemMap* specialItems,
                                  const std::atomic<bool>* cancelled) const
{
    DirectoryItem* topmost = directory ? directory->topmostDirectory() : nullptr;
    if (!topmost)
        return true;

    // The hue mapping leaves out the free space, which leads the topmost
    // directory's children: the rest of the turn spans the whole hue circle.
    double start = 0.0, span = 1.0;
    if (const SpecialItem* freeSpace = specialItemOfType(specialItems, SpecialType::FreeSpace)) {
        const uint64_t total = topmost->fixedOriginalSizeInBytes();
        const uint64_t free = freeSpace->sizeInBytes();
        if (total == 0 || total <= free) {
            span = -1.0;
        } else {
            start = -double(free) / double(total);
            span = double(total) / double(total - free);
        }
    }

    const RGBA fileColor = defaultFileColor_;
    // Depth first, without recursion: trees from the helper or a cloud may be
    // deeper than a thread's stack allows. Each level keeps its own running
    // position; a directory's children start where the directory starts.
    struct Level {
        const DirectoryItem* directory;
        size_t next;
        double position;
        double saturation;
    };
    std::vector<Level> stack;
    stack.push_back({topmost, 0, 0.0, 0.75});
    uint32_t untilCheck = CancelCheckInterval;
    while (!stack.empty()) {
        if (cancelled && --untilCheck == 0) {
            if (cancelled->load(std::memory_order_relaxed))
                return false;
            untilCheck = CancelCheckInterval;
        }
        Level& level = stack.back();
        const auto children = level.directory->childItems();
        if (level.next == children.size()) {
            stack.pop_back();
            continue;
        }
        if (level.next + PrefetchDistance < children.size()) {
            const Item* ahead = children[level.next + PrefetchDistance].get();
            __builtin_prefetch(ahead);
            __builtin_prefetch(reinterpret_cast<const char*>(ahead) + sizeof(Item));
        }
        Item* child = children[level.next++].get();
        const double share = child->sizeRelativeToDirectory(topmost, true);
        const double position = level.position;
        level.position += share;
        if (child->isDirectory()) {
            auto* childDirectory = static_cast<DirectoryItem*>(child);
            // A special item never passes through a hue: views drawing while
            // the walk runs would show it in another colour for a moment.
            RGBA color;
            if (!(child->isSpecial() && fixedSpecialColor(child->specialType(), &color))) {
                const double hue = span < 0.0 ? 1.0 : span * (position + share * 0.5 + start);
                color = RGBAFromHSB(hue, level.saturation, 1.0);
            }
            childDirectory->setRawColor(color);
            childDirectory->setRawPackageColor(fileColor);
            if (!childDirectory->childItems().empty()) {
                const double saturation = (level.saturation - 0.5) * 0.5 + 0.5;
                stack.push_back({childDirectory, 0, position, saturation}); // invalidates `level`
            }
        } else {
            child->setColor(fileColor);
        }
    }

    // The source's special items outside the tree (available space) too.
    if (specialItems)
        for (const auto& [type, item] : *specialItems) {
            RGBA color;
            if (item && item->isSpecial() && fixedSpecialColor(type, &color))
                static_cast<SpecialItem*>(item.get())->setRawColor(color);
        }
    return true;
}

bool NormalColorScheme::fixedSpecialColor(SpecialType type, RGBA* color) const
{
    switch (type) {
    case SpecialType::FreeSpace:
    case SpecialType::AvailableSpace: *color = defaultFreeSpaceColor_; return true;
    case SpecialType::HiddenSpace: *color = defaultHiddenSpaceColor_; return true;
    case SpecialType::PurgeableSpace: *color = defaultPurgeableSpaceColor_; return true;
    case SpecialType::ReservedSpace: *color = defaultReservedSpaceColor_; return true;
    case SpecialType::UnknownSpace: *color = defaultUnknownSpaceColor_; return true;
    case SpecialType::Snapshots: *color = defaultSnapshotsColor_; return true;
    default: return false;
    }
}

void NormalColorScheme::cacheColorForSmallerItemsGroup(SpecialItem* group)
{
    if (!group)
        return;
    const RGBA color{(defaultFileColor_.value & 0x00FFFFFFu)
                     | uint32_t(componentFromFraction(defaultSmallerItemsAlpha_)) << 24};
    group->setRawColor(color);
    group->setRawPackageColor(color);
}

void NormalColorScheme::cacheColorForFreeSpace(SpecialItem* item)
{
    if (item)
        item->setRawColor(defaultFreeSpaceColor_);
}

QColor NormalColorScheme::specialTextColor() const
{
    return ColorFromRGBA(defaultSpecialTextColor_);
}

} // namespace qv
