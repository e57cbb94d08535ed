// The source controller's row: its three states with their buttons, menus
// and star buttons, menu validation and the commands of buttons and menus.

#include "sources/SourceController.h"

#include "engine/items/DirectoryItem.h"
#include "platform/core/Assert.h"
#include "sources/ApplicationServices.h"
#include "sources/QVSTItemView.h"
#include "sources/ScanQueueController.h"
#include "sources/Source.h"
#include "sources/SourceCatalog.h"
#include "sources/SourceErrorController.h"
#include "sources/SourceTexts.h"

namespace qv {

namespace {

// Segment 0 carries the state's command and is left for the caller to fill in; segment 1 opens the
// menu. The update methods index both without checking, so a state button must keep at least these
// two. The menu is shared with the controller, so later changes to its items reach the button
// without handing it over again.
std::shared_ptr<SourceButton> makeStateButton(SourceButtonStyle style, std::shared_ptr<SourceMenu> menu)
{
    auto button = std::make_shared<SourceButton>();
    button->style = style;
    button->segments.resize(2);
    button->segments[1].opensMenu = true;
    button->menu = std::move(menu);
    return button;
}

} // namespace

// ----- States

void SourceController::updateAllStates()
{
    // Refreshes all three states whichever the row shows. States not entered yet have no buttons,
    // and the update methods skip what is null.
    if (sourceView_)
        sourceView_->setAdmin(isAdmin_);
    updateOverviewState();
    updateProgressState();
    updateErrorState();
}

// Buttons are made on first entry and reused afterwards. They must exist before
// updateOverviewState(), which fills in style, label and command and passes over a missing button.
void SourceController::setOverviewStateWithAnimation(bool animated)
{
    if (!overviewButton_)
        overviewButton_ = makeStateButton(SourceButtonStyle::Scan, overviewButtonMenu());
    // Checked on each entry, so a source that becomes starrable later still gets its star. Until
    // then the pointer stays null, which updateStarButton() accepts.
    if (source_ && source_->canBeStarred() && !overviewStarButton_)
        overviewStarButton_ = makeStarButton();
    updateOverviewState();
    if (sourceView_) {
        sourceView_->setOverviewStateWithAnimation(animated);
        sourceView_->updateOverviewButton(overviewButton_, overviewStarButton_);
    }
}

void SourceController::updateOverviewState()
{
    // Ready means the source has a tree to show. This one flag turns the button and its menu item
    // from scanning to viewing.
    const bool ready = source_ && source_->topmostDirectory();
    if (sourceView_) {
        sourceView_->setAdmin(isAdmin_);
        sourceView_->setReady(ready);
    }
    updateOverviewButtonAdmin(isAdmin_, ready);
    updateStarButton(overviewStarButton_.get(), isAdmin_, source_ && source_->isStarred());
    // Handed to the view last, after style, label and star have their new values.
    if (sourceView_ && overviewButton_)
        sourceView_->updateOverviewButton(overviewButton_, overviewStarButton_);
}

void SourceController::updateOverviewButtonAdmin(bool admin, bool ready)
{
    if (!overviewButton_)
        return;
    // The administrator flag is tested first, so ready picks between View and Scan only for a
    // normal scan. With admin false and a tree present the style is View; with admin true it is
    // ViewAdmin.
    overviewButton_->style = admin ? SourceButtonStyle::ViewAdmin : ready ? SourceButtonStyle::View
                                                                          : SourceButtonStyle::Scan;
    SourceButtonSegment& action = overviewButton_->segments[0];
    action.label = SourcePageString(ready ? "Source_Button_View" : "Source_Button_Scan");
    action.action = ready ? SourceAction::ViewSource : SourceAction::ScanSourceAsNormalUser;
    const std::string name = source_ ? source_->displayName() : std::string();
    // The menu's mirror item gets the same action as segment 0, so button and menu cannot
    // disagree. Its title also holds the source's name and is rebuilt on each update.
    applyActionMirror(overviewButtonMenu_.get(),
                      SourcePageStringWithName(ready ? "Source_Menu_View" : "Source_Menu_Scan", name), action.action);
}

// The item is found by its tag, not its position, so a subclass may place it anywhere in its menu.
// A menu without such an item is left as it is.
void SourceController::applyActionMirror(SourceMenu* menu, const std::string& title, SourceAction action)
{
    if (!menu)
        return;
    if (SourceMenuItem* mirror = menu->itemWithTag(SourceMenuItem::kActionMirrorTag)) {
        mirror->title = title;
        mirror->action = action;
    }
}

// Built on first use rather than in the constructor, because makeOverviewButtonMenu() is virtual
// and a call during construction would not reach the subclass. Later calls return the same object,
// with whatever titles and flags were set on it since.
std::shared_ptr<SourceMenu> SourceController::overviewButtonMenu()
{
    if (!overviewButtonMenu_) {
        overviewButtonMenu_ = std::make_shared<SourceMenu>();
        makeOverviewButtonMenu(*overviewButtonMenu_);
    }
    return overviewButtonMenu_;
}

void SourceController::makeOverviewButtonMenu(SourceMenu& menu)
{
    const std::string name = source_ ? source_->displayName() : std::string();
    // Title and action are only a start: the mirror tag lets updateOverviewButtonAdmin() turn this
    // item into the view command once there is a tree.
    menu.add(SourcePageStringWithName("Source_Menu_Scan", name), SourceAction::ScanSourceAsNormalUser,
             SourceMenuItem::kActionMirrorTag);
}

void SourceController::setProgressStateWithAnimation(bool animated)
{
    // The menu comes before the button because makeStateButton() takes the pointer as it is at
    // that moment; made the other way round, the button would keep a null menu.
    if (!progressButtonMenu_) {
        progressButtonMenu_ = std::make_shared<SourceMenu>();
        makeProgressButtonMenu(*progressButtonMenu_);
    }
    if (!progressButton_) {
        progressButton_ = makeStateButton(SourceButtonStyle::Cancel, progressButtonMenu_);
        // Set once here, since updateProgressButtonAdmin() changes only the style and the menu
        // segment.
        progressButton_->segments[0].label = SourcePageString("Source_Button_Cancel");
        progressButton_->segments[0].action = SourceAction::CancelScanSource;
    }
    if (source_ && source_->canBeStarred() && !progressStarButton_)
        progressStarButton_ = makeStarButton();
    updateProgressState();
    if (sourceView_) {
        sourceView_->setProgressStateWithAnimation(animated);
        sourceView_->updateProgressButton(progressButton_, progressStarButton_);
        sourceView_->updateScanProgressActiveMessage(SourcePageString("Source_Scanning"));
    }
}

void SourceController::makeProgressButtonMenu(SourceMenu& menu)
{
    const std::string name = source_ ? source_->displayName() : std::string();
    menu.add(SourcePageString("Source_Menu_CancelScan"), SourceAction::CancelScanSource, SourceMenuItem::kActionMirrorTag);
    // Added for every scan, but validateMenuItem() hides it unless the scan is waiting for another
    // source.
    menu.add(SourcePageStringWithName("Source_Menu_ForceParallelScan", name), SourceAction::ForceParallelScanSource);
}

void SourceController::updateProgressState()
{
    updateProgressWaitingState();
    updateProgressButtonAdmin(isAdmin_, isWaiting());
    updateStarButton(progressStarButton_.get(), isAdmin_, source_ && source_->isStarred());
    updateProgressStateProgress();
    if (sourceView_ && progressButton_)
        sourceView_->updateProgressButton(progressButton_, progressStarButton_);
}

// The name in the message is that of the source being waited for, not of this row's own. The text
// is set before waiting is switched on, so the row does not start waiting with the text of an
// earlier wait.
void SourceController::updateProgressWaitingState()
{
    if (!sourceView_)
        return;
    if (!isWaiting()) {
        sourceView_->updateScanProgressWaiting(false);
        return;
    }
    sourceView_->updateScanProgressWaitingMessage(
        SourcePageStringWithName("Source_Waiting", waitedSource_ ? waitedSource_->decoratedName() : std::string()));
    sourceView_->updateScanProgressWaiting(true);
}

// Administrator scans look the same here, so the first argument is ignored. The menu segment shows
// only during a wait, the one time its parallel scan item can be used; otherwise the button offers
// just Cancel.
void SourceController::updateProgressButtonAdmin(bool, bool waiting)
{
    if (!progressButton_)
        return;
    progressButton_->style = SourceButtonStyle::Cancel;
    progressButton_->segments[1].hidden = !waiting;
}

// Menu, button and star are made once and rewritten for each error, so every field has to be set
// or cleared on both paths. Without a description the result is a Close button with no label and
// no menu segment.
void SourceController::setErrorStateWithErrorTitle(const std::string& title, const std::string& errorMessage,
                                                   const std::optional<SourceButtonDescription>& description,
                                                   const std::optional<std::string>& menuTitle)
{
    if (!errorButtonMenu_) {
        errorButtonMenu_ = std::make_shared<SourceMenu>();
        makeErrorButtonMenu(*errorButtonMenu_);
    }
    // A description without a command of its own still gets a button that works: title "X" with
    // action None gives an Error style button labelled "X" that closes the message.
    const SourceAction action
        = description && description->action != SourceAction::None ? description->action : SourceAction::CloseSourceError;
    if (SourceMenuItem* mirror = errorButtonMenu_->itemWithTag(SourceMenuItem::kActionMirrorTag)) {
        // Without a menu title the item's title becomes empty, and validateMenuItem() then hides
        // it, leaving just the dismiss item.
        mirror->title = menuTitle.value_or(std::string());
        mirror->action = action;
        mirror->representedObject = description ? description->representedObject : nullptr;
    }
    if (!errorButton_) {
        errorButton_ = makeStateButton(SourceButtonStyle::Close, errorButtonMenu_);
        errorButton_->takesCommonSize = false;
    }
    SourceButtonSegment& segment = errorButton_->segments[0];
    if (description) {
        errorButton_->style = SourceButtonStyle::Error;
        segment.label = description->title;
        segment.action = action;
        segment.representedObject = description->representedObject;
    } else {
        errorButton_->style = SourceButtonStyle::Close;
        // Clears what an earlier error may have left; otherwise the close button would show the
        // old label or still hold the old error object.
        segment.label.clear();
        segment.action = SourceAction::CloseSourceError;
        segment.representedObject.reset();
    }
    errorButton_->segments[1].hidden = !description;
    if (source_ && source_->canBeStarred() && !errorStarButton_)
        errorStarButton_ = makeStarButton();
    updateErrorState();
    if (sourceView_) {
        sourceView_->setErrorState();
        sourceView_->updateErrorTitle(title, errorMessage);
        sourceView_->updateErrorButton(errorButton_, errorStarButton_);
    }
}

void SourceController::makeErrorButtonMenu(SourceMenu& menu)
{
    // A placeholder: with an empty title and no action it fails validation and stays hidden until
    // setErrorStateWithErrorTitle() fills it in.
    menu.add({}, SourceAction::None, SourceMenuItem::kActionMirrorTag);
    menu.add(SourcePageString("Source_Menu_DismissMessage"), SourceAction::CloseSourceError);
}

void SourceController::updateErrorState()
{
    updateStarButton(errorStarButton_.get(), isAdmin_, source_ && source_->isStarred());
}

// ----- Star buttons

std::shared_ptr<SourceButton> SourceController::makeStarButton()
{
    // Has a single segment, unlike the state buttons. updateStar() and updateStarButton() write to
    // segments[0] unchecked, so it must be added here.
    auto button = std::make_shared<SourceButton>();
    button->style = SourceButtonStyle::Star;
    button->takesCommonSize = false;
    SourceButtonSegment segment;
    segment.isToggle = true;
    segment.action = SourceAction::StarSource;
    button->segments.push_back(segment);
    return button;
}

// Changes the button object only; handing it to the view is up to the caller. The checked flag
// comes from the source each time, not from the button's earlier state.
void SourceController::updateStarButton(SourceButton* button, bool admin, bool starred)
{
    if (!button)
        return;
    button->style = admin ? SourceButtonStyle::StarAdmin : SourceButtonStyle::Star;
    button->segments[0].checked = starred;
}

// Touches the checked flag in all three states but not the administrator style, which the state
// updates set. Each star travels to the view together with its main button, so a state without a
// main button is skipped.
void SourceController::updateStar()
{
    const bool starred = source_ && source_->isStarred();
    for (SourceButton* button : {overviewStarButton_.get(), progressStarButton_.get(), errorStarButton_.get()})
        if (button)
            button->segments[0].checked = starred;
    if (!sourceView_)
        return;
    if (overviewButton_)
        sourceView_->updateOverviewButton(overviewButton_, overviewStarButton_);
    if (progressButton_)
        sourceView_->updateProgressButton(progressButton_, progressStarButton_);
    if (errorButton_)
        sourceView_->updateErrorButton(errorButton_, errorStarButton_);
}

// ----- Menus

bool SourceController::validateMenuItem(SourceMenuItem& item)
{
    // Separators pass here and are sorted out by validateMenu(), once it is known which items
    // around them are visible.
    if (item.isSeparator)
        return true;
    const bool hasTree = source_ && source_->topmostDirectory();
    const bool scannableAsAdmin = source_ && source_->isScannableAsAdmin();
    // Hides what cannot be used instead of greying it out. It also clears the flag again, so an
    // item hidden at one validation comes back when its condition holds at the next.
    auto hiddenUnless = [&item](bool enabled) {
        item.hidden = !enabled;
        return enabled;
    };
    // Must come before the switch: a mirror may carry an action without a case below, such as
    // ViewSource or CancelScanSource, and would end up disabled by the default.
    if (item.tag == SourceMenuItem::kActionMirrorTag)
        return hiddenUnless(!item.title.empty() && item.action != SourceAction::None);
    switch (item.action) {
    case SourceAction::ForceParallelScanSource: return hiddenUnless(isWaiting());
    case SourceAction::ShowSourceInFinder:
    case SourceAction::GetSourceInfo:
    case SourceAction::CloseSourceError: return true;
    case SourceAction::ExportToCSV: return false;
    // The administrator items exclude each other: without a tree this one can show, with a tree
    // RescanSourceAsAdmin can. Once the source is in administrator mode both go, and
    // RescanSourceAsNormalUser takes their place while the controller is idle.
    case SourceAction::ScanSourceAsAdmin: return hiddenUnless(scannableAsAdmin && !hasTree && !isAdmin_ && isIdle());
    case SourceAction::RescanSourceAsLastTime:
    case SourceAction::RescanCurrentFolder: return hiddenUnless(hasTree && isIdle());
    case SourceAction::RescanSourceAsAdmin: return hiddenUnless(scannableAsAdmin && hasTree && !isAdmin_ && isIdle());
    case SourceAction::RescanSourceAsNormalUser: return hiddenUnless(isAdmin_ && isIdle());
    // Actions unknown to the base are disabled, so a subclass that adds items has to validate them
    // in its override.
    default: return false;
    }
}

void SourceController::validateMenu(SourceMenu& menu)
{
    for (SourceMenuItem& item : menu.items)
        item.enabled = validateMenuItem(item);
    // Has to follow the loop, because which separators are superfluous depends on the hidden flags
    // just set.
    menu.hideExtraSeparators();
}

void SourceController::alternateButtonMenuWithOptionDown(bool optionDown, bool, bool)
{
    SourceMenuItem* item = rescanAsAdminMenuItem();
    if (!item)
        return;
    // Title and mode change together, since performAction() reads the mode, not the title, to
    // choose between quick and full. Without a rescan item the mode keeps its value.
    item->title = SourcePageString(optionDown ? "Source_Menu_RescanAsAdminFull" : "Source_Menu_RescanAsAdminQuick");
    rescanAsAdminMenuMode_ = optionDown ? 1 : 0;
}

void SourceController::sourcePageVisibilityDidChange(bool visible)
{
    if (SourceErrorController* errors = errorController()) {
        if (visible)
            errors->sourcePageDidShow();
        else
            errors->reportPageDidShow();
    }
    // A row still in the progress state with neither a scan nor a wait behind it returns to the
    // overview. This happens on showing and on hiding the page, but is animated only on showing.
    if (sourceView_ && sourceView_->isProgressState() && !isScanning() && !isWaiting())
        setOverviewStateWithAnimation(visible);
}

// ----- Commands

bool SourceController::performAction(SourceAction action, const std::shared_ptr<const RequestError>& representedObject)
{
    // True means the command belongs to this controller, even if nothing was done because, say, no
    // scan was waiting or no delegate exists. False is left for actions it does not know.
    switch (action) {
    case SourceAction::ScanSourceAsNormalUser: enqueueScanAsAdmin(false); return true;
    case SourceAction::ScanSourceAsAdmin: enqueueScanAsAdmin(true); return true;
    case SourceAction::RescanSourceAsLastTime:
        // enqueueScanAsAdmin() takes no mode, so the rescan commands set it first. "Last time"
        // refers to the administrator state, which is passed on unchanged; the scan itself covers
        // the whole source.
        setScanMode(kSourceScanModeWhole);
        enqueueScanAsAdmin(isAdmin_);
        return true;
    case SourceAction::RescanSourceAsAdmin:
        // Mode 0 rescans just the restricted folders and mode 1 the whole source, matching the
        // title set by alternateButtonMenuWithOptionDown(). Any other value starts no scan.
        if (rescanAsAdminMenuMode_ == 0) {
            setScanMode(kSourceScanModeAdminQuick);
        } else if (rescanAsAdminMenuMode_ == 1) {
            setScanMode(kSourceScanModeWhole);
        } else {
            QV_ASSERT(false, "Invalid case %lu for rescan as admin menu mode", (unsigned long)rescanAsAdminMenuMode_);
            return true;
        }
        enqueueScanAsAdmin(true);
        return true;
    case SourceAction::RescanSourceAsNormalUser:
        setScanMode(kSourceScanModeWhole);
        enqueueScanAsAdmin(false);
        return true;
    case SourceAction::RescanCurrentFolder:
        setScanMode(kSourceScanModeCurrentFolder);
        enqueueScanAsAdmin(isAdmin_);
        return true;
    case SourceAction::CancelScanSource:
        if (!isFinishingScanRequest())
            cancelScan();
        return true;
    case SourceAction::ForceParallelScanSource:
        // Checked again although validation hides the item outside a wait, because the wait may
        // end between opening the menu and choosing the item.
        if (isWaiting())
            ScanQueueController::singleton().forceParallelScanSourceController(this, isAdmin_);
        return true;
    case SourceAction::ViewSource: viewScanWithExpandedCollector(false); return true;
    case SourceAction::ErrorViewSource: viewScanWithExpandedCollector(true); return true;
    case SourceAction::ErrorVerifySource:
        // The error is closed before the disk utility opens. Going through performAction(), which
        // is virtual, lets a subclass's own handling of the close command apply here too.
        performAction(SourceAction::CloseSourceError);
        [[fallthrough]];
    case SourceAction::VerifySource:
        if (AppDelegate* delegate = AppDelegate::singleton())
            delegate->launchDiskUtility();
        return true;
    case SourceAction::ErrorEnableAdmin:
        if (AppDelegate* delegate = AppDelegate::singleton())
            delegate->openHelp("EnableAdmin", {}, "Source");
        return true;
    case SourceAction::CloseSourceError:
        if (SourceErrorController* errors = errorController())
            errors->sourcePageErrorStateCloseButtonDidClick();
        return true;
    case SourceAction::ShowSourceInFinder:
    case SourceAction::GetSourceInfo:
        // Both commands make the same call; the flag is true for the information command and false
        // for merely showing the item. Without a source nothing happens.
        if (AppDelegate* delegate = AppDelegate::singleton(); delegate && source_)
            delegate->showInFileManager(source_->path(), action == SourceAction::GetSourceInfo);
        return true;
    case SourceAction::StarSource:
        if (source_) {
            // Toggles the source's own state, then saves, so the stored list includes the change.
            // The buttons are not touched here; they read the new state in updateStar() or a state
            // update.
            source_->setStarred(!source_->isStarred());
            if (SourceCatalog* catalog = SourceCatalog::current())
                catalog->saveStarredSourcesToUserDefaults();
        }
        return true;
    case SourceAction::ExportToCSV: return true;
    // The one command here that uses the represented object. setErrorStateWithErrorTitle() puts
    // the same object on the button segment and the mirror item, so both can report the same
    // error.
    case SourceAction::ReportBug:
        if (AppDelegate* delegate = AppDelegate::singleton())
            delegate->reportBug(representedObject);
        return true;
    case SourceAction::Relaunch:
        if (Application* application = Application::singleton())
            application->relaunch();
        return true;
    default: return false;
    }
}

} // namespace qv
