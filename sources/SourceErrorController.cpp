/*
 * Decides what the report page's error bar says about the source that page shows. The availability
 * check derives a code from which paths still exist, or else falls back on the pending report
 * error, and passes it to the show function, which turns it into text and a button. One flag
 * records which page is in front, so showing the same page twice in a row has no further effect.
 * The page is fetched anew at each use and may be null, in which case only the state kept here
 * changes.
 */
#include "sources/SourceErrorController.h"

#include "engine/admin/AdminController.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/PathItemVisitor.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "sources/PageServices.h"
#include "sources/Source.h"
#include "sources/SourceController.h"

namespace qv {

namespace {

ReportPageController* reportPage() { return ReportPageController::singleton(); }

// The item must not be null. The result is 0 only for a path known to be missing; the 2 for an
// unknown path is nonzero, so callers that compare with 0 raise no error for it.
int pathExistsOf(Item* item)
{
    PathItemVisitor visitor;
    item->acceptVisitor(visitor);
    return visitor.pathExists();
}

// Only the low seven bits count: a special type of 0x80 gives 0 and is treated as ordinary, while
// 0x81 gives 1 and is special.
bool isSpecialItem(const Item* item)
{
    return item && (static_cast<uint32_t>(item->specialType()) & 0x7F) != 0;
}

} // namespace

// The test of host_ matters: without it, a controller with no host would count as bound to a page
// that has no source controller, since both pointers are null.
bool SourceErrorController::isReportPageBoundToRegardedSource() const
{
    ReportPageController* page = reportPage();
    return host_ && page && page->sourceController() == host_;
}

bool SourceErrorController::isScanning() const { return host_ && host_->isScanning(); }

bool SourceErrorController::isDeleting() const { return host_ && host_->isDeleting(); }

Source* SourceErrorController::source() const { return host_ ? host_->source() : nullptr; }

// Tells the caller whether it may go on to settle the row: false if the source page was already in
// front or a scan is running. During a scan the flag still changes and the bar is still hidden.
bool SourceErrorController::commonSourcePageDidShow()
{
    if (!isReportPageShowing_)
        return false;
    isReportPageShowing_ = false;
    reportPageHideErrorScopeBar();
    return !isScanning();
}

bool SourceErrorController::commonReportPageDidShow()
{
    if (isReportPageShowing_)
        return false;
    isReportPageShowing_ = true;
    // Cleared before the check, which would otherwise raise an error left from an earlier visit.
    // The bar then tells only what is missing now.
    reportScopeError_ = 0;
    if (isReportPageBoundToRegardedSource() && !isScanning())
        reportPageCheckItemAvailable(nullptr, nullptr);
    return true;
}

bool SourceErrorController::commonSourceDidMount()
{
    if (isReportPageBoundToRegardedSource()) {
        // During a scan the check is left out, but the page still hears of the mount. The check
        // comes first, so the bar is settled by the time the page reacts.
        if (!isScanning())
            reportPageCheckItemAvailable(nullptr, nullptr);
        if (ReportPageController* page = reportPage())
            page->sourceDidMount();
    }
    return true;
}

bool SourceErrorController::commonSourceDidUnmount()
{
    if (isReportPageBoundToRegardedSource()) {
        if (!isScanning())
            reportPageCheckItemAvailable(nullptr, nullptr);
        if (ReportPageController* page = reportPage())
            page->sourceDidUnmount();
    }
    return true;
}

std::string AdminHelperUnavailableMessage(const char* table, const char* fallbackKey)
{
    const AdminController& admin = AdminController::singleton();
    const std::string obstacles = AdminController::describeInstallObstacles(admin.lastInstallObstacles());
    if (!obstacles.empty())
        return obstacles;
    // The reason pkexec or the installer gave, rather than an unreachable helper.
    return admin.lastLaunchFailure().empty() ? localizedString(table, fallbackKey) : admin.lastLaunchFailure();
}

std::string SourceErrorController::errorScopeMessageText(uint64_t code)
{
    // Indexed by the code itself, so the order must follow ErrorScopeMessage: code 3 picks the
    // NoFile key. A new code needs an entry here and a new upper bound in the test below. Entry 0
    // is never read.
    static constexpr const char* keys[] = {
        nullptr,
        "Report_ScopebarError_NoVolume",
        "Report_ScopebarError_NoFolder",
        "Report_ScopebarError_NoFile",
        "Report_ScopebarError_NoCurrentFolder",
        "Report_ScopebarError_NoTopmostFolder",
        "Report_ScopebarError_NoAdminHelper",
        "Report_ScopebarError_DeletionTimedOut",
        "Report_ScopebarError_AuthError",
        "Report_ScopebarError_ConnectionLost",
        "Report_ScopebarError_InternalServerError",
        "Report_ScopebarError_APIError",
    };
    if (code == 0 || code > kErrorScopeAPIError) {
        QV_ASSERT(false, "Invalid case for error scope message");
        return {};
    }
    if (code == kErrorScopeNoAdminHelper)
        return AdminHelperUnavailableMessage("ReportPageView", keys[code]);
    return localizedString("ReportPageView", keys[code]);
}

std::optional<SourceButtonDescription> SourceErrorController::errorScopeButton(
    uint64_t code, const std::shared_ptr<const RequestError>& error) const
{
    auto button = [](const char* key, SourceAction action) {
        SourceButtonDescription description;
        description.title = localizedString("ReportPageView", key);
        description.action = action;
        return description;
    };
    // Weak, so a button left on the bar does not keep the host alive. With no host it stays empty.
    std::weak_ptr<SourceController> target;
    if (host_)
        target = host_->weak_from_this();
    switch (code) {
    case kErrorScopeNoVolume:
    case kErrorScopeNoTopmostFolder:
    case kErrorScopeDeletionTimedOut:
    case kErrorScopeConnectionLost:
    case kErrorScopeInternalServerError: return std::nullopt;
    case kErrorScopeNoFolder:
    case kErrorScopeNoFile:
    case kErrorScopeNoCurrentFolder: {
        auto description = button("Report_ScopebarError_Button_Rescan", SourceAction::RescanCurrentFolder);
        description.target = target;
        return description;
    }
    case kErrorScopeNoAdminHelper:
        // Only a process whose program was replaced on disk gets in by
        // starting again; what is missing is told instead.
        if (!AdminController::restartWouldHelp())
            return std::nullopt;
        return button("Report_ScopebarError_Button_Restart", SourceAction::Relaunch);
    case kErrorScopeAuthError: {
        auto description = button("Report_ScopebarError_Button_Reauthorize", SourceAction::ReauthorizeCloudSource);
        description.target = target;
        return description;
    }
    case kErrorScopeAPIError: {
        auto description = button("Report_ScopebarError_Button_ViewLog", SourceAction::ReportBug);
        description.representedObject = error;
        return description;
    }
    default: QV_ASSERT(false, "Invalid case for error scope message"); return std::nullopt;
    }
}

void SourceErrorController::reportPageShowErrorScopeBar(uint64_t code, const std::optional<std::string>& representedPath,
                                                        const std::shared_ptr<const RequestError>& representedError)
{
    (void)representedPath;
    const std::string message = errorScopeMessageText(code);
    // The words are compared, not the codes. If the user closes the bar about one missing file,
    // the next missing file gives the same text and stays unsaid, unless the bar was hidden in
    // between. The last code becomes 0 because no bar is up.
    if (closedErrorScopeMessage_ && *closedErrorScopeMessage_ == message) {
        reportPageLastErrorScopeMessage_ = 0;
        return;
    }
    closedErrorScopeMessage_.reset();
    reportPageLastErrorScopeMessage_ = code;
    ReportPageController* page = reportPage();
    if (!page)
        return;
    const auto button = errorScopeButton(code, representedError);
    // The pointer refers to the local optional and is valid only until this function returns.
    page->showErrorScopeBarMessage(message, button ? &*button : nullptr);
}

void SourceErrorController::reportPageHideErrorScopeBar()
{
    reportPageLastErrorScopeMessage_ = 0;
    closedErrorScopeMessage_.reset();
    if (ReportPageController* page = reportPage())
        page->hideErrorScopeBar();
}

// The pending report error is left alone, so later checks arrive at the same code again; only the
// stored words keep the bar closed.
void SourceErrorController::reportPageErrorScopeBarWasClosed(const std::string& message)
{
    reportPageLastErrorScopeMessage_ = 0;
    closedErrorScopeMessage_ = message;
}

// Only stores the code: the bar changes at the next availability check. Passing 0 leaves the
// closed words remembered.
void SourceErrorController::setReportScopeError(uint64_t error)
{
    reportScopeError_ = error;
    if (error != 0)
        closedErrorScopeMessage_.reset();
}

// Looks from the outside in: the volume, the topmost folder, the page's current folder, then
// `item`. The first one missing gives the code and ends the search. The result therefore stays 0
// when `item` is null and also when something above it is gone, so 0 alone does not prove that the
// item itself was tested.
int SourceErrorController::reportPageCheckItemAvailable(Item* item, bool* outIsTopmostDirAvailable)
{
    Source* regarded = source();
    auto setTopmost = [outIsTopmostDirAvailable](bool available) {
        if (outIsTopmostDirAvailable)
            *outIsTopmostDirAvailable = available;
    };
    uint64_t code = 0;
    std::optional<std::string> object;
    bool topmostAvailable = true;
    int result = 0;
    Source* parent = regarded ? regarded->parentSource() : nullptr;
    DirectoryItem* topmost = regarded ? regarded->topmostDirectory() : nullptr;
    if (parent && parent->isUnmounted()) {
        code = kErrorScopeNoVolume;
        topmostAvailable = false;
    } else if (topmost && pathExistsOf(topmost) == 0) {
        // `topmost` is used again right after this hook, so an override must not destroy the tree.
        topmostDirectoryDidUnmount();
        code = kErrorScopeNoTopmostFolder;
        object = topmost->fullPath();
        topmostAvailable = false;
    } else {
        topmostDirectoryDidMount();
        if (reportPageLastErrorScopeMessage_ == kErrorScopeNoVolume
            || reportPageLastErrorScopeMessage_ == kErrorScopeNoTopmostFolder)
            reportPageLastErrorScopeMessage_ = 0;
        ReportPageController* page = reportPage();
        DirectoryItem* current = page ? page->currentDirectory() : nullptr;
        if (current && !isSpecialItem(current)) {
            if (pathExistsOf(current) == 0) {
                code = kErrorScopeNoCurrentFolder;
                object = current->fullPath();
            } else if (item) {
                const int exists = pathExistsOf(item);
                if (exists != 0) {
                    result = exists;
                } else if (!isSpecialItem(item)) {
                    object = item->fullPath();
                    // The current folder passed its own test just above, so this case arises only
                    // when it vanished between the two tests.
                    if (item == current)
                        code = kErrorScopeNoCurrentFolder;
                    else
                        code = item->isDirectory() ? kErrorScopeNoFolder : kErrorScopeNoFile;
                }
            }
        } else if (item) {
            // With no current folder, or a special one, the item's existence is returned but a
            // missing item puts nothing on the bar.
            result = pathExistsOf(item);
        }
    }
    if (code == 0) {
        if (reportScopeError_ == 0) {
            reportPageHideErrorScopeBar();
            setTopmost(topmostAvailable);
            return result;
        }
        code = reportScopeError_;
        object.reset();
    }
    // Something missing outranks a pending error and discards it. With 6 pending and the current
    // folder gone, 4 is shown and 6 is forgotten; with nothing missing, 6 is shown and stays
    // pending for the next check.
    if (reportScopeError_ != code)
        reportScopeError_ = 0;
    reportPageShowErrorScopeBar(code, object);
    setTopmost(topmostAvailable);
    return result;
}

void SourceErrorController::reportPagePreviewWasNotPossible()
{
    // These two messages outlast a failed preview. For any other, the pending error must go along
    // with the bar, or the next check would raise it again.
    if (reportPageLastErrorScopeMessage_ == kErrorScopeNoVolume
        || reportPageLastErrorScopeMessage_ == kErrorScopeNoTopmostFolder)
        return;
    reportScopeError_ = 0;
    reportPageHideErrorScopeBar();
}

// Files may have come or gone while another window was active. Unlike the checks on show, mount
// and unmount, this one also runs during a scan.
void SourceErrorController::windowDidBecomeActive()
{
    if (isReportPageBoundToRegardedSource())
        reportPageCheckItemAvailable(nullptr, nullptr);
}

void SourceErrorController::dismissDeletionIncomplete()
{
    if (!isDeletionIncompleteShowing_)
        return;
    // Cleared before the calls below, so a nested or repeated dismissal returns early and the hook
    // runs once for each notice.
    isDeletionIncompleteShowing_ = false;
    if (reportScopeError_ != 0) {
        reportScopeError_ = 0;
        // With the pending error gone, this check takes its message off the bar, or replaces it
        // with what is really missing.
        if (isReportPageBoundToRegardedSource())
            reportPageCheckItemAvailable(nullptr, nullptr);
    }
    deletionIncompleteDidDismiss();
}

void SourceErrorController::dismissDeletionIncompleteInTable()
{
    if (!isDeletionIncompleteInTableShowing_)
        return;
    isDeletionIncompleteInTableShowing_ = false;
    if (ReportPageController* page = reportPage())
        page->deletionIncompleteInTableDidDismiss();
}

} // namespace qv
