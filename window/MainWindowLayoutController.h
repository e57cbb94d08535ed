#pragma once
// Every size the main window may take, the normal size and the top-left
// corner kept in the settings, and where both pages stand. The window has two
// heights: on the report page its normal size, which the user drags within
// 800 x 600 (400 x 300 with "MainWindow_freeResizing") and the screen, kept
// by the window manager between the content aspects a and 1.07 a of the
// minimum size; on the source page the normal width and the source page's
// collapsed height, so only the width is dragged there. While the pages slide
// the size is held. A maximised or full-screen window is sized by the window
// manager and never resized here; in full screen the source page keeps the
// normal width and its collapsed height in the middle of the screen.
//
// Settings: "MainWindow_windowSize" "{W, H}" (the normal size),
// "MainWindow_windowOrigin" "{X, Y}" (the top-left corner of the client
// area, without the window manager's frame, y growing downwards), written
// when the window closes and restored as the same corner; "MainWindow_freeResizing" only
// read.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QScreen;
class QWidget;

namespace qv::window {

class MainWindowController;
class SourcePageController;

class MainWindowLayoutController {
public:
    static constexpr QSize kMinWindowSize{800, 600};
    static constexpr QSize kFreeResizingFloor{400, 300};

    explicit MainWindowLayoutController(MainWindowController& owner);

    QWidget* window() const;
    QScreen* windowScreen() const;
    // The screen's available geometry (zero without a screen).
    QRect windowScreenRect() const;
    QSize windowScreenSize() const { return windowScreenRect().size(); }
    // The largest window that keeps the report page's aspect within the
    // screen's available area, the window manager's frame around it: as tall
    // as that room, and no wider than the widest aspect allows at that height
    // (the room itself while resizing freely or without an aspect). Empty
    // without a screen. It bounds the sizes we compute and, through the
    // window manager's hints, the sizes a drag reaches; never the widget's
    // maximum size (see WindowAspectHints.h).
    QSize largestWindowSizeOnScreen() const;

    // The window's size around a size of its pages' area, and back (the
    // title strip above the pages).
    QSize frameSizeForContentSize(QSize content) const;
    int chromeHeight() const;
    QSize contentSizeForFrameSize(QSize frame) const;

    // A requested size bounded by the minimum and the screen; unless
    // minMaxOnly, first the report page's recommended size for it, and on the
    // source page only its width counts and the height is the collapsed one.
    // The normal size (the report page's) is written when asked for.
    QSize calculateConstrainedWindowSize(QSize size, bool minMaxOnly, QSize* outNormalSize = nullptr) const;
    QSize calculateConstrainedNormalWindowSize(QSize size, bool minMaxOnly) const;
    QSize calculateConstrainedCollapsedWindowSize(QSize normal) const;
    // The tallest the source page makes the window: the normal height (in
    // full screen the full-screen one). It collapses with no floor.
    double calculateMaxExpandedHeight() const;
    static constexpr double calculateMinCollapsedHeight() { return 0; }
    bool isFullScreen() const;
    // Maximised or full screen: the window manager decides the size.
    bool isSizedByWindowManager() const;
    // The aspect of the minimum content size, a: the report page keeps its
    // content between a and maxAspectFactor() a.
    double minimumContentAspect() const;
    static double maxAspectFactor();

    // The size a proposed size becomes: the current one while the pages slide.
    QSize windowWillResizeToSize(QSize proposed) const;
    // Records the normal size while the report page shows; on the source
    // page (whose height is its own) the width, with the height the report
    // page's aspect range asks for at that width.
    void windowDidResize();
    // The window's limits for the page in front: on the source page the
    // height is fixed at the window's (the source page sets it) and only the
    // width is free, from the minimum to the screen; on the report page the
    // minimum to the screen, with the aspect range and the largest size that
    // keeps it on the screen for the window manager.
    // Held at the current size while the pages slide; none set by us while
    // maximised or in full screen.
    void applySizeLimits();

    // Full screen: entering saves the top-left corner and whether the window
    // was maximised; leaving returns to maximised, else to the corner with
    // the normal size.
    void windowWillEnterFullScreen();
    void windowDidEnterFullScreen();
    void windowWillExitFullScreen();
    void windowDidExitFullScreen();
    bool isExitingFullScreen() const { return isExitingFullScreen_; }
    bool wasMaximizedBeforeFullScreen() const { return wasMaximizedBeforeFullScreen_; }
    std::optional<QPoint> savedNormalWindowOrigin() const { return savedNormalWindowOrigin_; }

    void loadLayout();
    void saveLayout() const;
    void updateLayout();
    void updateTitlebarLayout();

    QSize normalWindowSize() const { return normalWindowSize_; }
    bool freeResizing() const { return freeResizing_; }

    static QString sizeToString(QSize size);
    static QString pointToString(QPoint point);
    static std::optional<QSize> sizeFromString(const QString& text);
    static std::optional<QPoint> pointFromString(const QString& text);
    // The point moved the least so that a window of the size lies on some
    // screen's available area.
    static QPoint pointOnNearestScreen(QPoint topLeft, QSize size);

private:
    QSize minimumWindowSize() const;
    QSize normalSizeForWidth(int width) const;
    QRect sourcePageFrame(const QRect& content, const SourcePageController& source) const;
    void applyAspectRange();

    MainWindowController& owner_;
    QSize normalWindowSize_;
    QSize fullScreenNormalWindowSize_;
    std::optional<QPoint> savedNormalWindowOrigin_;
    std::optional<QPoint> savedNormalClientOrigin_;
    bool isExitingFullScreen_ = false;
    bool wasMaximizedBeforeFullScreen_ = false;
    bool freeResizing_ = false;
};

} // namespace qv::window
