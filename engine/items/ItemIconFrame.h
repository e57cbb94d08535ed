#pragma once
// Where an item's icon sits in a row of the item list. The table, its
// separator rows, its item rows and its selection layer all place icons
// through this one function, so every icon of the list lines up.

#include <concepts>

namespace qv {

// A rectangle in row coordinates (points; y grows downwards as in the rows).
struct IconFrame {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(const IconFrame&, const IconFrame&) = default;
};

// The five metrics the item table's styles give for an icon.
template <typename Styles>
concept ItemIconFrameStyles = requires(const Styles& styles) {
    { styles.itemHorzPadding() } -> std::convertible_to<double>; // row's left edge to the icon cell
    { styles.iconCellWidth() } -> std::convertible_to<double>;   // width of the cell holding the icon
    { styles.iconWidth() } -> std::convertible_to<double>;       // side of the square icon
    { styles.iconMargin() } -> std::convertible_to<double>;      // icon's right edge to the cell's end
    { styles.rowHeight() } -> std::convertible_to<double>;
};

// The icon aligned to the right end of its cell, iconMargin before it, and
// centred vertically on whole points (halves away from zero, so a 15-point
// icon in a 20-point row sits at y = 3).
IconFrame ItemIconFrame(double itemHorzPadding, double iconCellWidth, double iconWidth, double iconMargin,
                        double rowHeight);

template <ItemIconFrameStyles Styles>
IconFrame ItemIconFrameForStyles(const Styles& styles)
{
    return ItemIconFrame(styles.itemHorzPadding(), styles.iconCellWidth(), styles.iconWidth(),
                         styles.iconMargin(), styles.rowHeight());
}

} // namespace qv
