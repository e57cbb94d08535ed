/*
 * Shows volumes, folders and cloud accounts as rows of one table and keeps those rows in step with
 * a source catalog. Catalog events pass through an observer into insertRow or
 * sourceCatalogDidRemoveSource, and the rows list they change is what lookups, refreshes and the
 * table's row counts read. Paths to scan are turned into a catalog source first; the row made for
 * it supplies the controller that queues the scan. Two repeating timers, sliding in and the end of
 * set-up ask for fresh figures, and a hidden page refreshes no more than the source of the open
 * report. The table also asks here for height limits and changes, which become window resizes
 * unless the window manager sizes the window.
 */
#include "window/SourcePageController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/RequestError.h"
#include "platform/dispatch/Queue.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"
#include "sources/ApplicationServices.h"
#include "sources/FileSourceControllers.h"
#include "sources/ScanQueueController.h"
#include "sources/SourceErrorController.h"
#include "sources/SourceTexts.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/SourcePageStyles.h"
#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/WindowManagerState.h"
#include "window/BlockingWindowAnimation.h"
#include "window/CommandFunction.h"
#include "window/SourceRowView.h"

namespace qv::window {

namespace {

QString pageText(const char* key) { return QString::fromStdString(SourcePageString(key)); }

QString reportText(const char* key) { return QString::fromStdString(localizedString("ReportPageView", key)); }

// Holds an empty function until setCloudRowFactory is called. Cloud sources met while it is empty
// get no row.
SourcePageController::CloudRowFactory& cloudRowFactory()
{
    static SourcePageController::CloudRowFactory factory;
    return factory;
}

// These numbers are the table's list indexes and also the positions in the vector that rowCounts
// returns, whose size of 3 has to grow with them.
constexpr size_t kVolumeList = 0, kFolderList = 1, kCloudList = 2;

} // namespace

// Has to be called before a page is built: setUp goes through the catalog's cloud sources once,
// and those passed over for want of a factory are not tried again there.
void SourcePageController::setCloudRowFactory(CloudRowFactory factory) { cloudRowFactory() = std::move(factory); }

// ----- Rows

struct SourcePageController::Row {
    // Shared ownership, so the source outlives its removal from the catalog until the row itself
    // is destroyed.
    std::shared_ptr<Source> source;
    std::shared_ptr<SourceController> controller;
    std::shared_ptr<lists::QVSTItemView> view;
    // Declared after the view and the controller it was built from, so it is destroyed before the
    // row lets go of them.
    std::unique_ptr<SourceRowView> rowView;
    // One of the list constants above; it is needed again when the view is taken out of the table.
    size_t list = 0;
    // What the catalog names the source by in its events.
    const void* key = nullptr;
};

// The catalog keeps its observers weakly; this one lives with the page.
class SourcePageController::CatalogObserver final : public SourceCatalogObserver {
public:
    // The page is held by a plain pointer. Its destructor takes the observer off the catalog
    // before the rows go, so no event reaches a half-destroyed page.
    explicit CatalogObserver(SourcePageController* page) : page_(page) {}
    void sourceCatalogDidInsertVolumeSource(SourceCatalog* c, VolumeSource* s, size_t i) override
    {
        if (own(c))
            page_->sourceCatalogDidInsertVolumeSource(s, i);
    }
    void sourceCatalogDidRemoveVolumeSource(SourceCatalog* c, VolumeSource* s) override
    {
        if (own(c))
            page_->sourceCatalogDidRemoveSource(s);
    }
    void sourceCatalogDidAddInvisibleVolumeSource(SourceCatalog* c, VolumeSource* s) override
    {
        if (own(c))
            page_->refreshForInvisibleVolume(s);
    }
    void sourceCatalogDidRemoveInvisibleVolumeSource(SourceCatalog* c, VolumeSource* s) override
    {
        if (own(c))
            page_->refreshForInvisibleVolume(s);
    }
    void sourceCatalogDidInsertDirectorySource(SourceCatalog* c, DirectorySource* s, size_t i) override
    {
        if (own(c))
            page_->sourceCatalogDidInsertDirectorySource(s, i);
    }
    void sourceCatalogDidRemoveDirectorySource(SourceCatalog* c, DirectorySource* s) override
    {
        if (own(c))
            page_->sourceCatalogDidRemoveSource(s);
    }
    void sourceCatalogDidAddCloudSource(SourceCatalog* c, CloudSource* s) override
    {
        if (own(c))
            page_->sourceCatalogDidAddCloudSource(s);
    }
    void sourceCatalogDidRemoveCloudSource(SourceCatalog* c, CloudSource* s) override
    {
        if (!own(c))
            return;
        // The row goes first, then the shortened list is stored. While setUp is still making rows
        // nothing is stored, so a partly handled list causes no write.
        page_->sourceCatalogDidRemoveSource(s);
        if (!page_->isLoadingSources_)
            c->saveCloudSourcesToUserDefaults();
    }
    void sourceCatalogDidChangeCredentialsOfCloudSource(SourceCatalog* c, CloudSource*) override
    {
        // The row stays as it is, since just the stored data changed. Unlike adding and removing,
        // this is saved during loading too.
        if (own(c))
            c->saveCloudSourcesToUserDefaults();
    }
    void sourceCatalogDidHaveError(SourceCatalog* c, const std::shared_ptr<const RequestError>& error) override
    {
        if (own(c))
            page_->sourceCatalogDidHaveError(error);
    }
    void sourceCatalogDidInsertStarredSource(SourceCatalog* c, StarredSource* s, size_t) override
    {
        if (own(c))
            page_->sourceCatalogDidInsertStarredSource(s);
    }
    // Starred sources have no row on this page, so there is nothing to take away.
    void sourceCatalogDidRemoveStarredSource(SourceCatalog*, StarredSource*) override {}

private:
    // Compares addresses, so events from another catalog are ignored.
    bool own(SourceCatalog* catalog) const { return catalog == page_->catalog_.get(); }
    SourcePageController* page_;
};

// ----- Set-up

SourcePageController::SourcePageController(std::shared_ptr<VolumeSourceList> volumes, dispatch::Clock& clock)
    : clock_(clock), view_(new QWidget), table_(new QVSTTableView(view_))
{
    // Read before the list is moved from. A null list means the shared catalog is used and has to
    // discover its sources; a given list is taken with the volumes it holds.
    const bool discover = !volumes;
    if (volumes) {
        catalog_ = std::make_shared<SourceCatalog>(std::move(volumes));
        // The first catalog made this way becomes the shared one; an existing shared catalog is
        // not replaced.
        if (!SourceCatalog::current())
            SourceCatalog::setSingleton(catalog_);
    } else {
        // Called before current() so that there is a catalog to point to. The pointer built from
        // it below has no owner: its use count is 0, and the destructor relies on that to leave
        // this catalog in place.
        SourceCatalog::singleton();
        // The shared catalog, held while the page lives.
        catalog_ = std::shared_ptr<SourceCatalog>(std::shared_ptr<SourceCatalog>(), SourceCatalog::current());
    }
    setUp(discover);
}

// Uses the caller's catalog as it stands, with no discovery and without making it the shared one.
// It must not be null, because setUp goes through its lists at once.
SourcePageController::SourcePageController(std::shared_ptr<SourceCatalog> catalog, dispatch::Clock& clock)
    : clock_(clock), catalog_(std::move(catalog)), view_(new QWidget), table_(new QVSTTableView(view_))
{
    setUp(false);
}

// The order matters: table, footer, header and bars must exist before the catalog's sources are
// walked, since insertRow makes its views from the table and binds them at once.
void SourcePageController::setUp(bool discover)
{
    const auto styles = SourcePageStylesShared();
    view_->setObjectName(QStringLiteral("SourcePage"));
    table_->setStyles(styles->table());
    table_->setDelegate(this);
    table_->setDefaultKeyViewFocusLevel(-10);
    table_->rootLayer()->setBackgroundColor(CommonStylesShared()->backgroundColor());
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // Rows inserted during set-up appear in place instead of sliding in one by one; animation is
    // turned on again near the end.
    table_->setAnimationDisabled(true);
    // Alt held shows purgeable space apart from free space: its key events
    // reach whichever widget of the window has the focus.
    if (qApp)
        qApp->installEventFilter(this);

    titleItem_ = std::make_unique<SourceToolbarHostedViewItem>(pageText("Title"), CommonStylesShared()->titlebarLabel(),
                                                               CommonStylesShared()->titlebarLabelVertOffset());

    footer_ = std::make_shared<SourcePageFooter>();
    footer_->setStyles(styles->footer());
    table_->setFooterView(footer_);
    // A child of the page's view, so it is deleted with it. Its entries are added at the end of
    // set-up.
    scanFolderMenu_ = new QMenu(view_);
    auto* scanTarget = new CommandFunction([this] { scanFolder(); }, this);
    footer_->addButton(pageText("Source_Button_ScanFolder"),
                       std::make_shared<Command>(scanTarget, QByteArrayLiteral("run")), nullptr, false);
    // This button has no command of its own; pressing it leads to the menu.
    footer_->addButton(pageText("Source_Button_ScanCloud"), nullptr, scanFolderMenu_, true);
    table_->showFooterViewWithAnimation(false);

    header_ = std::make_shared<SourcePageHeader>();
    header_->setStyles(styles->header());
    // Set before the table takes the header, because the header cannot show itself: it asks its
    // delegate, and the page passes the request to the table.
    header_->setDelegate(this);
    table_->setHeaderView(header_);
    // Both bars share one style and differ in their skin. A bar has to be added to the header
    // before it can slide in.
    auto makeBar = [this](const std::shared_ptr<ScopeBarSkinStyles>& skin) {
        auto bar = header_->createScopeBar();
        bar->setStyles(ScopeBarStylesShared());
        bar->setSkinStyles(skin);
        bar->setRightButtonPadding(9.0);
        bar->setFocusLevel(-1);
        header_->addScopeBar(bar);
        return bar;
    };
    scoreScopeBar_ = makeBar(ScopeBarStylesShared()->whiteSkin());
    errorScopeBar_ = makeBar(ScopeBarStylesShared()->yellowSkin());

    observer_ = std::make_shared<CatalogObserver>(this);
    // Keeps the cloud handlers from writing the account list back to the settings while it is
    // still being read.
    isLoadingSources_ = true;
    // The sources found first, then their rows in the catalog's order, once
    // every list is complete (a list made elsewhere told nobody of its
    // volumes yet either).
    if (discover)
        catalog_->discoverAllSources();
    // Added after discovery, so the sources found there get their rows from the loops below.
    // Observing earlier as well could give one source two rows.
    catalog_->addObserver(observer_);
    // Counts the volumes that get no row too, so the index can run ahead of the rows. With a
    // volume A, one that is not browsable and then B, B comes with index 2 and insertRow lowers it
    // to 1.
    size_t index = 0;
    for (const auto& volume : catalog_->volumeSources())
        sourceCatalogDidInsertVolumeSource(volume.get(), index++);
    // The size is read again on each pass, so the walk stays within the list should an insertion
    // change it.
    for (size_t i = 0; i < catalog_->directorySources().size(); ++i)
        sourceCatalogDidInsertDirectorySource(catalog_->directorySources()[i].get(), i);
    for (const auto& cloud : catalog_->cloudSources())
        sourceCatalogDidAddCloudSource(cloud.get());
    // A copy, because a check that finishes at once may take its placeholder out of the catalog
    // during the loop.
    const auto starred = catalog_->starredSources();
    for (const auto& placeholder : starred)
        placeholder->startSummaryRequest();
    // Cleared before the refresh: from here on, adding or removing a cloud account stores the
    // list.
    isLoadingSources_ = false;
    refreshAllSources();

    // An entry's position is all that its action keeps, so the titles must come in the same order
    // as the cloud names that addCloudAccount looks up.
    const QStringList titles = connectAccountTitles();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QAction* action = scanFolderMenu_->addAction(titles[i]);
        QObject::connect(action, &QAction::triggered, this, [this, i] { addCloudAccount(size_t(i)); });
    }
    if (titles.empty()) {
        QAction* none = scanFolderMenu_->addAction(
            QString::fromStdString(SourcePageStringWithName("Source_Menu_ConnectAccount", "Cloud")));
        // Without any supported cloud the menu shows one entry that cannot be chosen, instead of
        // opening empty.
        none->setEnabled(false);
    }

    // The window takes the rows' height once the page's view is in it (the
    // main window collapses it then).
    table_->setAnimationDisabled(false);
    updateRefreshTimers();
    // Done last, so code that looks the page up through the singleton does not find it before its
    // rows and timers exist.
    qv::SourcePageController::setSingleton(this);
}

// Takes things down from the outside in: first what can call the page (timers, header, catalog),
// then the rows, and the widgets last. Moving the widgets up would leave the rows and the header
// with a dead table.
SourcePageController::~SourcePageController()
{
    // Another page may have registered itself since; its entry must stay.
    if (qv::SourcePageController::singleton() == this)
        qv::SourcePageController::setSingleton(nullptr);
    // The timer handlers capture the page as a plain pointer, so they must not fire once
    // destruction has begun.
    if (localRefreshTimer_)
        localRefreshTimer_.cancel();
    if (cloudRefreshTimer_)
        cloudRefreshTimer_.cancel();
    header_->setDelegate(nullptr);
    catalog_->removeObserver(observer_);
    // Controllers may be held elsewhere and outlive the page, so they are parted from their row
    // views while those still exist.
    for (auto& row : rows_)
        row->controller->unbindFromModelAndView();
    rows_.clear();
    // Applies when the page shares ownership of the current catalog. A count of 2 can be this page
    // and the singleton, and the singleton's share is then given up; the borrowed catalog has a
    // count of 0 and stays current.
    if (SourceCatalog::current() == catalog_.get() && catalog_.use_count() > 1)
        SourceCatalog::setSingleton(nullptr);
    // The table is their host: they let go of it while it still lives.
    header_->disconnectFromIxHost(nullptr);
    footer_->disconnectFromIxHost(nullptr);
    // Deletes the table, the menu and the layout too, as they are children of this widget.
    delete view_;
}

// ----- Page protocol

std::vector<SourceController*> SourcePageController::sourceControllers() const
{
    // In the order the rows were inserted, which can differ from the order on screen. The pointers
    // are not owned and hold only while their rows do.
    std::vector<SourceController*> controllers;
    for (const auto& row : rows_)
        controllers.push_back(row->controller.get());
    return controllers;
}

void SourcePageController::setViewFrame(const QRect& frame)
{
    view_->setGeometry(frame);
    // The table gets its size here instead of at the layout's next pass, so the rows laid out
    // below measure against the new width.
    table_->setGeometry(QRect(0, 0, frame.width(), frame.height()));
    // Rows added before the page had its size are laid out again.
    for (const auto& row : rows_)
        row->view->performLayout();
}

void SourcePageController::setViewHidden(bool hidden)
{
    table_->setAnimationDisabled(hidden);
    view_->setHidden(hidden);
    // Comes after setHidden, because the cloud interval is chosen by whether the view is hidden.
    updateRefreshTimers();
}

ToolbarHostedViewItem* SourcePageController::titlebarItem() const { return titleItem_.get(); }

QWidget* SourcePageController::firstResponderView() const { return table_; }

void SourcePageController::windowDidBecomeMain()
{
    // What changed while the window was in the background (a folder removed
    // in a file manager) shows at once.
    forEachRow([](Row& row) {
        if (SourceErrorController* errors = row.controller->errorController())
            errors->windowDidBecomeActive();
    });
    updateRefreshTimers();
}

// Being in the background does not itself change an interval: updateRefreshTimers looks at the
// view's hidden state alone.
void SourcePageController::windowDidResignMain() { updateRefreshTimers(); }

void SourcePageController::didSlide(bool slidIn)
{
    // Set before anything else, since insertRow reads it to decide whether a new row's errors
    // belong to a page that is not showing.
    isSlidIn_ = slidIn;
    if (slidIn)
        refreshAllSources();
    forEachRow([slidIn](Row& row) { row.controller->sourcePageVisibilityDidChange(slidIn); });
}

// Walks a snapshot, because the body may add or remove rows. With rows A, B and C, if the body
// removes B while handling A, B is skipped and C still gets its turn; rows added meanwhile are not
// visited.
void SourcePageController::forEachRow(const std::function<void(Row&)>& body)
{
    std::vector<Row*> rows;
    rows.reserve(rows_.size());
    for (const auto& row : rows_)
        rows.push_back(row.get());
    // A removed row lives on until the next turn of the main queue, so its
    // address names no other row meanwhile.
    for (Row* row : rows)
        if (std::any_of(rows_.begin(), rows_.end(), [row](const auto& each) { return each.get() == row; }))
            body(*row);
}

std::vector<SceneAnimationItemDescription> SourcePageController::animationItemsForSlideAnimationOffOrOn(bool on,
                                                                                                     bool) const
{
    // The table's bounds, in the page's coordinates (the table fills the page).
    const QRectF bounds(table_->geometry());
    // One table width to the left. For a table 800 wide at x 0 this is x -800: sliding on runs
    // from -800 to 0, sliding off from 0 to -800.
    const QRectF aside = bounds.translated(-bounds.width(), 0);
    SceneAnimationItemDescription item;
    item.setView(table_);
    item.setShouldDrawRecursively(true);
    item.setFromFrame(on ? aside : bounds);
    item.setToFrame(on ? bounds : aside);
    return {item};
}

void SourcePageController::applicationWillTerminate()
{
    // Scans are stopped before the sources are written, so that saving does not start with scans
    // still going.
    cancelAllScans();
    catalog_->saveAllSources();
}

std::vector<size_t> SourcePageController::rowCounts() const
{
    // Has three entries even when lists are empty: two volumes and one folder give 2, 1, 0.
    std::vector<size_t> counts(3, 0);
    for (const auto& row : rows_)
        ++counts[row->list];
    return counts;
}

// ----- Rows for sources

void SourcePageController::insertRow(std::shared_ptr<Source> source, std::shared_ptr<SourceController> controller,
                                     size_t list, size_t index, bool scroll, const void* key)
{
    // Source and controller must not be null. The row is filled and bound completely before the
    // page or the table knows of it, so neither meets a row without a model.
    auto row = std::make_unique<Row>();
    row->source = std::move(source);
    row->controller = std::move(controller);
    row->list = list;
    row->key = key;
    // Only the low 16 bits are kept, as the view takes a 16-bit base: 70000 becomes 4464.
    row->view = table_->createItemViewWithSizeMathBase(uint16_t(row->source->sizeMathBase() & 0xFFFF));
    row->rowView = std::make_unique<SourceRowView>(row->view, row->controller);
    auto* folder = dynamic_cast<DirectorySource*>(row->source.get());
    // Set by sourceFromPath for a folder about to be scanned, so that its row starts out showing
    // progress. It is cleared once used and does not affect a later row for the same folder.
    if (folder && folder->initialProgressState()) {
        row->view->setProgressStateWithAnimation(false);
        folder->setInitialProgressState(0);
    }
    row->controller->bindToModel(row->source, row->rowView.get());
    // Otherwise its errors would be said for a source page that does not
    // show (a folder handed over while a report shows).
    if (!isSlidIn_)
        if (SourceErrorController* errors = row->controller->errorController())
            errors->reportPageDidShow();
    // A volume that arrives while Alt is held has to show its space the same way as the rows
    // already there.
    if (auto* volumeController = dynamic_cast<VolumeSourceController*>(row->controller.get()))
        volumeController->setIncludePurgeableIntoFree(includePurgeableIntoFree_);
    size_t inList = 0;
    for (const auto& each : rows_)
        inList += each->list == list ? 1 : 0;
    // Limits the index to the end of the list: index 5 in a list of two rows gives 2, and the
    // largest size_t, used for cloud rows, always means last.
    const size_t listIndex = std::min(index, inList);
    // View and controller are kept aside because the row is moved from two lines further down.
    std::shared_ptr<lists::QVSTItemView> view = row->view;
    SourceController* raw = row->controller.get();
    // The row joins the list before the table gets its view, so that list counts the table asks
    // for during the insertion already include it.
    rows_.push_back(std::move(row));
    table_->addItemView(view, list, listIndex, scroll);
    raw->refreshSourceAsync();
}

void SourcePageController::sourceCatalogDidInsertVolumeSource(VolumeSource* volume, size_t index)
{
    // Volumes that are not browsable stay in the catalog without a row. Their removal later finds
    // no matching key and does nothing.
    if (!volume || !volume->isBrowsable())
        return;
    // The event brings a plain pointer while a row needs shared ownership, so the owner is looked
    // up in the catalog. If the volume has already left the list, no row is made.
    std::shared_ptr<VolumeSource> held;
    for (const auto& each : catalog_->volumeSources())
        if (each.get() == volume)
            held = each;
    if (!held)
        return;
    insertRow(held, std::make_shared<VolumeSourceController>(clock_), kVolumeList, index, false, volume);
}

void SourcePageController::sourceCatalogDidInsertDirectorySource(DirectorySource* folder, size_t index)
{
    std::shared_ptr<DirectorySource> held;
    for (const auto& each : catalog_->directorySources())
        if (each.get() == folder)
            held = each;
    if (!held)
        return;
    // Folder rows are scrolled into view on insertion, unlike volume rows. That is why a new
    // folder needs no scrolling when its scan starts.
    insertRow(held, std::make_shared<DirectorySourceController>(clock_), kFolderList, index, true, folder);
}

void SourcePageController::sourceCatalogDidAddCloudSource(CloudSource* cloud)
{
    if (!cloudRowFactory())
        return;
    // The factory may supply a source object other than the catalog's own, so the row is keyed by
    // the catalog's pointer, which the removal event will name. A result lacking a source or a
    // controller makes no row.
    CloudRow made = cloudRowFactory()(cloud);
    if (!made.source || !made.controller)
        return;
    insertRow(made.source, made.controller, kCloudList, size_t(-1), true, cloud);
    // Accounts read back during set-up are already stored, so just later additions are written.
    if (!isLoadingSources_)
        catalog_->saveCloudSourcesToUserDefaults();
}

// The key is only compared, not followed, so it does not matter what kind of source it points to.
void SourcePageController::sourceCatalogDidRemoveSource(const void* key)
{
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if ((*it)->key != key)
            continue;
        // Out of the list before the table removes the view, so that counts asked for during the
        // removal no longer include it.
        std::unique_ptr<Row> row = std::move(*it);
        rows_.erase(it);
        table_->removeItemView(row->view, row->list);
        row->controller->unbindFromModelAndView();
        // The removal may come from inside the controller's own call: it goes
        // on the next turn of the main queue.
        std::shared_ptr<Row> late(row.release());
        // The block does nothing; its captured pointer keeps the row alive. When the block is
        // discarded after its turn, the last reference goes and the row is destroyed.
        dispatch::Queue::main().async([late] {});
        return;
    }
}

void SourcePageController::sourceCatalogDidInsertStarredSource(StarredSource* starred)
{
    // Over the catalog's copy: a synchronous check may remove the placeholder.
    const auto all = catalog_->starredSources();
    for (const auto& each : all)
        if (each.get() == starred)
            each->startSummaryRequest();
}

void SourcePageController::refreshForInvisibleVolume(VolumeSource* volume)
{
    // Volumes in one APFS container share its free space, so a hidden volume coming or going can
    // change the figures of its visible siblings. Siblings without a row are skipped.
    for (const auto& sibling : catalog_->visibleAPFSSiblingsForInvisibleVolume(volume))
        if (SourceController* controller = existingSourceControllerForSource(sibling.get()))
            controller->refreshSourceAsync();
}

void SourcePageController::sourceCatalogDidHaveError(const std::shared_ptr<const RequestError>& error)
{
    // Stays empty for sign-in and redirection errors, which then show text alone. A null error
    // falls through to the general message with the log button.
    std::optional<ButtonDescription> button;
    QString message;
    if (error && error->domain == "CloudSourceAuthRequestError") {
        // A sign-in that cannot start says what the user is to set or mend.
        message = QString::fromStdString(error->message);
    } else if (error && error->domain == "OA2RedirectionError") {
        // Code 3 gives the text about waiting too long; other codes in this domain are reported as
        // a lost connection.
        message = reportText(error->code == 3 ? "Report_ScopebarError_WaitingTimedOut"
                                              : "Report_ScopebarError_ConnectionLost");
    } else {
        message = reportText("Report_ScopebarError_APIError");
        // The feedback form gets the error, never a token.
        button = ButtonDescription::buttonWithTitle(
            reportText("Report_ScopebarError_Button_ViewLog"),
            std::make_shared<Command>(new CommandFunction(
                                          [error] {
                                              if (AppDelegate* delegate = AppDelegate::singleton())
                                                  delegate->reportBug(error);
                                          },
                                          this),
                                      QByteArrayLiteral("run")));
    }
    showErrorScopeBarMessage(message, button);
}

void SourcePageController::showErrorScopeBarMessage(const QString& message,
                                                    const std::optional<ButtonDescription>& button)
{
    // The bar's close command leads back to hideErrorScopeBar; a new command target is made for
    // each message.
    auto* closeTarget = new CommandFunction([this] { hideErrorScopeBar(); }, this);
    header_->slideInScopeBar(*errorScopeBar_, true, message, button,
                             std::make_shared<Command>(closeTarget, QByteArrayLiteral("run")));
}

void SourcePageController::hideErrorScopeBar()
{
    // The close command may arrive when the bar is already gone; sliding it out again is avoided.
    if (errorScopeBar_->isShowing())
        header_->slideOutScopeBar(*errorScopeBar_, true);
}

void SourcePageController::headerDidRequestToShow(SourcePageHeader& header, bool animated)
{
    // The header decides when it wants to be seen, but the table owns the space, so the table
    // carries the change out. Requests from another header are ignored.
    if (&header == header_.get())
        table_->showHeaderViewWithAnimation(animated);
}

void SourcePageController::headerDidRequestToHide(SourcePageHeader& header, bool animated)
{
    if (&header == header_.get())
        table_->hideHeaderViewWithAnimation(animated);
}

// ----- Sources and scans

std::shared_ptr<Source> SourcePageController::sourceFromPath(const std::string& path, bool createNew,
                                                             bool initialProgressState, bool* outIsExisting)
{
    // Volumes are searched before folders, so the path of a mounted volume gives the volume even
    // if a folder source has the same path. Paths are compared character by character, so callers
    // must pass them cleaned.
    std::shared_ptr<Source> result;
    bool existing = false;
    for (const auto& volume : catalog_->volumeSources())
        if (volume->isBrowsable() && volume->path() == path) {
            result = volume;
            existing = true;
            break;
        }
    // A folder whose volume is unmounted does not count as a match: the same path may now lead to
    // something else, and with createNew a separate source is made for it.
    if (!result)
        for (const auto& folder : catalog_->directorySources())
            if (!folder->isParentVolumeSourceUnmounted() && folder->path() == path) {
                result = folder;
                existing = true;
                break;
            }
    if (!result && createNew) {
        auto folder = DirectorySource::create(path);
        // Parent and progress state are set before the folder joins the catalog, because the row
        // made for it reads the progress state on insertion.
        folder->setParentVolumeSource(catalog_->parentVolumeSourceRefFromPath(path));
        folder->setInitialProgressState(initialProgressState ? 1 : 0);
        catalog_->connectDirectorySource(folder, SourceCatalog::NotFound);
        result = folder;
    }
    if (outIsExisting)
        *outIsExisting = existing;
    return result;
}

SourceController* SourcePageController::createSourceFromPath(const std::string& path, bool initialProgressState,
                                                             bool* outIsExisting)
{
    auto source = sourceFromPath(path, true, initialProgressState, outIsExisting);
    // Relies on the catalog reporting the new folder to the observer before the call above
    // returns. Without a row by then the result is null, which startScanningSourceController
    // accepts.
    return existingSourceControllerForSource(source.get());
}

// The existing flag must come from the lookup that found the source. A source already listed is
// also scrolled to, even when its scan is under way, so the user sees the row that the request led
// to.
void SourcePageController::startScanningSourceController(SourceController* controller, bool isExisting)
{
    if (!controller)
        return;
    if (isExisting) {
        // A source already scanning or waiting is not queued again: it
        // would wait behind its own scan.
        if (!controller->isScanning() && !controller->isWaiting())
            controller->enqueueScanAsAdmin(false);
        if (lists::QVSTItemView* row = rowForController(controller))
            table_->scrollToItemView(*row);
    } else if (!controller->isScanning()) {
        controller->enqueueScanAsAdmin(false);
    }
}

// Cleaning makes differently written paths meet the same source: "/data/x/../y/" becomes
// "/data/y", which matches a folder stored that way instead of adding a second row.
SourceController* SourcePageController::scanPath(const std::string& requested)
{
    // A folder the user may not read is scanned too: as far as the user
    // can, marked restricted, with the administrator's scan on its row.
    const QFileInfo info(QString::fromStdString(requested));
    // Missing paths and plain files end here, before a source is created. A link that leads to a
    // folder passes.
    if (!info.isDir())
        return nullptr;
    // The path as given, made absolute and clean (a link to a folder is
    // scanned as that link's folder).
    const std::string path = QDir::cleanPath(info.absoluteFilePath()).toStdString();
    bool existing = false;
    // With true, a new folder's row shows progress from its first appearance instead of switching
    // to it once the scan begins.
    SourceController* controller = createSourceFromPath(path, true, &existing);
    startScanningSourceController(controller, existing);
    return controller;
}

SourceController* SourcePageController::existingSourceControllerForSource(const Source* source) const
{
    // Matches the source that the controller is bound to, not the one stored in the row. A null
    // source finds nothing, even if a controller has none.
    for (const auto& row : rows_)
        if (source && row->controller->source() == source)
            return row->controller.get();
    return nullptr;
}

SourceController* SourcePageController::controllerForPath(const std::string& path) const
{
    // An empty path finds nothing, so it cannot match a source whose own path is empty.
    for (const auto& row : rows_)
        if (!path.empty() && row->source->path() == path)
            return row->controller.get();
    return nullptr;
}

// The result belongs to the row and is good until that row is removed; null means the controller
// has no row on this page.
lists::QVSTItemView* SourcePageController::rowForController(const SourceController* controller) const
{
    for (const auto& row : rows_)
        if (row->controller.get() == controller)
            return row->view.get();
    return nullptr;
}

SourceRowView* SourcePageController::rowViewForController(const SourceController* controller) const
{
    for (const auto& row : rows_)
        if (row->controller.get() == controller)
            return row->rowView.get();
    return nullptr;
}

void SourcePageController::cancelAllScans()
{
    // Uses the guarded walk, so a cancel that leads to a row's removal does not upset the loop.
    forEachRow([](Row& row) { row.controller->cancelScan(); });
}

std::string SourcePageController::firstScanningControllerDisplayName() const
{
    // First means the earliest inserted row, not the topmost. An empty string says that no row is
    // scanning.
    for (const auto& row : rows_)
        if (row->controller->isScanning())
            return row->source->displayName();
    return {};
}

std::string SourcePageController::firstDeletingControllerDisplayName() const
{
    // The countdown before a deletion counts as deleting, so the caller hears of it before the
    // first file goes.
    for (const auto& row : rows_)
        if (row->controller->isCountingDown() || row->controller->isDeleting())
            return row->source->displayName();
    return {};
}

std::string SourcePageController::firstNonEmptyCollectorControllerDisplayName() const
{
    for (const auto& row : rows_)
        if (!row->source->collector().isEmpty())
            return row->source->displayName();
    return {};
}

bool SourcePageController::isDiskAtPath(const std::string& path) const
{
    // Folder sources are left out: a path that is only a listed folder gives false, as does a
    // volume path written with an extra slash.
    for (const auto& volume : catalog_->volumeSources())
        if (volume->isBrowsable() && volume->path() == path)
            return true;
    return false;
}

QRectF SourcePageController::frameForSourceController(const SourceController* controller) const
{
    lists::QVSTItemView* row = rowForController(controller);
    // Null while the page's view stands alone, since a widget without a parent is its own window
    // in Qt and does not count as one here.
    QWidget* win = window();
    if (!row || !win)
        return {};
    // The row's frame is in table coordinates; adding the table's corner gives window coordinates.
    // A row at y 40 in a table placed 30 below the window's top comes out at y 70.
    const QRectF frame = table_->itemViewFrameWithScrollOffset(*row);
    return frame.translated(table_->mapTo(win, QPoint(0, 0)));
}

void SourcePageController::scrollToController(const SourceController* controller)
{
    if (lists::QVSTItemView* row = rowForController(controller))
        table_->scrollToItemView(*row);
}

void SourcePageController::logScanningTasks() const
{
    QV_LOG("===== Logging folders being scanned: ");
    for (const auto& row : rows_) {
        QV_LOG("===== Source %s", row->source->displayName().c_str());
        row->controller->logScanningTasks();
    }
}

// Installed on the application, so it sees the events of other objects and windows too. It watches
// without consuming: each event goes on to the base class and then to its receiver.
bool SourcePageController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // Key events also pass through objects that are not widgets, and through other windows;
        // both are left out here.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == view_->window()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The key's own event carries the state before it changes.
            const bool altDown = key->key() == Qt::Key_Alt ? type == QEvent::KeyPress
                                                            : key->modifiers().testFlag(Qt::AltModifier);
            // Pressing Alt gives false, so purgeable space is shown apart. Pressing another key
            // with Alt still held reads the modifier and keeps false; releasing Alt gives true
            // again.
            setIncludePurgeableIntoFree(!altDown);
        }
    } else if (type == QEvent::WindowDeactivate && watched == view_->window()) {
        // A release that happens in another window never arrives here.
        setIncludePurgeableIntoFree(true);
    }
    return QObject::eventFilter(watched, event);
}

void SourcePageController::setIncludePurgeableIntoFree(bool include)
{
    // Key repeats, and the same event offered to a parent widget, bring the same value many times.
    // Returning here spares the rows needless updates.
    if (include == includePurgeableIntoFree_)
        return;
    includePurgeableIntoFree_ = include;
    for (const auto& row : rows_)
        if (auto* volume = dynamic_cast<VolumeSourceController*>(row->controller.get()))
            volume->setIncludePurgeableIntoFree(include);
}

// ----- Refreshing

void SourcePageController::refreshAllSources()
{
    refreshAllLocalSources();
    refreshCloudSources();
}

void SourcePageController::refreshAllLocalSources()
{
    // With the page hidden, only the source of the open report is worth refreshing, and only if it
    // is a local one. The rows catch up when didSlide brings the page back.
    if (view_->isHidden()) {
        qv::ReportPageController* report = qv::ReportPageController::singleton();
        SourceController* shown = report ? report->sourceController() : nullptr;
        if (shown && shown->source() && !shown->source()->isCloud())
            shown->refreshSourceAsync();
        return;
    }
    forEachRow([](Row& row) {
        // A row being scanned is passed over, since its scan is already gathering its figures.
        if (!row.source->isCloud() && !row.controller->isScanning())
            row.controller->refreshSourceAsync();
    });
    const auto starred = catalog_->starredSources();
    for (const auto& placeholder : starred)
        placeholder->startSummaryRequest();
}

void SourcePageController::refreshCloudSources()
{
    // The counterpart of the local case: while the page is hidden, the report's source is
    // refreshed here only if it is a cloud one, so one source is not served by both timers.
    if (view_->isHidden()) {
        qv::ReportPageController* report = qv::ReportPageController::singleton();
        SourceController* shown = report ? report->sourceController() : nullptr;
        if (shown && shown->source() && shown->source()->isCloud())
            shown->refreshSourceAsync();
        return;
    }
    forEachRow([](Row& row) {
        if (row.source->isCloud() && !row.controller->isScanning())
            row.controller->refreshSourceAsync();
    });
}

void SourcePageController::updateRefreshTimers()
{
    // Made once and kept, as its interval does not depend on whether the page shows.
    if (!localRefreshTimer_) {
        localRefreshTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
        const auto interval = dispatch::fromSeconds(kLocalRefreshInterval);
        localRefreshTimer_.setTimer(interval, interval);
        localRefreshTimer_.setEventHandler([this] { refreshAllLocalSources(); });
        localRefreshTimer_.resume();
    }
    const double interval = view_->isHidden() ? kCloudRefreshIntervalHidden : kCloudRefreshIntervalVisible;
    // The timer is replaced only when the interval really changes. Window activation calls this
    // method too, and restarting the timer each time would push the next refresh a full interval
    // away.
    if (cloudRefreshTimer_ && std::abs(cloudRefreshInterval_ - interval) > 0.1) {
        cloudRefreshTimer_.cancel();
        cloudRefreshTimer_ = {};
    }
    if (!cloudRefreshTimer_) {
        cloudRefreshInterval_ = interval;
        cloudRefreshTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
        const auto every = dispatch::fromSeconds(interval);
        cloudRefreshTimer_.setTimer(every, every);
        // Captures the page without holding it; the destructor cancels the timer first.
        cloudRefreshTimer_.setEventHandler([this] { refreshCloudSources(); });
        cloudRefreshTimer_.resume();
    }
}

// ----- Commands

void SourcePageController::scanFolder()
{
    // One folder dialog at a time: a second request while it is open does nothing.
    if (scanFolderDialog_)
        return;
    QWidget* parent = window();
    auto* dialog = new QFileDialog(parent, QString(), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setWindowTitle(pageText("Source_ScanFolderPanel_Title"));
    dialog->setLabelText(QFileDialog::Accept, pageText("Source_Button_Scan"));
    // With no window to attach to, the dialog blocks the whole application instead of its parent
    // window.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    scanFolderDialog_ = dialog;
    // The page is the connection's context, so the connection ends if the page is destroyed while
    // the dialog is open.
    QObject::connect(dialog, &QFileDialog::accepted, this, [this, dialog] {
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty())
            return;
        const std::string path = chosen.front().toStdString();
        // After the sheet has closed.
        QPointer<SourcePageController> self(this);
        // The path is copied because the dialog deletes itself on closing. The page is held weakly
        // because it may be gone when this turn comes.
        dispatch::Queue::main().async([self, path] {
            if (!self)
                return;
            // The main window, when there is one, decides how the folder is opened; a page without
            // one scans it directly.
            if (MainWindowController* main = MainWindowController::shared())
                main->applicationOpenFile(path);
            else
                self->scanPath(path);
        });
    });
    // Returns at once; the choice arrives later through the accepted signal.
    dialog->open();
}

void SourcePageController::addCloudAccount(size_t index)
{
    const auto names = catalog_->cloudSourceSupportedCloudNames();
    // The names are read again when the entry is chosen, so a position past the end of the present
    // list is ignored.
    if (index < names.size())
        catalog_->addCloudAccountWithCloudName(names[index]);
}

SourceController* SourcePageController::lastViewedSourceController() const
{
    return ScanQueueController::singleton().lastViewedSourceController();
}

SourcePageController::MenuItemState SourcePageController::validateRescanMenuItem(SourceAction action,
                                                                                 bool pagesSliding) const
{
    MenuItemState state;
    SourceController* controller = lastViewedSourceController();
    const std::string name = controller && controller->source() ? controller->source()->displayName() : std::string();
    // Picks the title with the source's name when there is a last viewed controller, and the
    // nameless one otherwise. The title is set even if the item ends up disabled.
    auto title = [&](const char* key, const char* noneKey) {
        state.title = controller ? FormatWithArgument(localizedString("MainWindow", key), name)
                                 : localizedString("MainWindow", noneKey);
    };
    switch (action) {
    case SourceAction::RescanSourceAsLastTime: title("Main_Menu_RescanAsLastTime", "Main_Menu_RescanAsLastTimeNone"); break;
    case SourceAction::RescanSourceAsNormalUser:
        title("Main_Menu_RescanAsNormalUser", "Main_Menu_RescanAsNormalUserNone");
        break;
    case SourceAction::RescanSourceAsAdmin: title("Main_Menu_RescanAsAdminQuick", "Main_Menu_RescanAsAdminQuickNone"); break;
    // The title is left empty for this action, but it still goes through the enabling checks
    // below, unlike the actions in the default case.
    case SourceAction::RescanCurrentFolder: break;
    default: return state;
    }
    // Nothing can be rescanned while pages slide or while the source's volume is away.
    if (!controller || pagesSliding || !controller->source() || controller->source()->isUnmounted())
        return state;
    SourceMenuItem probe;
    probe.title = state.title;
    probe.action = action;
    // Only the answer is taken from the controller; whatever it does to the probe's title does not
    // reach the menu.
    state.enabled = controller->validateMenuItem(probe);
    return state;
}

std::string SourcePageController::alternateRescanAsAdminTitle(bool optionDown) const
{
    SourceController* controller = lastViewedSourceController();
    // Asking for the title also changes the controller: its mode follows the Option state, so
    // choosing the item does what the title says, 1 for full and 0 for quick.
    if (controller)
        controller->setRescanAsAdminMenuMode(optionDown ? 1 : 0);
    const char* key = optionDown ? "Main_Menu_RescanAsAdminFull" : "Main_Menu_RescanAsAdminQuick";
    const char* none = optionDown ? "Main_Menu_RescanAsAdminFullNone" : "Main_Menu_RescanAsAdminQuickNone";
    if (!controller || !controller->source())
        return localizedString("MainWindow", none);
    return FormatWithArgument(localizedString("MainWindow", key), controller->source()->displayName());
}

// ----- Window height

QWidget* SourcePageController::window() const { return view_->window() != view_ ? view_->window() : nullptr; }

// Null unless the main window's source page is this very one. A page in a window of its own then
// falls back on measuring its widgets.
MainWindowLayoutController* SourcePageController::layoutController() const
{
    MainWindowController* owner = MainWindowController::shared();
    return owner && owner->sourcePageViewController() == this ? &owner->layoutController() : nullptr;
}

double SourcePageController::expandedWindowHeight() const
{
    if (MainWindowLayoutController* layout = layoutController())
        return layout->calculateMaxExpandedHeight();
    // A window of its own (tests): the screen's height.
    QWidget* win = window();
    QScreen* screen = win && win->screen() ? win->screen() : QGuiApplication::primaryScreen();
    // 10000 serves as a height without practical limit when there is no screen to ask.
    return screen ? screen->availableGeometry().height() : 10000;
}

double SourcePageController::minCollapsedWindowHeight() const
{
    return MainWindowLayoutController::calculateMinCollapsedHeight();
}

double SourcePageController::collapsedWindowHeight() const
{
    double content = table_->calculateDocumentHeight(true);
    if (footer_->showing())
        content += footer_->frameSize().height();
    if (header_->showing())
        content += header_->frameSize().height();
    const double chrome = chromeHeight();
    // The upper limit is applied last and wins. Rows and footer of 350 with chrome of 40 make 390;
    // a minimum of 450 raises that to 450, and an expanded height of 400 would bring it down to
    // 400.
    return std::min(expandedWindowHeight(), std::max(minCollapsedWindowHeight(), content + chrome));
}

// The layout controller's frame for an empty content is the chrome alone. Otherwise it is the
// page's distance from the window's top, and 0 with no window.
double SourcePageController::chromeHeight() const
{
    // What the window holds above the page (the title strip); the page
    // reaches the window's bottom.
    if (MainWindowLayoutController* layout = layoutController())
        return layout->frameSizeForContentSize(QSize(0, 0)).height();
    QWidget* win = window();
    return win ? std::max(0, view_->mapTo(win, QPoint(0, 0)).y()) : 0;
}

double SourcePageController::maxTableHeight() const { return expandedWindowHeight() - chromeHeight(); }

double SourcePageController::minTableHeight() const
{
    // The larger of the two is taken first so the result is not negative: a minimum of 300 with
    // chrome of 40 gives 260, while a minimum of 30 gives 0.
    return std::max(minCollapsedWindowHeight(), chromeHeight()) - chromeHeight();
}

void SourcePageController::setWindowFrame(const QRect& target, double duration, bool keepsPosition)
{
    QWidget* win = window();
    if (!win)
        return;
    const QRect start = win->geometry();
    isAnimatingWindow_ = true;
    for (const auto& row : rows_)
        row->controller->pauseProgressAnimation();
    // The limits hold the page's height: they let this change through and
    // are set again for the new height after it.
    win->setMinimumHeight(std::min({win->minimumHeight(), start.height(), target.height()}));
    // The range is widened to hold both ends. A window fixed at 500 that is to become 700 gets
    // limits of 500 and 700; without this Qt would hold each step at 500.
    win->setMaximumHeight(std::max({win->maximumHeight(), start.height(), target.height()}));
    // The step captures locals by reference, so it must not run after this method has returned.
    runBlockingWindowAnimation(duration, [&](double t) {
        // Eases in and out: t of 0, 0.5 and 1 stay as they are, but 0.25 gives 0.15625. From a
        // height of 400 to 600 that step is 431 instead of 450.
        const double eased = t * t * (3 - 2 * t);
        const int height = int(std::lround(start.height() + (target.height() - start.height()) * eased));
        const int y = int(std::lround(start.y() + (target.y() - start.y()) * eased));
        if (keepsPosition)
            win->resize(target.width(), height);
        else
            win->setGeometry(QRect(target.x(), y, target.width(), height));
    });
    // Comes after the last step; set earlier, the limits for the new height would stop the
    // animation on its way.
    if (MainWindowLayoutController* layout = layoutController())
        layout->applySizeLimits();
    isAnimatingWindow_ = false;
    for (const auto& row : rows_)
        row->controller->resumeProgressAnimation();
}

void SourcePageController::expandWindowToHeight(double height, bool animated, bool faster)
{
    QWidget* win = window();
    if (!win)
        return;
    // The window manager sizes a maximised or full-screen window.
    if (isWindowSizedByWindowManager(window()))
        return;
    // Zero or a negative height asks for the greatest height available.
    if (height <= 0)
        height = expandedWindowHeight();
    const QRect current = win->geometry();
    // Qt's y runs down: the top edge stays where it is.
    const QRect target(current.x(), current.y(), current.width(), int(std::lround(height)));
    // With a duration of 0 the frame is set without animation. The call is made even if the height
    // already fits, so the size limits are applied again.
    setWindowFrame(target, animated && current.height() != target.height()
                               ? (faster ? kFasterWindowAnimationDuration : kWindowAnimationDuration)
                               : 0);
}

void SourcePageController::collapseWindowWithAnimation(bool animated, bool faster)
{
    collapseWindow(animated ? (faster ? kFasterWindowAnimationDuration : kWindowAnimationDuration) : 0, false);
}

void SourcePageController::collapseWindowAfterWindowManagerMove()
{
    // Only the size is asked for: Qt may not know the frame's new place yet,
    // and its stale position would move the window back.
    collapseWindow(0, true);
}

void SourcePageController::collapseWindow(double duration, bool keepsPosition)
{
    QWidget* win = window();
    if (!win || isWindowSizedByWindowManager(win))
        return;
    const QRect current = win->geometry();
    const int height = int(std::lround(std::min(collapsedWindowHeight(), expandedWindowHeight())));
    // Ends before setWindowFrame, so progress animations are not paused and limits are not touched
    // for nothing.
    if (current.height() == height)
        return;
    const QRect target(current.x(), current.y(), current.width(), height);
    setWindowFrame(target, duration, keepsPosition);
}

void SourcePageController::updateWindowHeightBy(double delta, double duration)
{
    QWidget* win = window();
    // While the page is hidden, changes in its table must not resize a window that is showing
    // something else.
    if (!win || view_->isHidden())
        return;
    if (win->isFullScreen()) {
        // The window stays; the rows' block grows about the screen's middle.
        if (MainWindowLayoutController* layout = layoutController())
            layout->updateLayout();
        return;
    }
    if (isWindowSizedByWindowManager(window()))
        return;
    const QRect current = win->geometry();
    // The delta may be negative and need not be whole: 600 with -80.4 gives 520. One below half a
    // pixel leaves the frame equal to the present one and ends at the check below.
    const int height = int(std::lround(current.height() + delta));
    const QRect target(current.x(), current.y(), current.width(), height);
    if (target == current)
        return;
    setWindowFrame(target, duration);
}

std::vector<size_t> SourcePageController::sourceTableDidRequestSourceListCounts(STTableView& table)
{
    // The page answers for its own table only; another one is told of no lists at all.
    if (&table != table_)
        return {};
    // The rows the page has: while the catalog discovers, its lists may hold
    // sources whose rows have not come yet.
    return rowCounts();
}

double SourcePageController::sourceTableViewDidRequestMinHeight(STTableView& table)
{
    if (&table != table_)
        return 0;
    QWidget* win = window();
    // In full screen the minimum and the maximum are both the table's present height, so the table
    // has no room to ask for another one.
    return win && win->isFullScreen() ? table_->height() : minTableHeight();
}

double SourcePageController::sourceTableViewDidRequestMaxHeight(STTableView& table)
{
    if (&table != table_)
        return 0;
    QWidget* win = window();
    // Without a window there is nothing to grow into, so the present height is the limit.
    if (!win)
        return table_->height();
    return win->isFullScreen() ? table_->height() : maxTableHeight();
}

void SourcePageController::sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta,
                                                                       double duration)
{
    // The table reports by how much its rows changed, and the window follows by the same amount
    // over the same time.
    if (&table == table_)
        updateWindowHeightBy(delta, duration);
}

} // namespace qv::window
