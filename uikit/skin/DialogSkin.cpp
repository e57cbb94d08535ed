/*
 * Holds the skin's global values and fills them all in one call. Until DialogSkinInitialize has
 * run, the images and texts are null and the numbers are zero, so it must run before a reader uses
 * them. Nothing here guards against use from several threads.
 */
#include "uikit/skin/DialogSkin.h"

#include "uikit/skin/SkinHelpers.h"
#include "uikit/render/Image.h"
#include "uikit/skin/SkinImages.h"

#include <QIcon>

#include <cmath>
#include <numbers>

namespace qv {

ImageRef SkinCrashReportIcon;
ImageRef SkinDiskIcon;
ImageRef SkinFolderIcon;
ImageRef SkinGeneralPreferencesIcon;
ImageRef SkinFullDiskAccessIcon;
QSizeF SkinMainWindowMinSize;
std::shared_ptr<const TextStyles> SkinSizeLabelText;
double SkinChartOuterRadius = 0;
QColor SkinCalloutColor;
std::shared_ptr<const TextStyles> SkinCalloutText;
double SkinCalloutAngleSin = 0;
double SkinCalloutAngleCos = 0;

void DialogSkinInitialize(double chartOuterRadius)
{
    SkinCrashReportIcon = Image::named("CrashReportIcon");
    SkinDiskIcon = Image::named("DADisk");
    SkinFolderIcon = Image::named("DAFolder");
    SkinGeneralPreferencesIcon = ThemeImageNamed("preferences-system", "PreferencesGeneral");
    SkinFullDiskAccessIcon = Image::named("PreferencesLockOpen");
    SkinMainWindowMinSize = QSizeF(800, 600);

    auto sizeLabel = std::make_shared<TextStyles>();
    setText(*sizeLabel, skinFont(18, FontWeight::Light), ColorWithHex(0xFFFFFF));
    sizeLabel->setParagraphAlignment(TextStyles::AlignmentCenter);
    // Published once it is filled in; from here on readers see it through a pointer to const.
    SkinSizeLabelText = sizeLabel;

    SkinChartOuterRadius = chartOuterRadius;
    SkinCalloutColor = ColorWithHex(0xF5F5F5);
    auto callout = std::make_shared<TextStyles>();
    setText(*callout, skinFont(12), ColorWithHex(0xF5F5F5));
    SkinCalloutText = callout;
    // 15 degrees. The sine (about 0.259) and the cosine (about 0.966) are worked out once here, so
    // readers can place the slanted line without trigonometry.
    const double angle = std::numbers::pi / 12;
    SkinCalloutAngleSin = std::sin(angle);
    SkinCalloutAngleCos = std::cos(angle);
}

} // namespace qv
