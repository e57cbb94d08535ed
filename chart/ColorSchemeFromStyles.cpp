/*
 * Copies the styles' fixed colours into a scheme but recolours no items itself, so a tree coloured
 * earlier needs another colouring pass to pick them up.
 */
#include "chart/ColorSchemeFromStyles.h"

#include "chart/NormalColorScheme.h"
#include "uikit/styles/ReportPageStyles.h"

namespace qv {

void FillColorSchemeFromStyles(NormalColorScheme& scheme, const ReportPageStyles& styles)
{
    // Available space is drawn in this colour too.
    scheme.setDefaultFreeSpaceColor(styles.freeSpaceSegmentFillColor());
    scheme.setDefaultHiddenSpaceColor(styles.hiddenSpaceSegmentFillColor());
    scheme.setDefaultPurgeableSpaceColor(styles.purgeableSpaceSegmentFillColor());
    scheme.setDefaultReservedSpaceColor(styles.reservedSpaceSegmentFillColor());
    scheme.setDefaultUnknownSpaceColor(styles.unknownSpaceSegmentFillColor());
    scheme.setDefaultSnapshotsColor(styles.snapshotsSegmentFillColor());
    scheme.setDefaultFileColor(styles.fileSegmentFillColor());
    scheme.setDefaultSpecialTextColor(styles.specialTextColor());
    // Smaller-items groups take the file colour's red, green and blue, with this alpha in place of
    // its own.
    scheme.setDefaultSmallerItemsAlpha(styles.smallerItemsSegmentFillAlpha());
}

} // namespace qv
