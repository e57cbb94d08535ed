#pragma once
// What the chart and the item views ask of a colour scheme: colour a whole
// scanned tree (again after each change), and colour the pseudo items the
// chart makes while it lays out (smaller-items groups, the free-space fill). Colours are cached in the
// items as packed colours.

#include <QColor>

namespace qv {

class DirectoryItem;
class SpecialItem;

class ColorSchemeProtocol {
public:
    virtual ~ColorSchemeProtocol() = default;
    // Colours the whole tree that contains `directory`.
    virtual void cacheColorsRecursivelyFromDirectory(DirectoryItem* directory) = 0;
    // Colours one smaller-items group item.
    virtual void cacheColorForSmallerItemsGroup(SpecialItem* group) = 0;
    // Colours one free-space item.
    virtual void cacheColorForFreeSpace(SpecialItem* item) = 0;
    // The colour of the names of special items.
    virtual QColor specialTextColor() const = 0;
};

} // namespace qv
