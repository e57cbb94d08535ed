#include "uikit/skin/ButtonImageSliceTable.h"

namespace qv {

namespace {

SliceRangeTable makeTable()
{
    // Five ranges: left cap, middle, joint drawn where a later segment starts,
    // a spare stretch, right cap (84 points in all).
    const std::vector<SliceRange> square{{0, 5}, {5, 61}, {66, 1}, {67, 12}, {79, 5}};
    const std::vector<SliceRange> round{{0, 10}, {10, 55}, {65, 1}, {66, 8}, {74, 10}};
    SliceRangeTable table;
    for (const char* colour : {"White", "Lilac", "Blue", "Red", "Gray", "Yellow", "Green"}) {
        for (const char* state : {"Neutral", "Pressed"}) {
            table[QStringLiteral("QVButton%1Square%2").arg(colour, state)] = square;
            table[QStringLiteral("QVButton%1Round%2").arg(colour, state)] = round;
        }
    }
    // The path bar: its segments are re-sliced by the report page's skin.
    const std::vector<SliceRange> path{{0, 14}, {14, 76}, {90, 14}, {104, 6}, {110, 8}};
    const std::vector<SliceRange> pathBlue{{0, 8}, {8, 113}, {121, 14}};
    table[QStringLiteral("NBPathNeutral")] = path;
    table[QStringLiteral("NBPathPressed")] = path;
    table[QStringLiteral("NBPathBlueNeutral")] = pathBlue;
    table[QStringLiteral("NBPathBluePressed")] = pathBlue;
    return table;
}

} // namespace

const SliceRangeTable& buttonImageSliceTable()
{
    static const SliceRangeTable table = makeTable();
    return table;
}

} // namespace qv
