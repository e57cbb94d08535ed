#include "window/MainWindowLayoutController.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <climits>

#include "uikit/controls/WindowCentring.h"
#include "window/MainWindowController.h"
#include "window/report/ReportPageController.h"
#include "window/SourcePageController.h"
#include "window/ToolbarHostedView.h"

namespace qv::window {

namespace {
const QString kSizeKey = QStringLiteral("MainWindow_windowSize");
const QString kOriginKey = QStringLiteral("MainWindow_windowOrigin");
const QString kFreeResizingKey = QStringLiteral("MainWindow_freeResizing");
} // namespace

MainWindowLayoutController::MainWindowLayoutController(MainWindowController& owner) : owner_(owner) {}

QWidget* MainWindowLayoutController::window() const
{
    return owner_.window();
}

QScreen* MainWindowLayoutController::windowScreen() const
{
    if (QWidget* w = window())
        if (QScreen* screen = w->screen())
            return screen;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? QGuiApplication::primaryScreen() : screens.first();
}

QRect MainWindowLayoutController::windowScreenRect() const
{
    QScreen* screen = windowScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize MainWindowLayoutController::calculateConstrainedWindowSize(QSize size, bool minMaxOnly, QSize* outNormalSize) const
{
    (void)minMaxOnly; // the report page recommends no size of its own yet
    const QSize screen = windowScreenSize();
    QSize result = size.expandedTo(kMinWindowSize);
    // The screen's limit wins over the minimum.
    if (!screen.isEmpty())
        result = result.boundedTo(screen);
    if (freeResizing_)
        result = size.expandedTo(kFreeResizingFloor);
    if (outNormalSize)
        *outNormalSize = result;
    return result;
}

QSize MainWindowLayoutController::windowWillResizeToSize(QSize proposed) const
{
    if (owner_.isSlidingPages() && window())
        return window()->size();
    const QSize constrained = calculateConstrainedWindowSize(proposed, false);
    ReportPageController* report = owner_.reportPageViewController();
    QWidget* w = window();
    if (!owner_.isShowingReportPage() || !report || !w)
        return constrained;
    // The report page recommends the size that suits its chart and summary;
    // it works in content sizes, the window adds its title strip around them.
    const QSize frame = w->size() - owner_.contentLayoutRect().size();
    const QSize minimum = freeResizing_ ? kFreeResizingFloor : kMinWindowSize;
    const QSizeF recommended = report->calculateRecommendedViewSizeForSize(
        QSizeF(constrained - frame), QSizeF(minimum - frame), QSizeF(windowScreenSize() - frame), 0,
        w->isFullScreen());
    return calculateConstrainedWindowSize(recommended.toSize() + frame, false);
}

void MainWindowLayoutController::applySizeLimits()
{
    QWidget* w = window();
    if (!w)
        return;
    if (owner_.isSlidingPages()) {
        w->setFixedSize(w->size());
        return;
    }
    const QSize screen = windowScreenSize();
    QSize minimum = freeResizing_ ? kFreeResizingFloor : kMinWindowSize;
    QSize maximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!screen.isEmpty() && !freeResizing_) {
        minimum = minimum.boundedTo(screen);
        maximum = screen;
    }
    w->setMinimumSize(minimum);
    w->setMaximumSize(maximum);
}

void MainWindowLayoutController::windowDidResize()
{
    if (QWidget* w = window())
        if (!w->isMaximized() && !w->isFullScreen())
            normalWindowSize_ = w->size();
    updateLayout();
}

void MainWindowLayoutController::loadLayout()
{
    QWidget* w = window();
    if (!w)
        return;
    QSettings settings;
    freeResizing_ = settings.value(kFreeResizingKey, false).toBool();
    QSize size = w->size();
    const std::optional<QSize> saved = sizeFromString(settings.value(kSizeKey).toString());
    if (saved)
        size = *saved;
    size = calculateConstrainedWindowSize(size, saved.has_value(), &normalWindowSize_);
    applySizeLimits();
    w->resize(size);
    const std::optional<QPoint> origin = pointFromString(settings.value(kOriginKey).toString());
    if (origin) {
        w->move(pointOnNearestScreen(*origin, size));
    } else {
        centerOnCurrentScreenForSize(w, size);
    }
    updateLayout();
}

void MainWindowLayoutController::saveLayout() const
{
    QWidget* w = window();
    if (!w)
        return;
    QSettings settings;
    settings.setValue(kSizeKey, sizeToString(normalWindowSize_.isEmpty() ? w->size() : normalWindowSize_));
    // The frame's top-left corner: restoring a window of another size keeps
    // its top edge.
    const QPoint origin = w->isMaximized() || w->isFullScreen() ? w->normalGeometry().topLeft() : w->pos();
    settings.setValue(kOriginKey, pointToString(origin));
    settings.sync();
}

void MainWindowLayoutController::updateLayout()
{
    const QRect content = owner_.contentLayoutRect();
    const int width = content.width();
    const bool reportShown = owner_.isShowingReportPage();
    if (ReportPageController* report = owner_.reportPageViewController())
        report->setViewFrame(content.translated(reportShown ? 0 : width, 0));
    if (SourcePageController* source = owner_.sourcePageViewController())
        source->setViewFrame(content.translated(reportShown ? -width : 0, 0));
    updateTitlebarLayout();
}

void MainWindowLayoutController::updateTitlebarLayout()
{
    ToolbarHostedView* titlebar = owner_.titlebarMainView();
    ReportPageController* report = owner_.reportPageViewController();
    SourcePageController* source = owner_.sourcePageViewController();
    if (!titlebar || !report || !source)
        return;
    const bool reportShown = owner_.isShowingReportPage();
    ToolbarHostedViewItem* shown = reportShown ? report->titlebarItem() : source->titlebarItem();
    ToolbarHostedViewItem* hidden = reportShown ? source->titlebarItem() : report->titlebarItem();
    titlebar->slideFromItem(hidden, shown, reportShown, true, false, 0);
}

QString MainWindowLayoutController::sizeToString(QSize size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

QString MainWindowLayoutController::pointToString(QPoint point)
{
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

namespace {

std::optional<std::pair<double, double>> pairFromString(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double a = match.captured(1).toDouble();
    const double b = match.captured(2).toDouble();
    // Beyond any screen: a damaged value, not a place.
    if (std::abs(a) > 1e6 || std::abs(b) > 1e6)
        return std::nullopt;
    return std::make_pair(a, b);
}

} // namespace

std::optional<QSize> MainWindowLayoutController::sizeFromString(const QString& text)
{
    const auto pair = pairFromString(text);
    if (!pair || pair->first < 0 || pair->second < 0)
        return std::nullopt;
    return QSize(int(std::lround(pair->first)), int(std::lround(pair->second)));
}

std::optional<QPoint> MainWindowLayoutController::pointFromString(const QString& text)
{
    const auto pair = pairFromString(text);
    if (!pair)
        return std::nullopt;
    return QPoint(int(std::lround(pair->first)), int(std::lround(pair->second)));
}

QPoint MainWindowLayoutController::pointOnNearestScreen(QPoint topLeft, QSize size)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(topLeft))
            return topLeft;
    QPoint best = topLeft;
    long long bestDistance = LLONG_MAX;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // Clamped so that the window's top-left part (its title strip) is on
        // the area, and the whole window when it fits.
        const int x = std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
        const int y = std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
        const long long dx = x - topLeft.x();
        const long long dy = y - topLeft.y();
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QPoint(x, y);
        }
    }
    return best;
}

} // namespace qv::window
