/*
 * Works out the page size and its split into chart and summary. Full screen takes the given size
 * and a fixed share for the summary; otherwise the size is raised to the minimum, optionally
 * snapped to an aspect range, fitted to the room, and then split by the width the chart asks for
 * at that height.
 */
#include "window/report/ReportPageLayout.h"

#include "uikit/styles/ReportPageStyles.h"

#include <algorithm>
#include <cmath>

namespace qv {

ReportPageLayout CalculateReportPageLayout(bool isFullScreen, bool keepAspect,
                                           const std::function<double(double)>& chartWidthForHeight,
                                           const ReportPageStyles& styles, const QSizeF& size, const QSizeF& minSize,
                                           const QSizeF& maxSize)
{
    ReportPageLayout layout;
    if (isFullScreen) {
        layout.size = size;
        // With a share of 0.33, a width of 1800 gives 594, capped to 480, and the chart gets 1320.
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
        layout.summaryWidth = std::clamp(std::round(size.width() * styles.summaryFullScreenRelativeWidth()), 0.0,
                                         std::max(0.0, std::min(size.width(), kReportPageMaxSummaryWidth)));
        layout.chartWidth = std::max(0.0, size.width() - layout.summaryWidth);
        return layout;
    }
    const double mw = minSize.width();
    const double mh = minSize.height();
    const double W = std::max(mw, size.width());
    const double H = std::max(mh, size.height());
    double width = W;
    double height = H;
    if (keepAspect && mw > 0.0 && mh > 0.0 && H > 0.0) {
        const double a = mw / mh;
        const double b = W / H;
        const double k = a * (1.0 + styles.summaryMaxRelativeWidth() - styles.summaryMinRelativeWidth());
        // t stays 0 while b lies between a and k, and the size is then kept as it is.
        double t = 0.0;
        if (a > b)
            t = a;
        else if (b > k)
            t = k;
        if (t > 0.0) {
            // The point on the line width = t * height nearest to (W, H). With a minimum of 800 by
            // 400, 1000 by 1000 gives t = 2, h0 = 600 and w0 = 1200.
            const double h0 = (t * W + H) / (t * t + 1.0);
            const double w0 = t * h0;
            const double h1 = w0 < mw ? mw / t : h0;
            if (mh > h1) {
                height = mh;
                width = t * mh;
            } else {
                height = h1;
                width = std::max(mw, w0);
            }
        }
    }
    // Never larger than the room there is: scaled down whole, so the aspect
    // chosen above holds (the room wins over the minimum).
    if (keepAspect && height > 0.0 && width > 0.0) {
        const double scale = std::min({1.0, maxSize.height() / height, maxSize.width() / width});
        if (scale > 0.0 && scale < 1.0) {
            width *= scale;
            height *= scale;
        }
    }
    const double Wf = std::min(maxSize.width(), keepAspect ? width : std::max(mw, width));
    // Without a callback the chart asks for 0; on a page 1000 wide the summary cap below then
    // still leaves it 520.
    const double chart = chartWidthForHeight ? chartWidthForHeight(height) : 0.0;
    layout.size = QSizeF(std::round(Wf), std::round(height));
    const double pageWidth = std::max(0.0, layout.size.width());
    // The summary keeps its least width; the chart takes the rest but never
    // less than nothing, and the summary never more than the page.
    layout.chartWidth = Wf - chart < kReportPageMinSummaryWidth ? pageWidth - kReportPageMinSummaryWidth : chart;
    // A page 150 wide gives 150 - 200 = -50 for the chart, raised to 0 here, so the summary gets
    // all 150.
    layout.chartWidth = std::clamp(layout.chartWidth, 0.0, pageWidth);
    layout.summaryWidth = std::clamp(pageWidth - layout.chartWidth, 0.0, pageWidth);
    if (layout.summaryWidth > kReportPageMaxSummaryWidth) {
        layout.summaryWidth = kReportPageMaxSummaryWidth;
        layout.chartWidth = pageWidth - kReportPageMaxSummaryWidth;
    }
    return layout;
}

} // namespace qv
