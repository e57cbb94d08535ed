#pragma once
// The application's single main window: a top-level "Quorvanta" window with
// the window manager's decorations, a 38-px title strip at the top of its
// content (the ToolbarHostedView, whose empty space drags the window and
// toggles maximised on a double click) and the two pages below it. The
// source page comes first; a finished scan binds its controller to the report
// page and slides there. A slide takes 0.25 s and moves both pages and the
// title items together; the window's size is held while it runs.
//
// Main thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>

#include "sources/PageServices.h"
#include "window/ToolbarHostedView.h"

class QVariantAnimation;

namespace qv {

class VolumeSourceList;

namespace window {

class MainWindowController;
class MainWindowLayoutController;
class ReportPageController;
class SourcePageController;

// The top-level window; it reports closing and resizing to its controller.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowController& controller);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MainWindowController& controller_;
};

class MainWindowController final : public qv::MainWindowController, public ToolbarHostedViewDelegate {
public:
    static constexpr double kSlideDuration = 0.25;
    // Answers of applicationOpenFile.
    static constexpr int kOpenFileRefused = 0;
    static constexpr int kOpenFileScan = 2;

    // Sets the window up (source page shown, report page hidden) without
    // showing it. Without a list the source page discovers the volumes.
    explicit MainWindowController(std::shared_ptr<VolumeSourceList> volumes = {});
    ~MainWindowController() override;
    static MainWindowController* shared();

    QWidget* window() const { return window_; }
    void showWindow();
    ToolbarHostedView* titlebarMainView() const { return titlebar_; }
    QWidget* backgroundView() const { return background_; }
    MainWindowLayoutController& layoutController() const { return *layout_; }
    SourcePageController* sourcePageViewController() const { return sourcePage_.get(); }
    ReportPageController* reportPageViewController() const { return reportPage_.get(); }
    // The pages' area, in the background view's coordinates.
    QRect contentLayoutRect() const;

    uint64_t currPage() const { return currPage_; }
    void setCurrPage(uint64_t page);
    bool isSlidingPages() const { return isSlidingPages_; }
    QVariantAnimation* slideAnimation() const { return slideAnimation_; }
    QColor calculateBackgroundColor(bool forReportPage) const;

    // A folder to scan (opened from the command line, another launch or a
    // drop): the window comes to the front and the folder is scanned.
    int applicationOpenFile(const std::string& path);
    // URLs of the application's scheme go to this hook (the commands fill it).
    void setURLHandler(std::function<void(const std::string&)> handler) { urlHandler_ = std::move(handler); }
    void applicationOpenURL(const std::string& url);
    void applicationWillTerminate();

    // qv::MainWindowController
    bool isShowingReportPage() const override { return currPage_ == 2; }
    bool isShowingSourceListPage() const override { return currPage_ == 1; }
    void showSourcePage() override;
    bool shouldShowReportForSourceController(SourceController* controller) const override;
    void showReportForSourceController(SourceController* controller, bool expandCollector) override;
    bool isWindowOnActiveSpace() const override { return true; }

    // ToolbarHostedViewDelegate
    void toolbarHostedViewDidDoubleClick(ToolbarHostedView* view) override;

    // From the window.
    void windowWillClose();
    void windowDidResize();
    // The window became the active one, or stopped being it.
    void windowDidChangeActivation(bool active);

private:
    void slidePage(bool toSource);
    void placePagesAtSlideOffset(double offset);
    void slideAnimationDidComplete();
    void setBackgroundColor(const QColor& color);
    void updateWindowTitle();

    std::unique_ptr<MainWindowLayoutController> layout_;
    MainWindow* window_ = nullptr;
    ToolbarHostedView* titlebar_ = nullptr;
    QWidget* background_ = nullptr;
    std::unique_ptr<SourcePageController> sourcePage_;
    std::unique_ptr<ReportPageController> reportPage_;
    QVariantAnimation* slideAnimation_ = nullptr;
    uint64_t currPage_ = 0;
    bool isSlidingPages_ = false;
    bool slideToSource_ = false;
    std::function<void(const std::string&)> urlHandler_;
};

} // namespace window
} // namespace qv
