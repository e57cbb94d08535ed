// MainWindowController: folders opened from the command line, another launch
// or a URL command, and folders dropped on the window.

#include "window/MainWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include "collector/CollectorViewController.h"
#include "engine/utilities/FileUtilities.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "sources/SourceController.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "window/DropAreaWindowController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/SourcePageController.h"

namespace qv::window {

namespace {

constexpr int kOrderFrontDelayMs = 1000;
constexpr double kDropAreaIconCenterVertOffset = -18.0;

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined gives false.
bool isDirectoryAtPath(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A mount point: its parent lies on another device, or it is its own parent.
bool isMountPoint(const std::string& path)
{
    // For "/", the parent "/.." is "/" itself, so the inodes match and the answer is true. An
    // ordinary folder shares its parent's device but has another inode, so it gives false.
    struct stat self {}, parent {};
    if (::stat(path.c_str(), &self) != 0 || ::stat((path + "/..").c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

} // namespace

// ---- The window's drag destination ------------------------------------------------

namespace {

// An item dragged out of the collector is taken out wherever it is let go
// outside the collector: the pointer says the drop works.
bool isItemTakenOutOfCollector(const MainWindowController& controller, const QMimeData* data)
{
    // The data format alone is not enough: the report page's collecting object must also say that
    // an item is being dragged out at this moment.
    ReportPageController* report = controller.reportPageViewController();
    return data && data->hasFormat(QString::fromLatin1(ItemPasteboardType)) && report && report->collecting()
           && report->collecting()->isDraggingItemsToUncollect();
}

} // namespace

// The collector's own drag is tested first, so it never reaches draggingEntered and shows no drop
// area. A folder drag goes through draggingEntered, which shows the hint and starts the raise
// timer.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (isItemTakenOutOfCollector(controller_, event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (controller_.draggingEntered(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Checks the path again without calling draggingEntered, so moving the pointer neither redraws the
// hint nor restarts the raise timer. A sheet that opens during the drag makes the next move refuse
// it.
void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (isItemTakenOutOfCollector(controller_, event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (controller_.scannablePathFromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    controller_.draggingExited();
    event->accept();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (isItemTakenOutOfCollector(controller_, event->mimeData())) {
        // The page takes the item out when the drag ends.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // The short circuit matters: performDragOperation opens the folder, so it runs only when the
    // position and the path have both passed.
    const bool accepted = controller_.prepareForDragOperation(event->position().toPoint(), event->mimeData())
                          && controller_.performDragOperation(event->mimeData());
    // Runs for accepted and refused drops alike, so neither the hint nor the timer outlives the
    // drag.
    controller_.draggingEnded();
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- Paths --------------------------------------------------------------------------

void MainWindowController::setUpDropArea()
{
    window_->setAcceptDrops(true);
    dropArea_ = std::make_unique<DropAreaWindowController>(DropAreaWindowControllerStylesShared());
    // The window owns the timer and is also the context of the connection, so both go with it.
    // resetOrderFrontTimerAndSetAnew uses the timer without a null check, so this setup must come
    // before the first drag.
    orderFrontTimer_ = new QTimer(window_);
    orderFrontTimer_->setSingleShot(true);
    orderFrontTimer_->setInterval(kOrderFrontDelayMs);
    QObject::connect(orderFrontTimer_, &QTimer::timeout, window_, [this] { orderFrontTimerDidFire(); });
}

bool MainWindowController::isShowingSheet() const
{
    // A sheet here is a visible, window-modal top-level widget whose parent belongs to this
    // window. Application-modal dialogs and sheets of other windows do not count.
    for (QWidget* each : QApplication::topLevelWidgets())
        if (each != window_ && each->isVisible() && each->windowModality() == Qt::WindowModal && each->parentWidget()
            && each->parentWidget()->window() == window_)
            return true;
    return false;
}

// Gives the resolved folder, or nothing when a sheet is open, the path is no folder, or its source
// is counting down or being deleted. In the last case outExisting still receives that source.
std::optional<std::string> MainWindowController::scannablePathFromPath(const std::string& requested,
                                                                      SourceController** outExisting,
                                                                      bool* outIsDisk) const
{
    // This early return leaves outIsDisk unwritten, so callers must initialise it.
    if (isShowingSheet()) {
        if (outExisting)
            *outExisting = nullptr;
        return std::nullopt;
    }
    std::string path = requested;
    // A relative path is taken from the process's current directory: "../b" in "/home/a" becomes
    // "/home/b". An empty path stays empty and fails the folder test.
    if (!path.empty() && path[0] != '/')
        path = QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath()).toStdString();
    // A chain of links is followed (at most 40); a loop leaves the path as it
    // is, and stat refuses it at once.
    const std::string resolved = PathByResolvingLinksAndAliases(path);
    std::optional<std::string> result;
    SourceController* existing = nullptr;
    if (isDirectoryAtPath(resolved)) {
        existing = sourcePage_->controllerForPath(resolved);
        if (!existing || !(existing->isCountingDown() || existing->isDeleting()))
            result = resolved;
    }
    // Worked out even when the path was refused: either a listed volume or a mount point counts as
    // a disk.
    if (outIsDisk)
        *outIsDisk = sourcePage_->volumeSourceList().sourceFromPath(resolved) != nullptr || isMountPoint(resolved);
    if (outExisting)
        *outExisting = existing;
    return result;
}

std::optional<std::string> MainWindowController::pathFromMimeData(const QMimeData* data)
{
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")))
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Exactly one local folder can be taken: a drag of two folders gives no path at all, not the
    // first of them.
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    const QString path = urls.front().toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    // Cleaning drops a trailing slash, so "/home/a/" and "/home/a" give the same text.
    return QDir::cleanPath(path).toStdString();
}

std::optional<std::string> MainWindowController::scannablePathFromMimeData(const QMimeData* data,
                                                                          SourceController** outExisting,
                                                                          bool* outIsDisk) const
{
    const std::optional<std::string> path = pathFromMimeData(data);
    if (!path)
        return std::nullopt;
    return scannablePathFromPath(*path, outExisting, outIsDisk);
}

SourceController* MainWindowController::openFile(const std::string& path)
{
    // Null means no source was made. Callers treat that as a failure: applicationOpenFile reports
    // it and performDragOperation returns false.
    SourceController* controller = sourcePage_->scanPath(path);
    if (!controller)
        return nullptr;
    if (isShowingReportPage())
        controller->setWasScannedFromReportPage(true);
    QPointer<QWidget> window = window_;
    // The zero timer puts off raising the window until control is back in the event loop, after
    // the current drop or open call has returned.
    QTimer::singleShot(0, window_, [window] {
        if (window) {
            window->raise();
            window->activateWindow();
        }
    });
    return controller;
}

int MainWindowController::applicationOpenFile(const std::string& path, PathRefusal* outRefusal)
{
    // Asked first because it names the precise reason. scannablePathFromPath only says yes or no,
    // so its refusal can be reported only as CannotBeRead.
    PathRefusal refusal = refusalForPath(path);
    const std::optional<std::string> scannable =
        refusal == PathRefusal::None ? scannablePathFromPath(path) : std::nullopt;
    // A folder that cannot be read makes no source: that is no success.
    if (scannable) {
        if (window_->isVisible()) {
            window_->raise();
            window_->activateWindow();
        }
        if (!openFile(*scannable))
            refusal = PathRefusal::CannotBeRead;
    } else if (refusal == PathRefusal::None) {
        refusal = PathRefusal::CannotBeRead;
    }
    // Written on success too, with None, so the caller need not clear it first.
    if (outRefusal)
        *outRefusal = refusal;
    if (refusal == PathRefusal::None)
        return kOpenFileScan;
    QV_LOG("Not scanning %s: %s", path.c_str(), pathRefusalReason(refusal).c_str());
    showPathRefusal(path, refusal);
    return kOpenFileRefused;
}

PathRefusal MainWindowController::refusalForPath(const std::string& requested) const
{
    std::string path = requested;
    if (!path.empty() && path[0] != '/')
        path = QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath()).toStdString();
    // The first reason found wins: a refusal of the folder itself is reported even while a sheet
    // is open, and a busy window comes before a source being deleted.
    if (const PathRefusal refusal = folderRefusalForPath(path); refusal != PathRefusal::None)
        return refusal;
    if (isShowingSheet())
        return PathRefusal::WindowBusy;
    // Links are resolved as in scannablePathFromPath, so a link to a folder being deleted is
    // recognised as that folder.
    const SourceController* existing = sourcePage_->controllerForPath(PathByResolvingLinksAndAliases(path));
    if (existing && (existing->isCountingDown() || existing->isDeleting()))
        return PathRefusal::BeingDeleted;
    return PathRefusal::None;
}

void MainWindowController::showPathRefusal(const std::string& path, PathRefusal refusal)
{
    const std::string message = pathRefusalMessage(path, refusal);
    if (isShowingReportPage())
        reportPage_->showErrorScopeBarMessage(message, nullptr);
    else
        sourcePage_->showErrorScopeBarMessage(QString::fromStdString(message));
}

QRect MainWindowController::frameForSourceController(SourceController* controller) const
{
    lists::QVSTItemView* row = sourcePage_->rowForController(controller);
    QVSTTableView* table = sourcePage_->tableView();
    if (!row || !table)
        return {};
    // The row's frame allows for scrolling and is then mapped from the table to background_, the
    // widget the spotlight is shown over. Without a row or table the result is an empty rectangle.
    const QRectF frame = table->itemViewFrameWithScrollOffset(*row);
    return QRect(table->mapTo(background_, frame.topLeft().toPoint()), frame.size().toSize());
}

bool MainWindowController::draggingEntered(const QMimeData* data)
{
    SourceController* existing = nullptr;
    bool isDisk = false;
    const std::optional<std::string> path = scannablePathFromMimeData(data, &existing, &isDisk);
    if (!path)
        return false;
    // Only the source page has a row to light up. On the report page a folder that already has a
    // source gets the same marching ants hint as a new one.
    if (existing && isShowingSourceListPage()) {
        // Scrolling comes before frameForSourceController, because the frame it returns depends on
        // the scroll offset.
        if (lists::QVSTItemView* row = sourcePage_->rowForController(existing))
            sourcePage_->tableView()->scrollToItemView(*row);
        dropArea_->showDropAreaWithSpotlight(background_, frameForSourceController(existing), true);
    } else {
        const char* key = isDisk ? "Main_DropAreaHint_Disk" : "Main_DropAreaHint_Folder";
        dropArea_->showDropAreaWithMarchingAnts(background_, isDisk ? SkinDiskIcon : SkinFolderIcon,
                                                kDropAreaIconCenterVertOffset,
                                                QString::fromStdString(localizedString("MainWindow", key)), true);
    }
    // Holding the drag over the window for kOrderFrontDelayMs (1000 ms) brings it to the front;
    // leaving or dropping sooner cancels that.
    resetOrderFrontTimerAndSetAnew(true);
    return true;
}

void MainWindowController::draggingExited()
{
    resetDropAreaWithAnimation(true);
    resetOrderFrontTimerAndSetAnew(false);
}

void MainWindowController::draggingEnded()
{
    resetDropAreaWithAnimation(true);
    resetOrderFrontTimerAndSetAnew(false);
}

bool MainWindowController::prepareForDragOperation(const QPoint& location, const QMimeData* data)
{
    // The location is in window coordinates, so background_ is mapped into them. If it started at
    // y = 40, a drop at y = 39 would be refused and one at y = 40 would pass.
    const QRect content(background_->mapTo(window_, QPoint(0, 0)), background_->size());
    if (content.contains(location) && scannablePathFromMimeData(data))
        return true;
    // After a refusal performDragOperation does not run, so the hint and the timer are cleared
    // here.
    resetDropAreaWithAnimation(true);
    resetOrderFrontTimerAndSetAnew(false);
    return false;
}

bool MainWindowController::performDragOperation(const QMimeData* data)
{
    // Hidden at once, without the fade, before the folder is opened. The later animated call from
    // draggingEnded then comes after the hint has been told to hide.
    resetDropAreaWithAnimation(false);
    resetOrderFrontTimerAndSetAnew(false);
    // Looked up once more rather than kept from the earlier steps, so the folder's state at the
    // moment of opening decides.
    const std::optional<std::string> path = scannablePathFromMimeData(data);
    return path && openFile(*path);
}

void MainWindowController::resetDropAreaWithAnimation(bool animated)
{
    if (dropArea_)
        dropArea_->hideWithFadeAnimation(animated);
}

void MainWindowController::resetOrderFrontTimerAndSetAnew(bool setAnew)
{
    // Stopping first makes a restart count the full delay from the latest entry; with false this
    // only cancels.
    orderFrontTimer_->stop();
    if (setAnew)
        orderFrontTimer_->start();
}

void MainWindowController::orderFrontTimerDidFire()
{
    orderFrontTimer_->stop();
    window_->raise();
    window_->activateWindow();
}

} // namespace qv::window
