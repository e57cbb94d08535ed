#pragma once
// How the report page divides its width: the chart on the left at the width
// it needs for the page's height, the summary on the right with at least 200
// points (33 per cent in full screen, and in a maximised window, which the
// page lays out by the same rule) and at most 480, the chart's column taking
// what a wide window leaves (the chart stays centred in it); and, while the
// user resizes the main window, the window size the page recommends (snapped
// between the minimum size's aspect a and 1.07 a).

#include <QSizeF>

#include <functional>

namespace qv {

class ReportPageStyles;

struct ReportPageLayout {
    QSizeF size;
    double chartWidth = 0.0;
    double summaryWidth = 0.0;
};

inline constexpr double kReportPageMinSummaryWidth = 200.0;
// A list wider than this only puts its sizes far from their names.
inline constexpr double kReportPageMaxSummaryWidth = 480.0;

ReportPageLayout CalculateReportPageLayout(bool isFullScreen, bool keepAspect,
                                           const std::function<double(double)>& chartWidthForHeight,
                                           const ReportPageStyles& styles, const QSizeF& size, const QSizeF& minSize,
                                           const QSizeF& maxSize);

} // namespace qv
