// The source page's part of the main menu: Scan Folder and the connect-account
// items while the source list shows, and the rescans of the last viewed source
// from either page. The menu action proxy hands these actions here.

#include "window/SourcePageController.h"

#include <QAction>

#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/SourceTexts.h"
#include "window/MainWindowController.h"

namespace qv::window {

namespace {

// Turns the name in an item's "qvAction" property into its action. None stands for every other
// name, and validateMenuItem then answers false, so a further rescan command needs its name here
// besides its slot.
SourceAction rescanActionNamed(const QByteArray& name)
{
    if (name == "rescanSourceAsLastTime")
        return SourceAction::RescanSourceAsLastTime;
    if (name == "rescanSourceAsAdmin")
        return SourceAction::RescanSourceAsAdmin;
    if (name == "rescanSourceAsNormalUser")
        return SourceAction::RescanSourceAsNormalUser;
    if (name == "rescanCurrentFolder")
        return SourceAction::RescanCurrentFolder;
    return SourceAction::None;
}

} // namespace

// A title's position is the index that addCloudAccount reads back from an item's data, so the list
// keeps the catalog's order and leaves out no name; a skipped one would shift all that follow.
QStringList SourcePageController::connectAccountTitles() const
{
    QStringList titles;
    for (const std::string& name : catalog_->cloudSourceSupportedCloudNames())
        titles << QString::fromStdString(SourcePageStringWithName("Source_Menu_ConnectAccount", name));
    return titles;
}

bool SourcePageController::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    // An item without the property gives an empty array, which matches no name and ends in false.
    const QByteArray action = item->property("qvAction").toByteArray();
    const MainWindowController* main = MainWindowController::shared();
    // Without a main window controller the page's own view decides. isHidden() covers only the
    // view itself, so a view inside an invisible parent can still count as showing.
    const bool sourceListShowing = main ? main->isShowingSourceListPage() : !view_->isHidden();
    if (action == "scanFolder" || action == "addCloudAccount")
        return sourceListShowing;
    const SourceAction rescan = rescanActionNamed(action);
    if (rescan == SourceAction::None)
        return false;
    const bool sliding = main && main->isSlidingPages();
    const MenuItemState state = validateRescanMenuItem(rescan, sliding);
    // The administrator rescan's title follows Alt; the menu's alternator sets it.
    if (!state.title.empty() && rescan != SourceAction::RescanSourceAsAdmin)
        item->setText(QString::fromStdString(state.title));
    // The other three rescans work from either page and need no more than the state. The current
    // folder's rescan also needs the report page in front and a current directory in the source's
    // history, so without a main window controller it stays disabled.
    if (rescan != SourceAction::RescanCurrentFolder)
        return state.enabled;
    // A folder of the report in front.
    SourceController* controller = lastViewedSourceController();
    Source* source = controller ? controller->source() : nullptr;
    const bool hasCurrentFolder =
        source && source->navigationHistory() && source->navigationHistory()->currentDirectory();
    return state.enabled && main && main->isShowingReportPage() && hasCurrentFolder;
}

void SourcePageController::scanFolder(QObject*)
{
    scanFolder();
}

void SourcePageController::addCloudAccount(QObject* sender)
{
    const auto* item = qobject_cast<const QAction*>(sender);
    bool ok = false;
    // ok stays false when the sender is no QAction or its data is no number. The sign is tested
    // before the cast, since -1 would become a huge size_t.
    const int index = item ? item->data().toInt(&ok) : -1;
    if (ok && index >= 0)
        addCloudAccount(size_t(index));
}

// The source is looked up when the command runs, not when the menu was validated; if there is none
// by then, nothing happens.
void SourcePageController::performOnLastViewedSource(SourceAction action)
{
    if (SourceController* controller = lastViewedSourceController())
        controller->performAction(action);
}

void SourcePageController::rescanSourceAsLastTime(QObject*)
{
    performOnLastViewedSource(SourceAction::RescanSourceAsLastTime);
}

void SourcePageController::rescanSourceAsAdmin(QObject*)
{
    performOnLastViewedSource(SourceAction::RescanSourceAsAdmin);
}

void SourcePageController::rescanSourceAsNormalUser(QObject*)
{
    performOnLastViewedSource(SourceAction::RescanSourceAsNormalUser);
}

void SourcePageController::rescanCurrentFolder(QObject*)
{
    performOnLastViewedSource(SourceAction::RescanCurrentFolder);
}

} // namespace qv::window
