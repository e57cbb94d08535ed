#pragma once
// Every size the main window may take, the normal size and the top-left
// corner kept in the settings, and where both pages stand. The window is at
// least 800 x 600 (400 x 300 with "MainWindow_freeResizing") and at most the
// visible part of its screen; while the pages slide its size is held.
//
// Settings: "MainWindow_windowSize" "{W, H}", "MainWindow_windowOrigin"
// "{X, Y}" (the top-left corner, y growing downwards), written when the
// window closes; "MainWindow_freeResizing" only read.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QScreen;
class QWidget;

namespace qv::window {

class MainWindowController;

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

    QSize calculateConstrainedWindowSize(QSize size, bool minMaxOnly, QSize* outNormalSize = nullptr) const;
    // The size a proposed size becomes: the current one while the pages slide.
    QSize windowWillResizeToSize(QSize proposed) const;
    void windowDidResize();
    // The window's minimum and maximum sizes, held at the current size while
    // the pages slide.
    void applySizeLimits();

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
    MainWindowController& owner_;
    QSize normalWindowSize_;
    bool freeResizing_ = false;
};

} // namespace qv::window
