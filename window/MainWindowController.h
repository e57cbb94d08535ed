#pragma once
// The application's single main window: a top-level "Quorvanta" window with
// the window manager's decorations, a 38-px title strip at the top of its
// content (the ToolbarHostedView, whose empty space drags the window and
// toggles maximised on a double click) and the two pages below it. The
// source page comes first; a finished scan binds its controller to the report
// page and slides there. A slide takes 0.25 s on the layer clock: the pages'
// items (snapshots of their views) move and fade over the background view,
// whose colour changes with them, and the title items slide along; the
// window's size is held while it runs.
//
// Main thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/SceneAnimation.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"
#include "sources/PageServices.h"
#include "uikit/controls/LayerBackgroundView.h"
#include "uikit/controls/SwipeGestureReader.h"
#include "window/PathRefusal.h"
#include "window/ToolbarHostedView.h"

class QMimeData;
class QTimer;

namespace qv {

class SkinnedAlert;
class VolumeSourceList;

namespace window {

class DropAreaWindowController;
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
    // A closing window fades out over 0.15 s; hidden, it is opaque again for
    // its next showing.
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The native window exists now: it gets the page's colour as its X
    // background, so that a growing window shows no light strip.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Drops: one local folder at a time (text/uri-list).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    // On the pages' views: a swipe down on the report page shows the source
    // page, a straight swipe up on the source page the last viewed report.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindowController& controller_;
    SwipeGestureReader swipes_;
};

class MainWindowController final : public qv::MainWindowController,
                                   public ToolbarHostedViewDelegate,
                                   public SceneAnimationDelegate {
public:
    static constexpr double kSlideDuration = 0.25;
    static constexpr double kCloseFadeDuration = 0.15;
    // Answers of applicationOpenFile.
    static constexpr int kOpenFileRefused = 0;
    static constexpr int kOpenFileScan = 2;

    // Sets the window up (source page shown, report page hidden) without
    // showing it. Without a list the source page discovers the volumes.
    // The source controllers it makes count down and time out on `clock`
    // (tests step one).
    explicit MainWindowController(std::shared_ptr<VolumeSourceList> volumes = {},
                                  dispatch::Clock& clock = dispatch::Clock::system());
    ~MainWindowController() override;
    static MainWindowController* shared();

    QWidget* window() const { return window_; }
    void showWindow();
    ToolbarHostedView* titlebarMainView() const { return titlebar_; }
    // Holds both pages; its colour is the window's and the slide plays in its layers.
    LayerBackgroundView* backgroundView() const { return background_; }
    MainWindowLayoutController& layoutController() const { return *layout_; }
    SourcePageController* sourcePageViewController() const { return sourcePage_.get(); }
    ReportPageController* reportPageViewController() const { return reportPage_.get(); }
    // The pages' area, in the background view's coordinates.
    QRect contentLayoutRect() const;

    uint64_t currPage() const { return currPage_; }
    void setCurrPage(uint64_t page);
    bool isSlidingPages() const { return isSlidingPages_; }
    SceneAnimation* slideAnimation() const { return slideAnimation_.get(); }
    // Ends a running slide at once, where its last frame would leave the
    // pages (tests that do not step the layer clock).
    void finishSlide();
    QColor calculateBackgroundColor(bool forReportPage) const;

    // ---- Paths opened and dropped ------------------------------------------------
    // A folder to scan (opened from the command line, another launch, a URL
    // command): when scannable, the window comes to the front and the folder
    // is scanned (kOpenFileScan); else kOpenFileRefused, the yellow bar of
    // the page in front names the path and the reason, and so does
    // `outRefusal` when given.
    int applicationOpenFile(const std::string& path, PathRefusal* outRefusal = nullptr);
    // Why the path cannot be scanned now; None when it can.
    PathRefusal refusalForPath(const std::string& path) const;
    // The yellow bar of the page in front: "Cannot scan “path”: reason."
    void showPathRefusal(const std::string& path, PathRefusal refusal);
    // The path after links, when it names an existing folder that no source
    // counts down or deletes and no sheet shows. The existing source's
    // controller (exact path) and whether it is a volume's mount point are
    // written when asked for.
    std::optional<std::string> scannablePathFromPath(const std::string& path, SourceController** outExisting = nullptr,
                                                     bool* outIsDisk = nullptr) const;
    // The one local path of a drag (text/uri-list), else none.
    static std::optional<std::string> pathFromMimeData(const QMimeData* data);
    std::optional<std::string> scannablePathFromMimeData(const QMimeData* data, SourceController** outExisting = nullptr,
                                                         bool* outIsDisk = nullptr) const;
    // Finds or makes the source and scans it.
    SourceController* openFile(const std::string& path);
    // Drag destination; the point is in the window's coordinates.
    bool draggingEntered(const QMimeData* data);
    void draggingExited();
    void draggingEnded();
    bool prepareForDragOperation(const QPoint& location, const QMimeData* data);
    bool performDragOperation(const QMimeData* data);
    void resetDropAreaWithAnimation(bool animated);
    void resetOrderFrontTimerAndSetAnew(bool setAnew);
    void orderFrontTimerDidFire();
    QTimer* orderFrontTimer() const { return orderFrontTimer_; }
    DropAreaWindowController& dropAreaWindowController() const { return *dropArea_; }
    // Whether an alert or another window-modal dialog shows on the window.
    bool isShowingSheet() const;

    // ---- Quitting, alerts and window commands --------------------------------------
    // The display name of the first source that deletes, scans, or holds
    // collected items; empty for none.
    std::string firstDeletingControllerDisplayName() const;
    std::string firstScanningControllerDisplayName() const;
    std::string firstNonEmptyCollectorControllerDisplayName() const;
    void showDeletingApplicationTerminationAlertForSourceDisplayName(const std::string& name);
    // The question over a countdown, which it holds: nothing is deleted yet.
    void showHeldCountdownApplicationTerminationAlertForSourceDisplayName(const std::string& name);
    void showScanningApplicationTerminationAlertForSourceDisplayName(const std::string& name);
    void showNonEmptyCollectorApplicationTerminationAlertForSourceDisplayName(const std::string& name);
    // The warning quitting would show now, with its source's display name:
    // the first that applies of a running deletion, a deletion's countdown
    // (held while the warning shows), a scan, and collected items (told as
    // what a deletion could not remove when the collector holds such an
    // item); Nothing when nothing holds the quit back.
    enum class TerminationQuestion { Nothing, Deleting, CountingDown, Scanning, NonEmptyCollector, DeletionSurvivors };
    std::pair<TerminationQuestion, std::string> terminationQuestionNow() const;
    // Shows that warning; false when there is none to show.
    bool showTerminationQuestionIfNeeded();
    // The warning's button: Quit (the second, 1001) tells the handler true.
    // A countdown the warning held is stopped on Quit (its items stay) and
    // goes on otherwise.
    void applicationTerminationAlertDidEndWithResult(int response);
    void setTerminationAlertHandler(std::function<void(bool)> handler) { terminationAlertHandler_ = std::move(handler); }
    // One warning shows at a time; while it shows, the countdowns it is about
    // are paused, and it is looked at again every kTerminationQuestionCheckInterval
    // on the window's clock: once the work it names has ended (the scan is
    // over, the deletion done), the warning closes unanswered and this
    // handler runs (the application asks afresh).
    static constexpr double kTerminationQuestionCheckInterval = 0.25;
    void setTerminationQuestionWithdrawnHandler(std::function<void()> handler)
    {
        terminationQuestionWithdrawn_ = std::move(handler);
    }
    bool isShowingTerminationAlert() const;
    // Asked before the window closes (the application's quit question).
    void setWindowShouldCloseHandler(std::function<bool()> handler) { windowShouldClose_ = std::move(handler); }
    bool windowShouldClose();
    // Shows the alert on the innermost alert of the window (or the window).
    void showAlert(const std::shared_ptr<SkinnedAlert>& alert, std::function<void(int)> completion);
    // The controllers the quit question looks at: the source page's, unless
    // replaced (tests).
    void setSourceControllersProvider(std::function<std::vector<SourceController*>()> provider)
    {
        controllersProvider_ = std::move(provider);
    }
    // Whether a window-level command is enabled ("showSourcePage").
    bool validateMenuItem(const QByteArray& action) const;
    // Writes the state of every source's scan to the log.
    void logScanningTasks() const;
    // URLs of the application's scheme go to this hook (the commands fill it).
    void setURLHandler(std::function<void(const std::string&)> handler) { urlHandler_ = std::move(handler); }
    void applicationOpenURL(const std::string& url);
    void applicationWillTerminate();

    // qv::MainWindowController
    bool isShowingReportPage() const override { return currPage_ == 2; }
    bool isShowingSourceListPage() const override { return currPage_ == 1; }
    void showSourcePage() override;
    // A swipe on the report page by `delta`: a downward one shows the source
    // page unless the pages are sliding; true when it did.
    bool reportPageDidSwipe(const QPointF& delta);
    // A swipe on the source page: a straight upward one shows the report
    // last viewed, when there is one and the pages are not sliding; true when it did.
    bool sourcePageDidSwipe(const QPointF& delta);
    bool shouldShowReportForSourceController(SourceController* controller) const override;
    void showReportForSourceController(SourceController* controller, bool expandCollector) override;
    bool isWindowOnActiveSpace() const override;

    // ToolbarHostedViewDelegate
    void toolbarHostedViewDidDoubleClick(ToolbarHostedView* view) override;
    // SceneAnimationDelegate: the end of the slide.
    void sceneAnimationDidComplete(SceneAnimation& animation) override;

    // From the window.
    void windowWillClose();
    void windowDidResize();
    // The window became the active one, or stopped being it: both pages hear
    // of it, and the source page first refreshes its sources and re-checks
    // what the report shows is still there.
    void windowDidChangeActivation(bool active);
    // Full screen on or off (View menu, F11). Entering saves the window's
    // corner; leaving returns it there with the normal size (the collapsed
    // height on the source page). The title strip does not move a
    // full-screen window.
    void toggleFullScreen();
    // Maximised, full screen or normal, as the window manager set it.
    void windowDidChangeState(Qt::WindowStates oldState);
    // The window manager changed the window's state, which may have tiled it
    // to an edge or let it go (Qt sees no state change then): the limits and
    // the layout follow, and back from a tile the source page takes its rows'
    // height again.
    void windowDidChangeWindowManagerState();

private:
    void slidePage(bool toSource);
    // After the slide back: a maximised window becomes a normal one, and
    // outside full screen the window collapses to the source page's rows.
    void collapseWindowAfterSlideBack();
    void expandCollectorIfAsked();
    void setBackgroundColor(const QColor& color);
    void updateWindowTitle();
    void setUpDropArea();
    // The warning stands for as long as `question` about `name` is the one
    // quitting would show.
    void showTerminationAlert(const char* titleKey, const char* messageKey, TerminationQuestion question,
                              const std::string& name);
    std::vector<SourceController*> quitQuestionControllers() const;
    // Pauses every running countdown until the warning is answered.
    void holdCountdownsForTerminationQuestion();
    void checkTerminationQuestion();
    // Ends the watch and lets go of the paused countdowns: stopped or resumed.
    void endTerminationQuestion(bool stopCountdowns);
    QRect frameForSourceController(SourceController* controller) const;

    std::unique_ptr<MainWindowLayoutController> layout_;
    MainWindow* window_ = nullptr;
    ToolbarHostedView* titlebar_ = nullptr;
    LayerBackgroundView* background_ = nullptr;
    std::unique_ptr<SourcePageController> sourcePage_;
    std::unique_ptr<ReportPageController> reportPage_;
    std::unique_ptr<SceneAnimation> slideAnimation_;
    uint64_t currPage_ = 0;
    bool isTiled_ = false;
    // Full screen asked of the window manager and not yet seen in its state:
    // on the way from maximised it may clear the state before it sets full
    // screen, which Qt reports as leaving it.
    bool awaitingWindowManagerFullScreen_ = false;
    bool collapseAfterTile_ = false;
    QSize tiledSize_;
    bool isSlidingPages_ = false;
    // True while a slide's end tells the pages: a report asked for meanwhile
    // waits in deferredReport_ until they have been told.
    bool isEndingSlide_ = false;
    std::weak_ptr<SourceController> deferredReport_;
    bool deferredReportExpandsCollector_ = false;
    bool expandCollectorAfterSlide_ = false;
    std::function<void(const std::string&)> urlHandler_;
    std::unique_ptr<DropAreaWindowController> dropArea_;
    QTimer* orderFrontTimer_ = nullptr;
    std::function<void(bool)> terminationAlertHandler_;
    std::function<void()> terminationQuestionWithdrawn_;
    dispatch::Clock& clock_;
    std::weak_ptr<SkinnedAlert> terminationAlert_;
    std::optional<std::pair<TerminationQuestion, std::string>> terminationSubject_;
    dispatch::Source terminationQuestionCheck_;
    bool isWithdrawingTerminationQuestion_ = false;
    std::vector<std::weak_ptr<SourceController>> pausedCountdowns_;
    std::function<bool()> windowShouldClose_;
    std::function<std::vector<SourceController*>()> controllersProvider_;
};

} // namespace window
} // namespace qv
