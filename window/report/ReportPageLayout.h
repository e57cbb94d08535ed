#pragma once
// How the report page divides its width: the chart on the left at the width
// it needs for the page's height, the summary on the right with at least 200
// points (33 per cent in full screen); and, while the user resizes the main
// window, the window size the page recommends (snapped between the minimum
// size's aspect a and 1.07 a).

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

ReportPageLayout CalculateReportPageLayout(bool isFullScreen, bool keepAspect,
                                           const std::function<double(double)>& chartWidthForHeight,
                                           const ReportPageStyles& styles, const QSizeF& size, const QSizeF& minSize,
                                           const QSizeF& maxSize);

} // namespace qv
