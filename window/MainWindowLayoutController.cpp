#include "window/MainWindowLayoutController.h"

#include <QGuiApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

#include "uikit/controls/WindowCentring.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "window/MainWindowController.h"
#include "window/report/ReportPageController.h"
#include "window/SourcePageController.h"
#include "window/ToolbarHostedView.h"
#include "window/WindowAspectHints.h"
#include "window/WindowManagerState.h"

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

QSize MainWindowLayoutController::largestWindowSizeOnScreen() const
{
    QSize largest = windowScreenSize();
    if (largest.isEmpty())
        return largest;
    // The window manager's frame (title bar, borders) takes room on the
    // screen too; it is known once the window has been framed.
    if (const QWidget* w = window(); w && w->isVisible() && !w->isFullScreen()) {
        const QSize frame = w->frameGeometry().size() - w->geometry().size();
        largest = QSize(std::max(1, largest.width() - std::max(0, frame.width())),
                        std::max(1, largest.height() - std::max(0, frame.height())));
    }
    const double a = minimumContentAspect();
    if (freeResizing_ || !(a > 0))
        return largest;
    // A wider window would need a content taller than the screen: a window
    // manager keeping the aspect grows the height past the screen.
    const int content = contentSizeForFrameSize(largest).height();
    largest.setWidth(std::min(largest.width(), int(std::floor(content * a * maxAspectFactor()))));
    return largest;
}

int MainWindowLayoutController::chromeHeight() const
{
    // The title strip, and the menu bar when the application gives the
    // window one, above the pages.
    const QWidget* strip = owner_.titlebarMainView();
    int chrome = strip ? strip->height() : 0;
    QWidget* w = window();
    if (QLayout* column = w ? w->layout() : nullptr)
        if (QWidget* bar = column->menuBar(); bar && !bar->isHidden()) {
            const int forWidth = bar->hasHeightForWidth() ? bar->heightForWidth(w->width()) : -1;
            chrome += forWidth > 0 ? forWidth : bar->sizeHint().height();
        }
    return chrome;
}

QSize MainWindowLayoutController::frameSizeForContentSize(QSize content) const
{
    return QSize(std::max(0, content.width()), std::max(0, content.height() + chromeHeight()));
}

QSize MainWindowLayoutController::contentSizeForFrameSize(QSize frame) const
{
    return QSize(std::max(0, frame.width()), std::max(0, frame.height() - chromeHeight()));
}

QSize MainWindowLayoutController::normalSizeForWidth(int width) const
{
    // The report page's height that goes with a width dragged on the source
    // page: the normal one, moved into the content aspects [a, 1.07 a].
    QSize normal(width, normalWindowSize_.isEmpty() ? kMinWindowSize.height() : normalWindowSize_.height());
    const double a = minimumContentAspect();
    if (freeResizing_ || !(a > 0))
        return normal;
    // No wider than the page's aspect allows on the screen: a width that
    // would need a height past the screen gives up width, not aspect.
    const QSize largest = largestWindowSizeOnScreen();
    if (!largest.isEmpty())
        normal.setWidth(std::min(normal.width(), largest.width()));
    const int chrome = chromeHeight();
    const int lowest = int(std::ceil(normal.width() / (a * maxAspectFactor()))) + chrome;
    const int highest = int(std::floor(normal.width() / a)) + chrome;
    normal.setHeight(std::clamp(normal.height(), std::min(lowest, highest), highest));
    if (!largest.isEmpty())
        normal = normal.boundedTo(largest);
    return normal.expandedTo(minimumWindowSize());
}

QSize MainWindowLayoutController::minimumWindowSize() const
{
    return freeResizing_ ? kFreeResizingFloor : kMinWindowSize;
}

double MainWindowLayoutController::minimumContentAspect() const
{
    const QSize content = contentSizeForFrameSize(kMinWindowSize);
    return content.height() > 0 ? double(content.width()) / content.height() : 0;
}

double MainWindowLayoutController::maxAspectFactor()
{
    const auto styles = ReportPageStylesShared();
    return styles ? 1.0 + styles->summaryMaxRelativeWidth() - styles->summaryMinRelativeWidth() : 1.0;
}

bool MainWindowLayoutController::isFullScreen() const
{
    const QWidget* w = window();
    return w && w->isFullScreen();
}

bool MainWindowLayoutController::isSizedByWindowManager() const
{
    return isWindowSizedByWindowManager(window());
}

QSize MainWindowLayoutController::calculateConstrainedNormalWindowSize(QSize size, bool minMaxOnly) const
{
    // A window the window manager sizes takes the screen; a recommended size
    // keeps the page's aspect on it. A saved size is only bounded.
    const QSize screen = isSizedByWindowManager() || minMaxOnly ? windowScreenSize() : largestWindowSizeOnScreen();
    QSize result = size;
    ReportPageController* report = owner_.reportPageViewController();
    if (!minMaxOnly && report) {
        // The report page works in content sizes; the window adds its strip.
        const QSizeF recommended = report->calculateRecommendedViewSizeForSize(
            QSizeF(contentSizeForFrameSize(size)), QSizeF(contentSizeForFrameSize(kMinWindowSize)),
            QSizeF(contentSizeForFrameSize(screen.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : screen)), 0,
            isFullScreen());
        result = frameSizeForContentSize(recommended.toSize());
    }
    result = result.expandedTo(kMinWindowSize);
    // The screen's limit wins over the minimum.
    if (!screen.isEmpty())
        result = result.boundedTo(screen);
    return result;
}

QSize MainWindowLayoutController::calculateConstrainedCollapsedWindowSize(QSize normal) const
{
    SourcePageController* source = owner_.sourcePageViewController();
    if (!source)
        return normal;
    return QSize(normal.width(), std::min(normal.height(), int(std::lround(source->collapsedWindowHeight()))));
}

QSize MainWindowLayoutController::calculateConstrainedWindowSize(QSize size, bool minMaxOnly, QSize* outNormalSize) const
{
    // On the source page the user changes only the width.
    const bool sourceShown = owner_.isShowingSourceListPage();
    if (!minMaxOnly && sourceShown && !normalWindowSize_.isEmpty())
        size.setHeight(normalWindowSize_.height());
    QSize normal = calculateConstrainedNormalWindowSize(size, minMaxOnly);
    QSize result = sourceShown ? calculateConstrainedCollapsedWindowSize(normal) : normal;
    if (freeResizing_)
        result = normal = size.expandedTo(kFreeResizingFloor);
    if (outNormalSize)
        *outNormalSize = normal;
    return result;
}

double MainWindowLayoutController::calculateMaxExpandedHeight() const
{
    if (isFullScreen() && !fullScreenNormalWindowSize_.isEmpty())
        return fullScreenNormalWindowSize_.height();
    if (!normalWindowSize_.isEmpty())
        return normalWindowSize_.height();
    return kMinWindowSize.height();
}

QSize MainWindowLayoutController::windowWillResizeToSize(QSize proposed) const
{
    if (owner_.isSlidingPages() && window())
        return window()->size();
    if (isFullScreen() && !isExitingFullScreen_)
        return proposed;
    return calculateConstrainedWindowSize(proposed, false);
}

void MainWindowLayoutController::applySizeLimits()
{
    QWidget* w = window();
    if (!w)
        return;
    if (owner_.isSlidingPages()) {
        // Window managers take a fixed size for a window that cannot be
        // maximised or tiled and let it go: one they size stays free.
        if (!isSizedByWindowManager())
            w->setFixedSize(w->size());
        return;
    }
    if (isFullScreen()) {
        // The window manager gives it the whole screen.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    const QSize screen = windowScreenSize();
    QSize minimum = minimumWindowSize();
    QSize maximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!screen.isEmpty() && !freeResizing_) {
        minimum = minimum.boundedTo(screen);
        maximum = screen;
    }
    if (owner_.isShowingSourceListPage() && !isWindowTiled(w)) {
        // The source page sets the height (its rows, or the normal height
        // before a slide); a maximise leaves it too. A tiled window keeps the
        // window manager's height, and without limits can leave the tile
        // for the size it had.
        minimum.setHeight(w->height());
        maximum.setHeight(w->height());
    }
    w->setMinimumSize(minimum);
    w->setMaximumSize(maximum);
    applyAspectRange();
}

void MainWindowLayoutController::applyAspectRange()
{
    QWidget* w = window();
    if (!w)
        return;
    if (!owner_.isShowingReportPage() || owner_.isSlidingPages() || freeResizing_ || isSizedByWindowManager()) {
        clearWindowAspectRange(w);
        return;
    }
    const double a = minimumContentAspect();
    setWindowAspectRange(w, a, a * maxAspectFactor(), frameSizeForContentSize(QSize(0, 0)), largestWindowSizeOnScreen());
}

void MainWindowLayoutController::windowDidResize()
{
    QWidget* w = window();
    if (w && isFullScreen()) {
        fullScreenNormalWindowSize_ = w->size();
    } else if (w && !isSizedByWindowManager() && !isExitingFullScreen_) {
        if (owner_.isShowingReportPage())
            normalWindowSize_ = w->size();
        else if (owner_.isShowingSourceListPage() && w->width() != normalWindowSize_.width())
            normalWindowSize_ = normalSizeForWidth(w->width());
        // Qt rewrote the window manager's hints with the new geometry.
        applyAspectRange();
    }
    updateLayout();
}

void MainWindowLayoutController::windowWillEnterFullScreen()
{
    if (QWidget* w = window()) {
        // A maximised window goes back to maximised; its own corner is the
        // normal geometry's.
        wasMaximizedBeforeFullScreen_ = w->isMaximized();
        savedNormalWindowOrigin_ = wasMaximizedBeforeFullScreen_ ? w->normalGeometry().topLeft() : w->pos();
        // Full screen has no frame: the way back is placed by the client area.
        savedNormalClientOrigin_ = wasMaximizedBeforeFullScreen_ ? w->normalGeometry().topLeft() : w->geometry().topLeft();
    }
    updateLayout();
}

void MainWindowLayoutController::windowDidEnterFullScreen()
{
    applySizeLimits();
    updateLayout();
}

void MainWindowLayoutController::windowWillExitFullScreen()
{
    isExitingFullScreen_ = true;
}

void MainWindowLayoutController::windowDidExitFullScreen()
{
    QWidget* w = window();
    if (!w)
        return;
    if (w->isMaximized()) {
        // The window manager sizes a maximised window.
        isExitingFullScreen_ = false;
        wasMaximizedBeforeFullScreen_ = false;
        applySizeLimits();
        updateLayout();
        return;
    }
    // Back to the corner saved on entering and the normal size (on the
    // source page its collapsed height), or centred without a corner.
    const QSize size = calculateConstrainedWindowSize(normalWindowSize_, false);
    // Full screen set no limits: the size goes through; then the page's.
    if (savedNormalClientOrigin_) {
        w->setGeometry(QRect(*savedNormalClientOrigin_, size));
    } else {
        w->resize(size);
        centerOnCurrentScreenForSize(w, size);
    }
    isExitingFullScreen_ = false;
    applySizeLimits();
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
    // A saved size is only bounded; a first start gets the recommended one.
    size = calculateConstrainedWindowSize(size, saved.has_value(), &normalWindowSize_);
    applySizeLimits();
    w->resize(size);
    const std::optional<QPoint> origin = pointFromString(settings.value(kOriginKey).toString());
    if (origin) {
        // The client area's corner, as saved: placed by the client area, so
        // the frame the window manager adds later does not shift it.
        w->setGeometry(QRect(pointOnNearestScreen(*origin, size), size));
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
    // The client area's top-left corner, which is what loadLayout places
    // (the frame is not known before the window shows): restoring a window of
    // another size keeps its top edge.
    QPoint origin = w->isMaximized() ? w->normalGeometry().topLeft() : w->geometry().topLeft();
    if (w->isFullScreen() || isExitingFullScreen_)
        origin = savedNormalClientOrigin_.value_or(w->normalGeometry().topLeft());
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
        source->setViewFrame(sourcePageFrame(content, *source).translated(reportShown ? -width : 0, 0));
    updateTitlebarLayout();
}

QRect MainWindowLayoutController::sourcePageFrame(const QRect& content, const SourcePageController& source) const
{
    if (!isFullScreen() || isExitingFullScreen_)
        return content;
    // Full screen: the rows keep the normal window's width and their collapsed
    // height, in the middle of the screen, rather than hanging from its top.
    const int width = normalWindowSize_.isEmpty() ? content.width() : std::min(content.width(), normalWindowSize_.width());
    const int height = std::clamp(int(std::lround(source.collapsedWindowHeight())) - chromeHeight(), 0, content.height());
    return QRect(content.x() + (content.width() - width) / 2, content.y() + (content.height() - height) / 2, width,
                 height);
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
