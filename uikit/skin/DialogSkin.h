#pragma once
// Skin values the application fills in once at start-up, before any window is
// loaded, for the chart, the main window, the preferences and the feedback
// window. Read-only afterwards. A missing image leaves its value empty and its
// reader shows no icon.

#include "uikit/styles/StylesValue.h"

#include <QColor>
#include <QSizeF>

#include <memory>

namespace qv {

class TextStyles;

extern ImageRef SkinCrashReportIcon;
extern ImageRef SkinDiskIcon;
extern ImageRef SkinFolderIcon;
// The desktop theme's "preferences-system" icon, our own drawing without one.
extern ImageRef SkinGeneralPreferencesIcon;
extern ImageRef SkinFullDiskAccessIcon;
extern QSizeF SkinMainWindowMinSize;
extern std::shared_ptr<const TextStyles> SkinSizeLabelText;
extern double SkinChartOuterRadius;
extern QColor SkinCalloutColor;
extern std::shared_ptr<const TextStyles> SkinCalloutText;
extern double SkinCalloutAngleSin;
extern double SkinCalloutAngleCos;

// `chartOuterRadius`: the sum of the chart's ring widths and gaps, handed in by
// the application (the toolkit does not see the chart).
void DialogSkinInitialize(double chartOuterRadius);

} // namespace qv
