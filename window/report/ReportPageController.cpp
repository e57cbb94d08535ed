#include "window/report/ReportPageController.h"
#include "window/report/ReportPageCollecting.h"

#include "chart/ColorSchemeFromStyles.h"
#include "chart/NormalColorScheme.h"
#include "chart/TreePieView.h"
#include "engine/items/SpecialItemFactory.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "sources/ApplicationServices.h"
#include "sources/CloudSource.h"
#include "sources/InfoMessageLogic.h"
#include "sources/Source.h"
#include "sources/SourceCommands.h"
#include "sources/SourceController.h"
#include "sources/SourceErrorController.h"
#include "sources/VolumeSource.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/DelegateView.h"
#include "uikit/controls/IXButton.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "window/HelpBook.h"
#include "window/report/ReportNavigationHistory.h"
#include "window/report/OpenTerminal.h"
#include "window/report/ReportToolbarHostedViewItem.h"
#include "window/report/SnapshotScript.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QUrl>

#include <cmath>

namespace qv::window {
namespace {

ReportPageController::HelpURLProvider& helpURLProvider()
{
    static ReportPageController::HelpURLProvider provider;
    return provider;
}

std::function<void()>& relaunchHandler()
{
    static std::function<void()> handler;
    return handler;
}

QString text(const char* key)
{
    return QString::fromStdString(localizedString("ReportPageView", key));
}

uint8_t specialBits(const Item* item)
{
    return item ? uint8_t(item->specialType()) & 127 : 0;
}

// One special-item action: its command, its two titles and its button look.
struct SpecialAction {
    const char* action;
    const char* buttonKey; // null: no button
    const char* menuKey;
    bool infoStyle;
};

const SpecialAction* specialAction(uint64_t action)
{
    static const SpecialAction table[] = {
        {nullptr, nullptr, nullptr, false},
        {"rescanSourceAsAdmin", "Report_Button_RescanAsAdmin", "Report_Menu_RescanAsAdmin_HiddenSpace", false},
        {"rescanSourceAsAdmin", "Report_Button_RescanAsAdmin", "Report_Menu_RescanAsAdmin_Restricted", false},
        {"rescanSourceAsLastTime", "Report_Menu_Rescan", "Report_Menu_Rescan", false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
        {"openHelpForHiddenSpace", "Report_Button_MoreInfo", "Report_Menu_MoreInfoHiddenSpace", true},
        {"openHelpForRestricted", "Report_Button_MoreInfo", "Report_Menu_MoreInfoRestricted", true},
        {"openHelpForPurgeableSpace", "Report_Button_MoreInfo", "Report_Menu_MoreInfoPurgeableSpace", true},
        {"openHelpForReservedSpace", nullptr, "Report_Menu_MoreInfoReservedSpace", true},
        {"openHelpForSnapshots", "Report_Button_MoreInfo", "Report_Menu_MoreInfoSnapshots", true},
        {"openFDA", "Report_Button_OpenFDA", "Report_Menu_OpenFDA", false},
        {"relaunch", "Report_Button_Relaunch", "Report_Menu_Relaunch", false},
    };
    if (action >= std::size(table)) {
        QV_ASSERT(false, "Invalid case %lu for hidden space message action", (unsigned long)action);
        return nullptr;
    }
    return table[action].action ? &table[action] : nullptr;
}

} // namespace

// Hears the bound source and passes on what the page reacts to.
class ReportPageController::SourceRelay final : public VolumeSourceObserver, public CloudSourceObserver {
public:
    explicit SourceRelay(ReportPageController* page) : page_(page) {}
    void sourceIconDidChange(Source*) override {}
    void sourceTopmostDirectoryDidChange(Source*) override {}
    void sourceDisplayNameDidChange(Source*) override {}
    void sourceIsStarredDidChange(Source*) override {}
    void sourcePathDidChange(Source* source, bool, bool) override { page_->sourcePathDidChange(source); }
    void sourceIsUnmountedDidChange(Source*) override {}
    void volumeSourceSliceDidChange(VolumeSource*) override {}
    void volumeSourceSpaceSummaryDidChange(VolumeSource* source) override { page_->updateSpaceSummary(source); }
    void cloudSourceSpaceSummaryDidChange(CloudSource* source) override { page_->updateSpaceSummary(source); }
    // Going offline or losing the sign-in: the error controller checks the folder again.
    void cloudSourceOfflineDidChange(CloudSource*) override { page_->recheckAvailability(); }
    void cloudSourceUnauthorizedDidChange(CloudSource*) override { page_->recheckAvailability(); }

private:
    ReportPageController* page_;
};

// The chart as the selection controller drives it.
class ReportPageController::TreePieSelection final : public ReportSelectableViewController {
public:
    explicit TreePieSelection(TreePieViewController* chart) : chart_(chart) {}
    void selectItem(Item* item) override { chart_->selectItem(item); }
    ReportViewControllerProtocol* reportViewController() override { return chart_; }

private:
    TreePieViewController* chart_;
};

void ReportPageController::setHelpURLProvider(HelpURLProvider provider) { helpURLProvider() = std::move(provider); }
void ReportPageController::setRelaunchHandler(std::function<void()> handler) { relaunchHandler() = std::move(handler); }

ReportPageController::ReportPageController()
    : styles_(ReportPageStylesShared()), view_(new DelegateView)
{
    view_->setObjectName(QStringLiteral("ReportPage"));
    treePieViewController_ = std::make_unique<TreePieViewController>(styles_);
    treePieViewController_->rootView()->setParent(view_);
    treePieViewController_->setDelegate(this);
    summaryViewController_ = std::make_unique<SummaryViewController>(view_, styles_);
    summaryViewController_->setDelegate(this);
    treePieSelection_ = std::make_unique<TreePieSelection>(treePieViewController_.get());
    collecting_ = std::make_unique<ReportPageCollecting>(*this);
    selectionController_ = std::make_unique<SelectionController>(treePieSelection_.get(),
                                                                 summaryViewController_.get(), collecting_.get());
    // Rows can be checked on this page (Select All checks the list's).
    selectionController_->setCheckingItemsEnabled(true);

    // The bars take the strip above the chart.
    QWidget* slot = treePieViewController_->scopeBarSlot();
    auto* scopeBarHost = new ScopeBarHostView(slot);
    scopeBarHost->setObjectName(QStringLiteral("ReportScopeBars"));
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(scopeBarHost);
    scopeBarViewController_ = std::make_unique<ScopeBarViewController>(scopeBarHost);
    // The strip is only as high as a bar that shows: the chart's diameter
    // is the page's height less its margins and less a showing bar.
    treePieViewController_->setScopeBarHeight(0);
    connect(scopeBarHost, &ScopeBarHostView::scopeBarsDidChange, this, [this] { updateLayoutWithResizeAxis(0, false); });
    connect(scopeBarViewController_.get(), &ScopeBarViewController::errorScopeBarWasClosed, this,
            [this](const QString& message) {
                if (SourceErrorController* errors = sourceController_ ? sourceController_->errorController() : nullptr)
                    errors->reportPageErrorScopeBarWasClosed(message.toStdString());
            });

    historyButton_ = std::make_shared<IXButton>();
    historyButton_->setStyles(styles_->history());
    historyButton_->setKeyboardFocusDisabled(true);
    IXButtonSegment* back = historyButton_->addSegment();
    back->setImage(styles_->historyIconBack());
    back->setCommand(Command::commandWithTarget(this, "goBack"));
    IXButtonSegment* forward = historyButton_->addSegment();
    forward->setImage(styles_->historyIconForward());
    forward->setCommand(Command::commandWithTarget(this, "goForward"));
    historyButton_->sizeToFit();

    pathButton_ = std::make_shared<IXButton>();
    pathButton_->setPopping(true);
    pathButton_->setStyles(styles_->path());
    pathButton_->setKeyboardFocusDisabled(true);

    titlebarItem_ = std::make_unique<ReportToolbarHostedViewItem>(historyButton_, pathButton_,
                                                                  styles_->historyPaddingLeft(),
                                                                  styles_->historyPaddingRight(),
                                                                  styles_->pathPaddingRight());
    setNormalColorScheme();
    updateNavigationHistoryButtons();
    updatePathControl();
    qv::ReportPageController::setSingleton(this);
}

ReportPageController::~ReportPageController()
{
    if (qv::ReportPageController::singleton() == this)
        qv::ReportPageController::setSingleton(nullptr);
    resetSourceControllerIsReplacing(false);
    SourceTreeColoring::removeColorer(this);
    // The bars disconnect from their host view, which goes with the page's view.
    scopeBarViewController_.reset();
    selectionController_.reset();
    collecting_.reset();
    treePieViewController_->setDelegate(nullptr);
    summaryViewController_->setDelegate(nullptr);
    summaryViewController_.reset();
    treePieViewController_.reset();
    delete view_;
}

ReportNavigationHistory* ReportPageController::navigationHistory() const
{
    Source* source = sourceController_ ? sourceController_->source() : nullptr;
    return source ? ReportNavigationHistory::of(source->navigationHistory()) : nullptr;
}

DirectoryItem* ReportPageController::currentDirectory() const
{
    ReportNavigationHistory* history = navigationHistory();
    return history ? history->currentDirectory() : nullptr;
}

// ---- Colour scheme

void ReportPageController::setNormalColorScheme()
{
    if (!normalColorScheme_) {
        normalColorScheme_ = std::make_unique<NormalColorScheme>();
        FillColorSchemeFromStyles(*normalColorScheme_, *styles_);
    }
    setColorScheme(normalColorScheme_.get());
}

void ReportPageController::setColorScheme(ColorSchemeProtocol* scheme)
{
    if (scheme == colorScheme_)
        return;
    colorScheme_ = scheme;
    std::optional<RGBA> textColor;
    if (scheme && scheme->specialTextColor().isValid()) {
        const QColor color = scheme->specialTextColor();
        textColor = RGBAFromComponents(color.redF(), color.greenF(), color.blueF(), color.alphaF());
    }
    SpecialItemFactory::setDefaultTextColor(textColor);
    // Sources colour their trees on a worker with a copy of the scheme,
    // whenever a tree changes; the page's scheme stays on the main thread.
    if (scheme && scheme == normalColorScheme_.get()) {
        auto copy = std::make_shared<const NormalColorScheme>(*normalColorScheme_);
        SourceTreeColoring::setColorer(this, [copy](DirectoryItem* topmost, const SpecialItemMap& specialItems,
                                                    const std::atomic<bool>& cancelled) {
            return copy->colorTree(topmost, &specialItems, &cancelled);
        });
    } else {
        SourceTreeColoring::removeColorer(this);
    }
    Source* source = sourceController_ ? sourceController_->source() : nullptr;
    if (scheme && source && source->topmostDirectory())
        scheme->cacheColorsRecursivelyFromDirectory(source->topmostDirectory());
    summaryViewController_->setColorScheme(scheme);
    treePieViewController_->setColorScheme(scheme);
}

void ReportPageController::treeColorsDidChange()
{
    treePieViewController_->treePieView()->invalidateView();
    refreshItemViews();
}

// ---- Binding

void ReportPageController::setSourceController(SourceController* controller)
{
    resetSourceControllerIsReplacing(true);
    if (!controller)
        return;
    sourceController_ = controller->shared_from_this();
    Source* source = controller->source();
    sourceRelay_ = std::make_shared<SourceRelay>(this);
    source->addObserver(sourceRelay_);
    summaryViewController_->setSizeMathBase(source->sizeMathBase());
    DirectoryItem* topmost = source->topmostDirectory();
    // Normally a worker has coloured the tree since it last changed; this
    // waits only for one still at work, so nothing is drawn uncoloured.
    source->treeColoring().colorNow(topmost);
    // Without a colorer (another scheme, or another page took it away) the
    // page's own scheme colours the tree here, as it is about to be drawn.
    if (topmost && colorScheme_ && !source->treeColoring().colorsAreReady())
        colorScheme_->cacheColorsRecursivelyFromDirectory(topmost);
    source->treeColoring().setDidColorHandler([this] { treeColorsDidChange(); });
    updateNavigationHistoryButtons();
    updatePathControl();
    selectionController_->unselectCollectorItem();
    selectionController_->uncheckAllCollectorItems();
    ReportNavigationHistory* history = navigationHistory();
    treePieViewController_->setTopmostDirectory(topmost, history ? history->lastViewedTreePieAngle() : 0.0,
                                                controller->hasBeenViewedOnce());
    treePieViewController_->setCurrentDirectory(currentDirectory(), {}, {}, false);
    summaryViewController_->setTopmostDirectory(topmost, controller->isAdmin(), controller->canBeAdmin());
    summaryViewController_->setCurrentDirectory(currentDirectory());
    if (controller->hasBeenViewedOnce())
        selectionController_->unselectItemToCurrentDirectory(currentDirectory());
    refreshItemViews();
    setTopmostDirAvailable(true);
    updateDeleteButton();
    collecting_->sourceControllerDidChange();
}

void ReportPageController::resetSourceControllerIsReplacing(bool /*replacing*/)
{
    if (!sourceController_)
        return;
    if (Source* source = sourceController_->source(); source && sourceRelay_) {
        source->removeObserver(sourceRelay_);
        source->treeColoring().setDidColorHandler({});
    }
    sourceRelay_.reset();
    sourceController_.reset();
    selectionController_->unselectItemToCurrentDirectory(nullptr);
    treePieViewController_->setTopmostDirectory(nullptr, 0.0, false);
    treePieViewController_->setCurrentDirectory(nullptr, {}, {}, false);
    summaryViewController_->setTopmostDirectory(nullptr, false, false);
    summaryViewController_->setCurrentDirectory(nullptr);
    selectionController_->unselectCollectorItem();
    selectionController_->uncheckAllCollectorItems();
    hideErrorScopeBar();
    updateNavigationHistoryButtons();
    updatePathControl();
    stopRefreshingItemViews();
    if (collecting_)
        collecting_->sourceControllerDidChange();
}

// ---- Current directory

void ReportPageController::setCurrentDirectory(DirectoryItem* directory)
{
    ReportNavigationHistory* history = navigationHistory();
    if (history && directory && history->navigateToDirectory(directory)) {
        doSetCurrentDirectory();
        updateNavigationHistoryButtons();
    }
}

void ReportPageController::doSetCurrentDirectory()
{
    DirectoryItem* directory = currentDirectory();
    updatePathControl();
    if (ReportNavigationHistory* history = navigationHistory())
        history->pruneHiddenDirectories();
    summaryViewController_->setCurrentDirectory(directory);
    selectionController_->unselectItemToCurrentDirectory(directory);
    const ReportPageCollecting::PackageChanges packages = collecting_->currentDirectoryDidChange();
    const ItemArray collapse(packages.animatedCollapse.begin(), packages.animatedCollapse.end());
    const ItemArray expand(packages.expand.begin(), packages.expand.end());
    treePieViewController_->setCurrentDirectory(directory, collapse, expand, true);
}

void ReportPageController::goBack(QObject*)
{
    ReportNavigationHistory* history = navigationHistory();
    if (history && history->currentDirectory() && history->navigateBack()) {
        doSetCurrentDirectory();
        updateNavigationHistoryButtons();
    }
}

void ReportPageController::goForward(QObject*)
{
    ReportNavigationHistory* history = navigationHistory();
    if (history && history->currentDirectory() && history->navigateForward()) {
        doSetCurrentDirectory();
        updateNavigationHistoryButtons();
    }
}

void ReportPageController::goUp(QObject*)
{
    Item* title = selectionController_->titleSummaryItem();
    if (title && title != selectionController_->currDirectory() && title->parentDirectory()) {
        selectionController_->selectItemFromTreePie(title->parentDirectory(), false);
        return;
    }
    DirectoryItem* current = currentDirectory();
    if (current && !current->isTopmostDirectory() && current->parentDirectory())
        setCurrentDirectory(current->parentDirectory());
}

void ReportPageController::navigateByPath(QObject*, QVariant segmentIndex)
{
    bool ok = false;
    const qsizetype index = segmentIndex.toLongLong(&ok);
    if (!ok || index < 0 || size_t(index) >= pathItems_.size())
        return;
    if (DirectoryItem* directory = pathItems_[size_t(index)].get())
        setCurrentDirectory(directory);
    else if (qv::MainWindowController* window = qv::MainWindowController::singleton())
        window->showSourcePage();
}

void ReportPageController::updateNavigationHistoryButtons()
{
    ReportNavigationHistory* history = navigationHistory();
    const auto& segments = historyButton_->segments();
    segments[0]->setDisabled(!history || !history->getPreviousDirectoryByHistory());
    segments[1]->setDisabled(!history || !history->getNextDirectoryByHistory());
}

void ReportPageController::updatePathControl()
{
    IXButton& button = *pathButton_;
    button.beginUpdateKeepFocusOnSegment(true);
    std::vector<Ref<DirectoryItem>> items;
    QStringList labels;
    Source* source = sourceController_ ? sourceController_->source() : nullptr;
    DirectoryItem* directory = currentDirectory();
    if (directory && source) {
        std::string path = directory->fullPath();
        for (DirectoryItem* d = directory; d;) {
            items.emplace_back(d);
            std::string label = source->displayNameAtPath(path);
            if (label.empty()) {
                const size_t slash = path.find_last_of('/');
                label = slash == std::string::npos ? path : path.substr(slash + 1);
            }
            labels.push_back(QString::fromStdString(label));
            if (d == source->topmostDirectory() || d->isTopmostDirectory())
                break;
            const size_t slash = path.find_last_of('/');
            path = slash == std::string::npos ? std::string() : path.substr(0, slash);
            d = d->parentDirectory();
        }
    }
    items.emplace_back(nullptr);
    labels.push_back(text("Report_Button_DisksAndFolders"));
    std::reverse(items.begin(), items.end());
    std::reverse(labels.begin(), labels.end());

    for (size_t i = 0; i < items.size(); ++i) {
        const auto& segments = button.segments();
        const bool keep = i < segments.size() && i < pathItems_.size() && pathItems_[i].get() == items[i].get();
        if (keep) {
            segments[i]->setLabel(labels[qsizetype(i)]);
            continue;
        }
        while (button.segments().size() > i)
            button.removeLastSegment();
        IXButtonSegment* segment = button.addSegment();
        segment->setLabel(labels[qsizetype(i)]);
        segment->setRepresentedObject(QVariant::fromValue(quintptr(items[i].get())));
        segment->setCommand(Command::commandWithTarget(this, "navigateByPath", {QVariant(qlonglong(i))}));
        if (i == 0)
            segment->setStyles(styles_->pathFirst());
        else
            segment->setCollapsible(true);
        if (pathItems_.size() > i)
            pathItems_.resize(i);
        pathItems_.push_back(items[i]);
    }
    while (button.segments().size() > items.size())
        button.removeLastSegment();
    pathItems_ = items;
    const auto& segments = button.segments();
    for (size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        segments[i]->setAppearsEnabledWhenDisabled(last);
        segments[i]->setDisabled(last);
    }
    button.endUpdate();
    titlebarItem_->performLayout(true);
}

QStringList ReportPageController::pathSegmentLabels() const
{
    QStringList labels;
    for (const auto& segment : pathButton_->segments())
        labels.push_back(segment->label());
    return labels;
}

// ---- State of operations

bool ReportPageController::shouldOperationsBeDisabled() const
{
    SourceController* controller = sourceController_.get();
    if (!isTopmostDirAvailable_ || !controller)
        return true;
    return controller->source()->isUnmounted() || controller->isCountingDown() || controller->isDeleting() ||
           controller->isScanning();
}

bool ReportPageController::shouldDeleteBeDisabled() const
{
    return shouldOperationsBeDisabled() || sourceController_->source()->collector().collectedItems().empty();
}

void ReportPageController::updateDeleteButton()
{
    // The collector shows the state; it reads it from here when it draws.
    deleteButtonDisabled_ = shouldDeleteBeDisabled();
    if (collecting_)
        collecting_->setDeleteButtonDisabled(deleteButtonDisabled_);
}

void ReportPageController::updateRescanAsAdminButton()
{
    summaryViewController_->setScanButtonDisabled(shouldOperationsBeDisabled());
}

void ReportPageController::refreshItemViews()
{
    summaryViewController_->refreshItems();
    if (collecting_)
        collecting_->collector().refreshItems();
}

void ReportPageController::stopRefreshingItemViews()
{
    summaryViewController_->stopRefreshingItems();
    if (collecting_)
        collecting_->collector().stopRefreshingItems();
}

int64_t ReportPageController::checkItemAvailable(Item* item)
{
    if (!item) {
        hideErrorScopeBar();
        return 0;
    }
    SourceErrorController* errors = sourceController_ ? sourceController_->errorController() : nullptr;
    if (!errors)
        return 0;
    bool topmostAvailable = false;
    const int result = errors->reportPageCheckItemAvailable(item, &topmostAvailable);
    setTopmostDirAvailable(topmostAvailable);
    updateDeleteButton();
    return result;
}

void ReportPageController::recheckAvailability()
{
    if (SourceErrorController* errors = sourceController_ ? sourceController_->errorController() : nullptr)
        errors->reportPageCheckItemAvailable(nullptr, nullptr);
}

void ReportPageController::showErrorScopeBarMessage(const std::string& message,
                                                    const SourceButtonDescription* buttonDescription)
{
    std::optional<ButtonDescription> button;
    errorButtonObject_ = buttonDescription ? buttonDescription->representedObject : nullptr;
    if (buttonDescription && buttonDescription->action != SourceAction::None) {
        const QString title = QString::fromStdString(buttonDescription->title);
        // A source's own command runs on the bound controller; an application
        // command (report a bug, relaunch) finds its handler by name.
        if (buttonDescription->target.lock())
            button = ButtonDescription::buttonWithTitle(
                title, Command::commandWithTarget(this, "performSourceAction",
                                                  {QVariant(int(buttonDescription->action))}));
        else
            button = ButtonDescription::buttonWithTitle(
                title, Command::commandWithTarget(nullptr, SourceActionName(buttonDescription->action)));
    }
    scopeBarViewController_->showErrorScopeBarMessage(QString::fromStdString(message), button);
    refreshItemViews();
}

void ReportPageController::hideErrorScopeBar()
{
    scopeBarViewController_->hideErrorScopeBar();
    if (!isViewHidden())
        refreshItemViews();
}

void ReportPageController::performSourceAction(QObject*, QVariant action)
{
    bool ok = false;
    const int value = action.toInt(&ok);
    if (ok && sourceController_)
        sourceController_->performAction(SourceAction(value), errorButtonObject_);
}

// ---- Countdown and deletion

void ReportPageController::countdownDidStart(SourceController* controller)
{
    if (!isBound(controller))
        return;
    updateDeleteButton();
    updateRescanAsAdminButton();
    collecting_->updateCollectorDropAreaState();
}

void ReportPageController::countdownDidTick(SourceController* controller)
{
    if (isBound(controller))
        collecting_->updateCollectorDropAreaState();
}

void ReportPageController::countdownDidStop(SourceController* controller)
{
    countdownDidStart(controller);
}

void ReportPageController::deletionProgressDidUpdate(SourceController* controller, double, uint8_t)
{
    if (isBound(controller))
        collecting_->updateCollectorDropAreaState();
}

void ReportPageController::deletionIncompleteInTableDidDismiss()
{
    if (collecting_)
        collecting_->collector().resetCollectorItemTableErrorMode();
}

void ReportPageController::deletionDidFinish(SourceController* controller)
{
    if (!isBound(controller))
        return;
    std::shared_ptr<SourceController> keep = sourceController_;
    resetSourceControllerIsReplacing(true);
    setSourceController(keep.get());
    didSlide(true);
    updateDeleteButton();
    updateRescanAsAdminButton();
    collecting_->deletionDidFinish();
}

void ReportPageController::startCountdown(QObject*)
{
    if (sourceController_)
        sourceController_->startCountdown();
}

void ReportPageController::stopCountdown(QObject*)
{
    if (sourceController_)
        sourceController_->stopCountdown();
}

void ReportPageController::stopDeletion(QObject*)
{
    if (sourceController_)
        sourceController_->stopDeletion();
}

void ReportPageController::updateSpaceSummary(Source* source)
{
    if (!sourceController_ || source != sourceController_->source())
        return;
    DirectoryItem* current = currentDirectory();
    const uint8_t special = specialBits(current);
    const bool relevant = current && (current == source->topmostDirectory() ||
                                      (special != 0 && special != uint8_t(SpecialType::Snapshots)));
    if (!relevant || shouldOperationsBeDisabled() || treePieViewController_->isManipulating() || draggingItemsMode_)
        return;
    summaryViewController_->rebuildSummaryAndItemTableForSameTitleItem(true);
    if (const SpecialItemMap* specials = source->specialItems())
        for (const auto& [type, item] : *specials) {
            summaryViewController_->refreshItem(item.get());
            collecting_->collector().refreshItem(item.get());
        }
    // A collected special item's new size changes the drop area's total.
    collecting_->updateCollectorDropAreaState();
    treePieViewController_->rebuildTreePie();
    selectionController_->refreshSelection();
}

void ReportPageController::sourcePathDidChange(Source* source)
{
    if (!sourceController_ || source != sourceController_->source())
        return;
    updatePathControl();
    summaryViewController_->rebuildSummary();
    // The drop area names the source.
    collecting_->updateCollectorDropAreaState();
}

// ---- Page

void ReportPageController::setViewFrame(const QRect& frame)
{
    view_->setGeometry(frame);
    if (QWidget* window = view_->window(); window != view_ && window != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
        window->installEventFilter(this);
    }
    updateLayoutWithResizeAxis(0, false);
}

bool ReportPageController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange)
        updateLayoutWithResizeAxis(0, false);
    return QObject::eventFilter(watched, event);
}

void ReportPageController::setViewHidden(bool hidden)
{
    view_->setHidden(hidden);
}

bool ReportPageController::isViewHidden() const
{
    return view_->isHidden();
}

void ReportPageController::redrawView()
{
    view_->update();
}

ToolbarHostedViewItem* ReportPageController::titlebarItem() const
{
    return titlebarItem_.get();
}

void ReportPageController::updateLayoutWithResizeAxis(uint64_t, bool force)
{
    if (!force && isViewHidden())
        return;
    const QSizeF size = view_->size();
    // The chart's column takes the page's height first: the chart's width
    // for a height counts the scope bar as what the column holds above it,
    // and a hidden column only lays itself out when asked.
    QWidget* chart = treePieViewController_->rootView();
    chart->setGeometry(0, 0, chart->width(), view_->height());
    const auto layoutWithScopeBarHeight = [&](double height) {
        treePieViewController_->setScopeBarHeight(height);
        return CalculateReportPageLayout(
            isLaidOutAsFullScreen(), false,
            [this](double chartHeight) { return treePieViewController_->calculateWidthForHeight(chartHeight); },
            *styles_, size, QSizeF(0, 0), QSizeF(qInf(), qInf()));
    };
    // The strip is as wide as the chart's column, which narrows as the strip
    // grows: from one line's height, it grows until its bars' lines fit (by
    // a line or so each time, so this ends soon).
    const ScopeBarHostView* bars = scopeBarViewController_->scopeBarHost();
    double barHeight = bars->heightForWidth(qInf());
    ReportPageLayout layout = layoutWithScopeBarHeight(barHeight);
    for (int pass = 0; pass < 4; ++pass) {
        const double needed = bars->heightForWidth(layout.chartWidth);
        if (needed <= barHeight)
            break;
        barHeight = needed;
        layout = layoutWithScopeBarHeight(barHeight);
    }
    chart->setGeometry(0, 0, int(std::lround(layout.chartWidth)), view_->height());
    treePieViewController_->setWidth(layout.chartWidth);
    collecting_->layoutInChartColumn(chart->geometry());
    QWidget* summary = summaryViewController_->view();
    summary->setGeometry(summary->x(), 0, summary->width(), view_->height());
    summaryViewController_->setLayoutOriginX(layout.size.width() - layout.summaryWidth, layout.summaryWidth);
}

bool ReportPageController::isLaidOutAsFullScreen() const
{
    if (isFullScreen_ && isFullScreen_())
        return true;
    const QWidget* window = view_->window();
    return window && (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

QSizeF ReportPageController::calculateRecommendedViewSizeForSize(const QSizeF& size, const QSizeF& minSize,
                                                                 const QSizeF& maxSize, uint64_t,
                                                                 bool isFullScreen) const
{
    return CalculateReportPageLayout(
               isFullScreen, true,
               [this](double height) { return treePieViewController_->calculateWidthForHeight(height); }, *styles_,
               size, minSize, maxSize)
        .size;
}

std::vector<SceneAnimationItemDescription> ReportPageController::animationItemsForSlideAnimationOffOrOn(
    bool on, bool isAlreadySliding) const
{
    QWidget* container = treePieViewController_->rootView();
    QWidget* summary = summaryViewController_->view();
    const QRectF F = container->geometry();
    const QRectF SF = summary->geometry();
    // The window's content in the coordinates of the page's superview, the
    // slide's scene, where the page stands at the origin while it shows.
    QRectF content(view_->rect());
    QWidget* window = view_->window();
    if (QWidget* scene = view_->parentWidget(); scene && window && window != view_)
        content = QRectF(QPointF(scene->mapFrom(window, QPoint(0, 0))), QSizeF(window->size()));
    SceneAnimationItemDescription chartItem;
    chartItem.setView(container);
    chartItem.setShouldDrawRecursively(true);
    SceneAnimationItemDescription summaryItem;
    summaryItem.setView(summary);
    summaryItem.setShouldDrawRecursively(true);
    summaryItem.setHasShadow(summaryViewController_->dropsShadowOnBackrgound());
    if (on && !isAlreadySliding) {
        const QPointF centred = content.topLeft() + QPointF((content.width() - F.width()) * 0.5,
                                                            (content.height() - F.height()) * 0.5);
        chartItem.setFromFrame(QRectF(centred, F.size()));
        chartItem.setToFrame(F);
        chartItem.setFadeOutOrIn(true);
        summaryItem.setFromFrame(SF.translated(2 * SF.width(), 0));
        summaryItem.setToFrame(SF);
    } else if (on) {
        chartItem.setFromFrame(F);
        chartItem.setToFrame(F);
        summaryItem.setFromFrame(SF);
        summaryItem.setToFrame(SF);
    } else {
        const double Wc = content.width();
        chartItem.setFromFrame(F);
        chartItem.setToFrame(F.translated(Wc, 0));
        summaryItem.setFromFrame(SF);
        summaryItem.setToFrame(SF.translated(Wc, 0));
    }
    std::vector<SceneAnimationItemDescription> items{chartItem, summaryItem};
    // The collector lies in the chart's column but is the page's child here:
    // it travels and fades with the chart.
    const QPointF fromShift = chartItem.fromFrame().topLeft() - F.topLeft();
    const QPointF toShift = chartItem.toFrame().topLeft() - F.topLeft();
    for (QWidget* part : {static_cast<QWidget*>(collecting_->drawer()), static_cast<QWidget*>(collecting_->dropArea())}) {
        if (!part || part->isHidden())
            continue;
        SceneAnimationItemDescription item;
        item.setView(part);
        item.setShouldDrawRecursively(true);
        item.setFadeOutOrIn(chartItem.fadeOutOrIn());
        item.setFromFrame(QRectF(part->geometry()).translated(fromShift));
        item.setToFrame(QRectF(part->geometry()).translated(toShift));
        items.push_back(item);
    }
    return items;
}

void ReportPageController::willSlide(bool)
{
    treePieViewController_->selectItem(nullptr);
    stopRefreshingItemViews();
}

void ReportPageController::didSlide(bool slidIn)
{
    if (slidIn) {
        updateLayoutWithResizeAxis(0, true);
        if (sourceController_ && !sourceController_->hasBeenViewedOnce()) {
            selectionController_->unselectItemToCurrentDirectory(currentDirectory());
            treePieViewController_->blossomOut();
            sourceController_->setHasBeenViewedOnce();
        }
        checkItemAvailable(currentDirectory());
    } else {
        if (ReportNavigationHistory* history = navigationHistory())
            history->setLastViewedTreePieAngle(treePieViewController_->treePieAngle());
        if (SourceErrorController* errors = sourceController_ ? sourceController_->errorController() : nullptr)
            if (errors->isDeletionIncompleteInTableShowing() && !errors->isDeletionIncompleteShowing())
                errors->dismissDeletionIncompleteInTable();
        resetSourceControllerIsReplacing(false);
    }
    flushMouseEvents();
    refreshMouse();
}

// ---- Callbacks

void ReportPageController::reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol* controller)
{
    if (Item* item = selectionController_->anySelectedItem())
        checkItemAvailable(item);
    if (QWidget* window = view_->window())
        window->activateWindow();
    if (controller && controller->view())
        sendFakeMouseMovedEvent(*controller->view());
    if (controller == treePieViewController_.get())
        selectionController_->syncTreePieDelayedSelectionNow();
}

void ReportPageController::reportViewControllerUserDidSelectItem(ReportViewControllerProtocol* controller, Item* item,
                                                                 bool fromKeyboard)
{
    if (isUserInputBlocked())
        return;
    if (controller == treePieViewController_.get())
        selectionController_->selectItemFromTreePie(item, true);
    else if (controller == summaryViewController_.get())
        selectionController_->selectItemFromSummary(item, fromKeyboard);
}

void ReportPageController::reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol* controller,
                                                                        Item* item, QPointF initialWindowLocation,
                                                                        const QEvent* event)
{
    if (isUserInputBlocked())
        return;
    collecting_->reportViewControllerUserDidStartDraggingItem(controller, item, initialWindowLocation, event);
}

void ReportPageController::reportViewControllerUserDidResetSelection(ReportViewControllerProtocol*)
{
    selectionController_->syncTreePieDelayedSelectionNow();
}

void ReportPageController::reportViewControllerUserDidClickItem(ReportViewControllerProtocol* controller, Item* item)
{
    expandItemDependingOnType(item, controller);
}

void ReportPageController::reportViewControllerUserDidCheckItem(ReportViewControllerProtocol* controller, Item* item)
{
    if (controller == summaryViewController_.get() && item)
        selectionController_->checkSummaryItems({item});
}

void ReportPageController::reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol* controller,
                                                                  Item* item)
{
    if (controller == summaryViewController_.get() && item)
        selectionController_->uncheckSummaryItem(item);
}

void ReportPageController::treePieViewControllerDidRequestToResetExpandedPackages(
    ReportViewControllerProtocol* controller)
{
    if (controller == treePieViewController_.get())
        collecting_->resetExpandedPackages();
}

void ReportPageController::treePieViewControllerNavigationDidComplete(ReportViewControllerProtocol* controller)
{
    if (controller != treePieViewController_.get())
        return;
    // Packages left on the way up close once the chart has arrived; a
    // drill-down closed them at its fade-out already.
    const bool closing = !collecting_->expandedPackages().packagesToBeCollapsedLater().empty();
    collecting_->resetExpandedPackages();
    if (closing) {
        treePieViewController_->rebuildTreePie();
        summaryViewController_->rebuildSummaryAndItemTableForSameTitleItem(true);
    }
    checkItemAvailable(currentDirectory());
    flushMouseEvents();
    refreshMouse();
}

void ReportPageController::expandItemDependingOnType(Item* item, ReportViewControllerProtocol* sender)
{
    if (!item)
        return;
    Ref<Item> keep(item);
    clickItemVisitor_.setCurrentDirectory(Ref<DirectoryItem>(currentDirectory()));
    item->acceptVisitor(clickItemVisitor_);
    if (const Ref<DirectoryItem>& target = clickItemVisitor_.directoryToMoveTo()) {
        setCurrentDirectory(target.get());
        return;
    }
    if (sender == summaryViewController_.get() && item == summaryViewController_->smallerItemsGroup()) {
        selectionController_->uncheckSummaryItem(item);
        summaryViewController_->setSmallerObjectsExpanded(true, false);
        return;
    }
    if (clickItemVisitor_.isUnclickable() && sender)
        sender->zoomSelectedItem();
}

void ReportPageController::windowDidBecomeMain()
{
    if (!isViewHidden()) {
        refreshItemViews();
        summaryViewController_->rebuildMessage();
    }
    treePieViewController_->updateMouseTracking();
}

void ReportPageController::flushMouseEvents()
{
    if (qv::Application* application = qv::Application::singleton())
        application->flushMouseEvents();
}

void ReportPageController::refreshMouse()
{
    // A drag in progress owns the pointer's meaning; the drop settles it.
    if (draggingItemsMode_ == ReportPageCollecting::DraggingToCollect
        || draggingItemsMode_ == ReportPageCollecting::DraggingToUncollect)
        return;
    if (qv::Application* application = qv::Application::singleton())
        application->postFakeMouseMovedEventToWindow(view_->window());
}

void ReportPageController::mouseDidMove()
{
    collecting_->setWaitingMouseMoveAfterTab(false);
}

void ReportPageController::windowDidResignMain()
{
    selectionController_->unselectItemToCurrentDirectory(currentDirectory());
    selectionController_->unselectCollectorItem();
}

// ---- Special items

std::optional<ButtonDescription> ReportPageController::specialItemButtonDescription(
    uint64_t buttonAction, const std::optional<std::string>& itemDisplayName, bool sidebarOrContextMenu,
    std::shared_ptr<IXButtonStyles>* outButtonStyles)
{
    const SpecialAction* entry = specialAction(buttonAction);
    if (!entry)
        return std::nullopt;
    const char* key = sidebarOrContextMenu ? entry->menuKey : entry->buttonKey;
    if (!key)
        return std::nullopt;
    QString title = text(key);
    if (itemDisplayName)
        title = QString::fromStdString(insertIntoFormat(title.toStdString(), *itemDisplayName));
    if (outButtonStyles)
        *outButtonStyles = entry->infoStyle ? styles_->summaryButtonInfo() : styles_->summaryButtonAction();
    return ButtonDescription::buttonWithTitle(title, Command::commandWithTarget(this, entry->action));
}

std::optional<ButtonDescription> ReportPageController::specialItemContextMenuButtonCommandForItem(Item* item)
{
    if (!item)
        return std::nullopt;
    Source* source = sourceController_ ? sourceController_->source() : nullptr;
    const bool isCloud = source && source->isCloud();
    const bool canBeAdmin = sourceController_ && sourceController_->canBeAdmin();
    const uint8_t fdaStatus = kFullDiskAccessGranted;
    uint64_t action = kSpecialActionNone;
    switch (SpecialType(specialBits(item))) {
    case SpecialType::HiddenSpace:
    case SpecialType::UnknownSpace:
        action = InfoMessageLogic::hiddenSpaceMenuAction(fdaStatus, canBeAdmin, isCloud);
        break;
    case SpecialType::FreeSpace:
        action = InfoMessageLogic::freeSpaceMenuAction();
        break;
    case SpecialType::AvailableSpace:
        action = InfoMessageLogic::availableSpaceMenuAction();
        break;
    case SpecialType::PurgeableSpace:
        action = InfoMessageLogic::purgeableSpaceMenuAction();
        break;
    case SpecialType::ReservedSpace:
        action = InfoMessageLogic::reservedSpaceMenuAction(isCloud);
        break;
    case SpecialType::Snapshots:
        action = InfoMessageLogic::snapshotsGroupMenuAction();
        break;
    default:
        if (item->isSnapshot())
            action = InfoMessageLogic::snapshotMenuAction();
        else if (item->isRestricted() && canBeAdmin
                 && !(item->isDirectory() && static_cast<DirectoryItem*>(item)->isTooLargeForAdminScan()))
            action = InfoMessageLogic::emptyMenuAction(true, true);
        break;
    }
    if (action == kSpecialActionNone)
        return std::nullopt;
    return specialItemButtonDescription(action, item->displayName(), true, nullptr);
}

void ReportPageController::showMoreInfoForItem(QObject* sender)
{
    if (auto description = specialItemContextMenuButtonCommandForItem(selectionController_->selectedItem()))
        if (description->command())
            description->command()->executeWithSender(sender, false);
}

void ReportPageController::reportViewControllerUserDidCommandClickItem(ReportViewControllerProtocol* controller,
                                                                        Item* item)
{
    collecting_->revealItem(item, controller);
}

void ReportPageController::openHelp(const char* topic, const char* subtopic, const char* source)
{
    // Without a provider, the help pages beside the program.
    const std::string address =
        helpURLProvider() ? helpURLProvider()(topic, subtopic ? subtopic : "", source) : std::string();
    HelpBook::open(address.empty() ? HelpBook::topicURL(topic, subtopic ? subtopic : "")
                                   : QUrl(QString::fromStdString(address)));
}

void ReportPageController::openHelpForHiddenSpace(QObject*) { openHelp("HiddenSpace", "StillHiddenSpace", "HiddenSpace"); }
void ReportPageController::openHelpForRestricted(QObject*) { openHelp("Restricted", nullptr, "Restricted"); }
void ReportPageController::openHelpForPurgeableSpace(QObject*) { openHelp("PurgeableSpace", nullptr, "PurgeableSpace"); }
void ReportPageController::openHelpForReservedSpace(QObject*) { openHelp("ReservedSpace", nullptr, "ReservedSpace"); }
void ReportPageController::openHelpForSnapshots(QObject*) { openHelp("Snapshots", nullptr, "Snapshots"); }
void ReportPageController::openHelpForDeletion(QObject*) { openHelp("Restricted", nullptr, "ReportCollector"); }

// Full Disk Access does not exist on this platform; nothing offers this action.
void ReportPageController::openFDA(QObject*) {}

void ReportPageController::relaunch(QObject*)
{
    if (relaunchHandler())
        relaunchHandler()();
}

void ReportPageController::rescanSnapshots(QObject* sender)
{
    if (!sourceController_ || !sourceController_->source()->isVolume())
        return;
    const uint8_t special = specialBits(currentDirectory());
    if (special != uint8_t(SpecialType::Snapshots) && special != uint8_t(SpecialType::HiddenSpace))
        return;
    sourceController_->setSnapshotsNeedRescan(false);
    rescanCurrentFolder(sender);
}

bool ReportPageController::canScriptSnapshots() const
{
    return SnapshotScriptProvider::installed() && sourceController_ && sourceController_->source()->isVolume();
}

void ReportPageController::scriptForSnapshots(QObject*)
{
    if (!canScriptSnapshots())
        return;
    auto* volume = dynamic_cast<VolumeSource*>(sourceController_->source());
    if (!volume)
        return;
    const std::optional<std::string> script =
        MakeSnapshotScript(volume->specialItem(SpecialType::Snapshots), volume->volumePath(),
                           *SnapshotScriptProvider::installed());
    if (!script)
        return;
    if (snapshotScriptDialog_)
        snapshotScriptDialog_->deleteLater();
    auto* dialog = new QDialog(view_->window());
    dialog->setObjectName(QStringLiteral("SnapshotScript"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(text("Report_Snapshots_ScriptTitle"));
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(new QLabel(text("Report_Snapshots_ScriptExplanation"), dialog));
    auto* commands = new QPlainTextEdit(QString::fromStdString(*script), dialog);
    commands->setReadOnly(true);
    column->addWidget(commands);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(text("Report_Snapshots_ScriptCopy"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, dialog,
                     [commands] { QGuiApplication::clipboard()->setText(commands->toPlainText()); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    snapshotScriptDialog_ = dialog;
    dialog->open();
    OpenTerminalAtPathOrAlert(QDir::homePath().toStdString());
    sourceController_->setSnapshotsNeedRescan(true);
    summaryViewController_->rebuildMessage();
}

void ReportPageController::rescanSourceAsAdmin(QObject*)
{
    if (sourceController_)
        sourceController_->enqueueScanAsAdmin(true);
}

void ReportPageController::rescanCurrentFolder(QObject*)
{
    if (sourceController_)
        sourceController_->rescanCurrentFolder();
}

void ReportPageController::rescanSourceAsLastTime(QObject*)
{
    if (sourceController_)
        sourceController_->enqueueScanAsAdmin(sourceController_->isAdmin());
}

// ---- Summary delegate

Item* ReportPageController::summaryViewControllerWantsCurrentTitleItem(SummaryViewController* controller)
{
    return controller == summaryViewController_.get() ? selectionController_->titleSummaryItem() : nullptr;
}

Item* ReportPageController::summaryViewControllerWantsSelectedItem(SummaryViewController* controller,
                                                                   uint8_t* outSender)
{
    if (outSender)
        *outSender = selectionController_->lastSelectionSender();
    return controller == summaryViewController_.get() ? selectionController_->selectedSummaryItem() : nullptr;
}

bool ReportPageController::summaryViewControllerWantsIsDragging(SummaryViewController* controller)
{
    return controller == summaryViewController_.get() && draggingItemsMode_ != 0;
}

bool ReportPageController::summaryViewControllerWantsSnapshotsNeedRescan(SummaryViewController*)
{
    return sourceController_ && sourceController_->source()->isVolume() && sourceController_->snapshotsNeedRescan();
}

DirectoryItem* ReportPageController::summaryViewControllerWantsCurrentDirectory(SummaryViewController* controller)
{
    return controller == summaryViewController_.get() ? currentDirectory() : nullptr;
}

std::optional<ButtonDescription> ReportPageController::summaryViewControllerWantsButtonDescription(
    SummaryViewController* controller, uint64_t buttonAction, std::shared_ptr<IXButtonStyles>* outButtonStyles)
{
    if (controller != summaryViewController_.get())
        return std::nullopt;
    return specialItemButtonDescription(buttonAction, std::nullopt, false, outButtonStyles);
}

void ReportPageController::summaryViewControllerUserWillRequestContextMenuOnTitle(SummaryViewController* controller,
                                                                                   bool onTitle)
{
    if (controller != summaryViewController_.get())
        return;
    isContextMenuOnSummaryTitle_ = onTitle;
    reportViewControllerUserWillRequestContextMenu(controller);
}

} // namespace qv::window
