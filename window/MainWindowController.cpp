#include "window/MainWindowController.h"

#include <utility>

#include <QCloseEvent>
#include <QFileInfo>
#include <QNativeGestureEvent>
#include <QLineF>
#include <QVBoxLayout>

#include "engine/admin/AdminController.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/StartupTrace.h"
#include "platform/layers/Transaction.h"
#include "sources/ScanQueueController.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/controls/LayerBackgroundView.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "window/BlockingWindowAnimation.h"
#include "window/NativeWindowBackground.h"
#include "window/DropAreaWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/ReportPageKeys.h"
#include "window/SourcePageController.h"
#include "window/WindowAspectHints.h"
#include "window/WindowManagerState.h"

namespace qv::window {

namespace {
MainWindowController* sharedController = nullptr;
} // namespace

MainWindow::MainWindow(MainWindowController& controller) : QWidget(nullptr), controller_(controller)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quorvanta"));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!controller_.windowShouldClose()) {
        event->ignore();
        return;
    }
    controller_.windowWillClose();
    if (isVisible())
        runBlockingWindowAnimation(MainWindowController::kCloseFadeDuration,
                                   [this](double progress) { setWindowOpacity(1.0 - progress); });
    QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setNativeWindowBackground(this, controller_.calculateBackgroundColor(controller_.isShowingReportPage()));
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    setWindowOpacity(1.0);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    controller_.windowDidResize();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        controller_.windowDidChangeActivation(isActiveWindow());
    if (event->type() == QEvent::WindowStateChange)
        controller_.windowDidChangeState(static_cast<QWindowStateChangeEvent*>(event)->oldState());
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (isWindowManagerStateChange(eventType, message))
        controller_.windowDidChangeWindowManagerState();
    return QWidget::nativeEvent(eventType, message, result);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::eventFilter(watched, event);
    // A swipe the window leaves alone goes on to the page's own view, which
    // reads the same events (back and forward on the report page).
    if (const std::unique_ptr<QNativeGestureEvent> swipe = swipes_.read(*static_cast<QNativeGestureEvent*>(event))) {
        const QPointF delta = swipe->delta();
        ReportPageController* report = controller_.reportPageViewController();
        SourcePageController* sources = controller_.sourcePageViewController();
        const bool taken = (report && watched == report->view() && controller_.reportPageDidSwipe(delta))
                           || (sources && watched == sources->view() && controller_.sourcePageDidSwipe(delta));
        if (taken) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

MainWindowController::MainWindowController(std::shared_ptr<VolumeSourceList> volumes, dispatch::Clock& clock)
    : clock_(clock)
{
    sharedController = this;
    layout_ = std::make_unique<MainWindowLayoutController>(*this);
    window_ = new MainWindow(*this);
    window_->setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvanta")));
    auto* column = new QVBoxLayout(window_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titlebar_ = new ToolbarHostedView(window_);
    titlebar_->setObjectName(QStringLiteral("TitlebarMainView"));
    titlebar_->setDelegate(this);
    titlebar_->setMovableByViewBackground(true);
    titlebar_->setMouseDownCanMoveWindow(true);
    background_ = new LayerBackgroundView(window_);
    background_->setObjectName(QStringLiteral("BackgroundView"));
    background_->setMouseDownCanMoveWindow(true);
    column->addWidget(titlebar_);
    column->addWidget(background_, 1);
    setBackgroundColor(calculateBackgroundColor(false));
    {
        // The strip shares the window's colour.
        QPalette palette = titlebar_->palette();
        palette.setColor(QPalette::Window, CommonStylesShared()->backgroundColor().darker(115));
        titlebar_->setPalette(palette);
        titlebar_->setAutoFillBackground(true);
    }

    // Both pages exist from the start: the source page first, then the
    // report page, whose view stays hidden until a report is shown. The
    // source page's view lies above the report page's.
    sourcePage_ = std::make_unique<SourcePageController>(std::move(volumes), clock);
    reportPage_ = std::make_unique<ReportPageController>();
    reportPage_->view()->setParent(background_);
    reportPage_->view()->installEventFilter(window_);
    sourcePage_->view()->setParent(background_);
    sourcePage_->view()->installEventFilter(window_);
    titlebar_->addItem(sourcePage_->titlebarItem());
    titlebar_->addItem(reportPage_->titlebarItem());

    titlebar_->performLayout();
    window_->resize(MainWindowLayoutController::kMinWindowSize);
    layout_->loadLayout();

    currPage_ = 1;
    sourcePage_->setViewHidden(false);
    reportPage_->setViewHidden(true);

    // The slide plays in the background view's layers, under no page: the
    // pages' views are hidden while their snapshots stand in for them.
    slideAnimation_ = std::make_unique<SceneAnimation>(nullptr, background_->rootLayer(), nullptr, nullptr, true);
    slideAnimation_->setDelegate(this);
    slideAnimation_->setDuration(kSlideDuration);

    layout_->updateLayout();
    // A maximised window is laid out as a full-screen one.
    reportPage_->setFullScreenQuery([this] { return layout_->isSizedByWindowManager(); });
    // The page's view is in the window now: it takes its rows' height.
    sourcePage_->collapseWindowWithAnimation(false, false);
    layout_->applySizeLimits();
    setUpDropArea();
    qv::MainWindowController::setSingleton(this);
}

MainWindowController::~MainWindowController()
{
    if (qv::MainWindowController::singleton() == this)
        qv::MainWindowController::setSingleton(nullptr);
    if (sharedController == this)
        sharedController = nullptr;
    if (slideAnimation_) {
        slideAnimation_->setDelegate(nullptr);
        slideAnimation_->cleanUpAnimation();
    }
    dropArea_.reset();
    // The pages' views are children of the window; the pages delete them.
    if (titlebar_) {
        titlebar_->removeItem(sourcePage_->titlebarItem());
        titlebar_->removeItem(reportPage_->titlebarItem());
    }
    reportPage_.reset();
    sourcePage_.reset();
    delete window_;
}

void MainWindowController::windowDidChangeActivation(bool active)
{
    if (!reportPage_ || !sourcePage_)
        return;
    if (active) {
        if (isShowingSourceListPage())
            sourcePage_->refreshAllSources();
        sourcePage_->windowDidBecomeMain();
        reportPage_->windowDidBecomeMain();
    } else {
        sourcePage_->windowDidResignMain();
        reportPage_->windowDidResignMain();
    }
}

MainWindowController* MainWindowController::shared()
{
    return sharedController;
}

void MainWindowController::showWindow()
{
    // What the application added above the pages (its menu bar) counts too.
    if (isShowingSourceListPage() && !isSlidingPages_ && !window_->isVisible())
        sourcePage_->collapseWindowWithAnimation(false, false);
    window_->show();
    window_->raise();
    window_->activateWindow();
    layout_->updateLayout();
}

QRect MainWindowController::contentLayoutRect() const
{
    return background_ ? background_->rect() : QRect();
}

QColor MainWindowController::calculateBackgroundColor(bool forReportPage) const
{
    const auto styles = CommonStylesShared();
    SourceController* controller = reportPage_ ? reportPage_->sourceController() : nullptr;
    if (forReportPage && controller && controller->isAdmin() && styles->adminBackgroundColor().isValid())
        return styles->adminBackgroundColor();
    return styles->backgroundColor();
}

void MainWindowController::updateWindowTitle()
{
    // The window manager's title names the source whose report shows.
    Source* source = isShowingReportPage() && reportPage_->sourceController()
                         ? reportPage_->sourceController()->source()
                         : nullptr;
    window_->setWindowTitle(source ? QString::fromStdString(source->displayName()) + QStringLiteral(" — Quorvanta")
                                   : QStringLiteral("Quorvanta"));
}

void MainWindowController::setBackgroundColor(const QColor& color)
{
    background_->setBackgroundColor(color);
    setNativeWindowBackground(window_, color);
}

void MainWindowController::setCurrPage(uint64_t page)
{
    const uint64_t current = currPage_;
    const bool valid = (page == 1 || page == 2) && (current == 1 || current == 2);
    QV_ASSERT(valid, "Invalid case for main window page");
    if (!valid)
        return;
    if (current == 1 && page == 1)
        return;
    if (current == 2 && page == 2) {
        // Named before the page hears of it: what it sets off may turn the
        // event loop (an administrator's question under its veil).
        updateWindowTitle();
        setBackgroundColor(calculateBackgroundColor(true));
        reportPage_->didSlide(true);
        return;
    }
    if (current == 1) {
        sourcePage_->willSlide(false);
        reportPage_->willSlide(true);
        // The report page has the normal height; the top edge stays.
        if (!layout_->isSizedByWindowManager())
            sourcePage_->expandWindowToHeight(-1, true, false);
        slidePage(false);
        currPage_ = 2;
    } else {
        sourcePage_->willSlide(true);
        reportPage_->willSlide(false);
        currPage_ = 1;
        slidePage(true);
    }
}

void MainWindowController::slidePage(bool toSource)
{
    const bool alreadySliding = isSlidingPages_;
    isSlidingPages_ = true;
    // This pass sees page 1 in both directions: the source page at the
    // origin, the report page one width to the right. A hidden report page
    // lays itself out only when asked, and its items are taken from its views.
    layout_->updateLayout();
    layout_->applySizeLimits();
    reportPage_->updateLayoutWithResizeAxis(0, true);
    std::vector<SceneAnimationItemDescription> items =
        reportPage_->animationItemsForSlideAnimationOffOrOn(!toSource, alreadySliding);
    const std::vector<SceneAnimationItemDescription> sourceItems =
        sourcePage_->animationItemsForSlideAnimationOffOrOn(toSource, alreadySliding);
    items.insert(items.end(), sourceItems.begin(), sourceItems.end());
    sourcePage_->setViewHidden(false);
    slideAnimation_->prepareAnimationOfItems(items, alreadySliding);
    if (alreadySliding) {
        // The rest of the way at the speed of the first run: the table's
        // remaining distance against its whole one.
        const SceneAnimationItemDescription& table = sourceItems.front();
        const double full = QLineF(table.fromFrame().topLeft(), table.toFrame().topLeft()).length();
        if (SceneAnimationItem* item = slideAnimation_->itemForView(table.view()); item && full > 0.001)
            slideAnimation_->setDurationFactor(QLineF(item->currFrame().topLeft(), table.toFrame().topLeft()).length()
                                               / full);
    }
    traceStartupMoment("slide-started");
    slideAnimation_->startAnimation();
    const double duration = slideAnimation_->factoredDuration();
    const QColor from = calculateBackgroundColor(toSource);
    const QColor to = calculateBackgroundColor(!toSource);
    if (from != to || alreadySliding)
        background_->setBackgroundColor(to, duration);
    titlebar_->slideFromItem(toSource ? reportPage_->titlebarItem() : sourcePage_->titlebarItem(),
                             toSource ? sourcePage_->titlebarItem() : reportPage_->titlebarItem(), !toSource, true,
                             true, duration);
    // The scene stands in for both pages until the slide ends.
    reportPage_->setViewHidden(true);
    sourcePage_->view()->hide();
}

void MainWindowController::finishSlide()
{
    if (!isSlidingPages_)
        return;
    slideAnimation_->setAnimating(false);
    sceneAnimationDidComplete(*slideAnimation_);
}

void MainWindowController::sceneAnimationDidComplete(SceneAnimation& animation)
{
    if (&animation != slideAnimation_.get() || !isSlidingPages_)
        return;
    isSlidingPages_ = false;
    // The window's collapse below turns the event loop: a scan that ends
    // there asks for its report before the pages hear of this end, which
    // would then unbind that report from under its slide.
    isEndingSlide_ = true;
    traceStartupMoment("slide-ended");
    // Named before anything below turns the event loop (the collapse, what
    // the pages set off): an administrator's question may open there.
    updateWindowTitle();
    layout_->applySizeLimits();
    const bool sourceShown = isShowingSourceListPage();
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        setBackgroundColor(calculateBackgroundColor(!sourceShown));
        sourcePage_->setViewHidden(!sourceShown);
        reportPage_->setViewHidden(sourceShown);
        layout_->updateLayout();
        slideAnimation_->cleanUpAnimation();
    }
    if (sourceShown)
        collapseWindowAfterSlideBack();
    sourcePage_->didSlide(sourceShown);
    reportPage_->didSlide(!sourceShown);
    QWidget* responder = sourceShown ? sourcePage_->firstResponderView() : reportPage_->firstResponderView();
    if (responder)
        responder->setFocus();
    expandCollectorIfAsked();
    isEndingSlide_ = false;
    const std::shared_ptr<SourceController> deferred = std::exchange(deferredReport_, {}).lock();
    if (deferred && deferred->source() && deferred->source()->topmostDirectory())
        showReportForSourceController(deferred.get(), std::exchange(deferredReportExpandsCollector_, false));
}

void MainWindowController::applicationOpenURL(const std::string& url)
{
    if (urlHandler_)
        urlHandler_(url);
    else
        QV_LOG("No command handles the URL %s yet", url.c_str());
}

void MainWindowController::applicationWillTerminate()
{
    sourcePage_->applicationWillTerminate();
    reportPage_->applicationWillTerminate();
    // The link to the privileged helper closes with the application.
    AdminController::singleton().shutdown();
}

void MainWindowController::showSourcePage()
{
    SourceController* shown = isShowingReportPage() ? reportPage_->sourceController() : nullptr;
    for (SourceController* controller : sourcePage_->sourceControllers()) {
        if (isShowingReportPage())
            controller->setLastViewed(controller == shown);
        controller->setWasScannedFromReportPage(false);
    }
    setCurrPage(1);
}

bool MainWindowController::reportPageDidSwipe(const QPointF& delta)
{
    if (!isShowingReportPage() || isSlidingPages_ || reportPage_->isViewHidden()
        || reportActionForSwipe(delta) != ReportNavigationAction::ShowSourcePage)
        return false;
    showSourcePage();
    return true;
}

bool MainWindowController::isWindowOnActiveSpace() const
{
    return isWindowOnCurrentWorkspace(window_);
}

bool MainWindowController::sourcePageDidSwipe(const QPointF& delta)
{
    if (delta.x() != 0 || delta.y() <= 0 || !isShowingSourceListPage() || isSlidingPages_
        || sourcePage_->view()->isHidden())
        return false;
    SourceController* last = ScanQueueController::singleton().lastViewedSourceController();
    if (!last || !last->source())
        return false;
    showReportForSourceController(last, false);
    return true;
}

bool MainWindowController::shouldShowReportForSourceController(SourceController* controller) const
{
    if (isShowingSourceListPage())
        return true;
    return controller && controller->wasScannedFromReportPage();
}

void MainWindowController::showReportForSourceController(SourceController* controller, bool expandCollector)
{
    if (isEndingSlide_) {
        deferredReport_ = controller ? controller->weak_from_this() : std::weak_ptr<SourceController>();
        deferredReportExpandsCollector_ = expandCollector;
        return;
    }
    reportPage_->setSourceController(controller);
    // "View" on an incomplete deletion opens the drawer once the report shows.
    expandCollectorAfterSlide_ = expandCollector;
    setCurrPage(2);
    if (!isSlidingPages_)
        expandCollectorIfAsked();
}

void MainWindowController::expandCollectorIfAsked()
{
    if (!std::exchange(expandCollectorAfterSlide_, false) || isShowingSourceListPage())
        return;
    if (ReportPageCollecting* collecting = reportPage_->collecting())
        collecting->collector().emulateCollectorClick();
}

void MainWindowController::toolbarHostedViewDidDoubleClick(ToolbarHostedView* view)
{
    if (view != titlebar_ || window_->isFullScreen())
        return;
    if (window_->isMaximized()) {
        window_->showNormal();
    } else {
        // The aspect range would keep the maximised window from the screen's size.
        clearWindowAspectRange(window_);
        window_->showMaximized();
    }
}

void MainWindowController::windowWillClose()
{
    layout_->saveLayout();
}

void MainWindowController::windowDidResize()
{
    if (!layout_ || !sourcePage_ || !reportPage_)
        return;
    // The window's size is held while the pages slide.
    if (isSlidingPages_)
        return;
    layout_->windowDidResize();
    if (isTiled_)
        tiledSize_ = window_->size();
    if (std::exchange(collapseAfterTile_, false) && isShowingSourceListPage())
        sourcePage_->collapseWindowAfterWindowManagerMove();
}

} // namespace qv::window
