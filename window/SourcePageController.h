#pragma once
// The source page: the table of sources (volumes, folders, cloud accounts in
// three lists) under a header that carries message bars and above a footer
// with "Scan Folder" and "Scan Cloud". It observes the source catalog and
// keeps one source controller per row; refreshes local sources every second
// and cloud accounts every 20 s (5 s while hidden, then only the report's
// source); turns a path into a source (a volume or folder with exactly that
// path, else a new folder source) and scans it; shows catalog errors in the
// yellow bar; and sizes the window to its rows, keeping the top edge.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/SceneAnimationItemDescription.h"
#include "lists/sources/STTableView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"
#include "sources/PageServices.h"
#include "sources/SourceCatalog.h"
#include "sources/SourceCommands.h"
#include "uikit/styles/ButtonDescription.h"
#include "window/PageViewController.h"
#include "window/SourcePageViews.h"

#include <QFileDialog>

class QAction;
class QMenu;

namespace qv {

class QVSTTableView;
class Source;
class SourceController;
namespace lists {
class QVSTItemView;
}

namespace window {

class MainWindowLayoutController;
class SourceRowView;

class SourcePageController final : public QObject,
                                   public qv::SourcePageController,
                                   public PageViewController,
                                   public STTableViewDelegate,
                                   public SourcePageHeaderDelegate {
    Q_OBJECT
public:
    static constexpr double kLocalRefreshInterval = 1.0;
    static constexpr double kCloudRefreshIntervalVisible = 20.0;
    static constexpr double kCloudRefreshIntervalHidden = 5.0;
    static constexpr double kWindowAnimationDuration = 0.2;
    static constexpr double kFasterWindowAnimationDuration = 0.1;

    // A cloud account's row: its source and bound-to-be controller. The cloud
    // sources install the factory; without one cloud accounts get no row.
    struct CloudRow {
        std::shared_ptr<Source> source;
        std::shared_ptr<SourceController> controller;
    };
    using CloudRowFactory = std::function<CloudRow(CloudSource*)>;
    static void setCloudRowFactory(CloudRowFactory factory);

    // Without a catalog the page uses the shared one and discovers every
    // source; with a volume list (tests) it makes a catalog around it and
    // takes the volumes it already has.
    explicit SourcePageController(std::shared_ptr<VolumeSourceList> volumes = {},
                                  dispatch::Clock& clock = dispatch::Clock::system());
    explicit SourcePageController(std::shared_ptr<SourceCatalog> catalog,
                                  dispatch::Clock& clock = dispatch::Clock::system());
    ~SourcePageController() override;

    // qv::SourcePageController
    std::vector<SourceController*> sourceControllers() const override;

    // PageViewController
    QWidget* view() const override { return view_; }
    void setViewFrame(const QRect& frame) override;
    void setViewHidden(bool hidden) override;
    ToolbarHostedViewItem* titlebarItem() const override;
    void didSlide(bool slidIn) override;
    // The main window became the active one, or stopped being it.
    void windowDidBecomeMain();
    void windowDidResignMain();
    // The table's item of the page slide: sliding on it comes from one table
    // width to the left, sliding off it leaves by that width.
    std::vector<SceneAnimationItemDescription> animationItemsForSlideAnimationOffOrOn(bool on,
                                                                                     bool isAlreadySliding) const;
    void applicationWillTerminate() override;
    QWidget* firstResponderView() const override;

    SourceCatalog& catalog() const { return *catalog_; }
    VolumeSourceList& volumeSourceList() const { return catalog_->volumeSourceList(); }
    QVSTTableView* tableView() const { return table_; }
    SourcePageHeader& header() const { return *header_; }
    SourcePageFooter& footer() const { return *footer_; }
    ScopeBar& errorScopeBar() const { return *errorScopeBar_; }
    ScopeBar& scoreScopeBar() const { return *scoreScopeBar_; }
    QMenu* scanFolderMenu() const { return scanFolderMenu_; }
    size_t rowCount() const { return rows_.size(); }
    // Rows per list: volumes, folders, cloud accounts.
    std::vector<size_t> rowCounts() const;

    // ----- Sources and scans
    // The volume (browsable) or folder (volume mounted) with exactly this
    // path; with createNew a new folder source otherwise.
    std::shared_ptr<Source> sourceFromPath(const std::string& path, bool createNew, bool initialProgressState,
                                           bool* outIsExisting);
    SourceController* createSourceFromPath(const std::string& path, bool initialProgressState, bool* outIsExisting);
    void startScanningSourceController(SourceController* controller, bool isExisting);
    // Finds or makes the source of a readable folder and scans it; null otherwise.
    SourceController* scanPath(const std::string& path);
    SourceController* existingSourceControllerForSource(const Source* source) const;
    SourceController* controllerForPath(const std::string& path) const;
    lists::QVSTItemView* rowForController(const SourceController* controller) const;
    SourceRowView* rowViewForController(const SourceController* controller) const;
    void cancelAllScans();
    // For the quit warnings: the first source that scans; counts down or
    // deletes; has collected items (empty when none).
    std::string firstScanningControllerDisplayName() const;
    std::string firstDeletingControllerDisplayName() const;
    std::string firstNonEmptyCollectorControllerDisplayName() const;
    // A browsable volume has exactly this path.
    bool isDiskAtPath(const std::string& path) const;
    // The controller's row in window coordinates; empty without a row.
    QRectF frameForSourceController(const SourceController* controller) const;
    void scrollToController(const SourceController* controller);
    void logScanningTasks() const;
    void setIncludePurgeableIntoFree(bool include);
    bool includesPurgeableIntoFree() const { return includePurgeableIntoFree_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ----- Refreshing
    void refreshAllSources();
    void refreshAllLocalSources();
    void refreshCloudSources();
    void updateRefreshTimers();
    double cloudRefreshInterval() const { return cloudRefreshInterval_; }

    // ----- Commands and menus
    void scanFolder();
    QFileDialog* scanFolderDialog() const { return scanFolderDialog_; }
    void addCloudAccount(size_t index);
    // "Connect … Account" for each cloud service, in the catalog's order: the
    // footer's menu and the File menu offer the same items.
    QStringList connectAccountTitles() const;

    // ----- Main menu (through the menu action proxy; window/SourcePageMenuCommands.cpp)
    // Enables the item as the table of the source page's commands says and
    // sets the rescan items' titles; false for actions it does not know.
    Q_INVOKABLE bool validateMenuItem(QAction* item);
    Q_INVOKABLE void scanFolder(QObject* sender);
    // The item's data is the service's index among the connect-account titles.
    Q_INVOKABLE void addCloudAccount(QObject* sender);
    // The rescans go to the last viewed source, from either page.
    Q_INVOKABLE void rescanSourceAsLastTime(QObject* sender);
    Q_INVOKABLE void rescanSourceAsAdmin(QObject* sender);
    Q_INVOKABLE void rescanSourceAsNormalUser(QObject* sender);
    Q_INVOKABLE void rescanCurrentFolder(QObject* sender);
    void hideErrorScopeBar();
    // Slides the yellow bar in with the message and its close button.
    void showErrorScopeBarMessage(const QString& message,
                                  const std::optional<ButtonDescription>& button = std::nullopt);
    // The rescan commands of the main menu go to the last viewed source.
    struct MenuItemState {
        bool enabled = false;
        bool hidden = false;
        std::string title;
    };
    MenuItemState validateRescanMenuItem(SourceAction action, bool pagesSliding) const;
    // Option held while the action menu is open: the full administrator
    // rescan (mode 1) of the last viewed source, else the quick one (mode 0).
    std::string alternateRescanAsAdminTitle(bool optionDown) const;

    // ----- Window height
    // The window is as tall as the header, rows and footer need, with no
    // floor, up to the normal height (expandedWindowHeight); the top edge
    // stays. A maximised or full-screen window is left to the window manager.
    double expandedWindowHeight() const;
    double collapsedWindowHeight() const;
    double minCollapsedWindowHeight() const;
    double chromeHeight() const;
    double maxTableHeight() const;
    double minTableHeight() const;
    void expandWindowToHeight(double height, bool animated, bool faster);
    void collapseWindowWithAnimation(bool animated, bool faster);
    // The same at once, after the window manager gave a tile's frame back.
    void collapseWindowAfterWindowManagerMove();
    void updateWindowHeightBy(double delta, double duration);

    // STTableViewDelegate
    std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView& table) override;
    double sourceTableViewDidRequestMinHeight(STTableView& table) override;
    double sourceTableViewDidRequestMaxHeight(STTableView& table) override;
    void sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta, double duration) override;
    void sourceTableViewDidScrollToPosition(STTableView&, double) override {}

    // SourcePageHeaderDelegate
    void headerDidRequestToShow(SourcePageHeader& header, bool animated) override;
    void headerDidRequestToHide(SourcePageHeader& header, bool animated) override;

    // Catalog events (through a small observer object).
    void sourceCatalogDidInsertVolumeSource(VolumeSource* source, size_t index);
    void sourceCatalogDidRemoveSource(const void* source);
    void sourceCatalogDidInsertDirectorySource(DirectorySource* source, size_t index);
    void sourceCatalogDidAddCloudSource(CloudSource* source);
    void sourceCatalogDidHaveError(const std::shared_ptr<const RequestError>& error);
    void sourceCatalogDidInsertStarredSource(StarredSource* source);
    void refreshForInvisibleVolume(VolumeSource* volume);

private:
    class CatalogObserver;
    struct Row;
    // Runs `body` for each row there is now, skipping a row that an earlier
    // call removed: a controller's call can remove rows (a folder that went
    // away while its report showed goes when its row hears that the source
    // page shows).
    void forEachRow(const std::function<void(Row&)>& body);
    void setUp(bool discover);
    void insertRow(std::shared_ptr<Source> source, std::shared_ptr<SourceController> controller, size_t list,
                   size_t index, bool scroll, const void* key);
    QWidget* window() const;
    // The main window's, when this is its source page.
    MainWindowLayoutController* layoutController() const;
    void collapseWindow(double duration, bool keepsPosition);
    void setWindowFrame(const QRect& target, double duration, bool keepsPosition = false);
    SourceController* lastViewedSourceController() const;
    void performOnLastViewedSource(SourceAction action);

    dispatch::Clock& clock_;
    std::shared_ptr<SourceCatalog> catalog_;
    std::shared_ptr<CatalogObserver> observer_;
    std::vector<std::unique_ptr<Row>> rows_;
    QWidget* view_;
    QVSTTableView* table_;
    std::shared_ptr<SourcePageHeader> header_;
    std::shared_ptr<SourcePageFooter> footer_;
    std::shared_ptr<ScopeBar> scoreScopeBar_;
    std::shared_ptr<ScopeBar> errorScopeBar_;
    QMenu* scanFolderMenu_;
    QPointer<QFileDialog> scanFolderDialog_;
    std::unique_ptr<SourceToolbarHostedViewItem> titleItem_;
    dispatch::Source localRefreshTimer_;
    dispatch::Source cloudRefreshTimer_;
    double cloudRefreshInterval_ = 0;
    bool isLoadingSources_ = false;
    bool isAnimatingWindow_ = false;
    // What the rows last heard of the page: a row added while the report
    // page shows hears it too.
    bool isSlidIn_ = true;
    // Purgeable space counts as free unless Alt is held in the window.
    bool includePurgeableIntoFree_ = true;
};

} // namespace window
} // namespace qv
