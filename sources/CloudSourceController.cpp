/*
 * Runs the row of one cloud account by turning requests into row data and row data into what the
 * user may start. refreshSourceAsync asks for the space figures, the answer is stored in the
 * CloudSource, and the source's change notice comes back here to update running scans and
 * deletions, the row and the Scan button. Authorisation changes go to the error controller first
 * and, on success, lead to a new summary request. At most one summary request and one sign-in are
 * held at a time, and an answer from a request that is no longer the held one is dropped.
 */
#include "sources/CloudSourceController.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/adapters/CloudSourceDeletionRequest.h"
#include "cloud/adapters/CloudSourcePreviewRequest.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CloudSourceScanRequest.h"
#include "engine/items/DirectoryItem.h"
#include "sources/CloudSourceErrorController.h"
#include "sources/CloudSourceList.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceCatalog.h"
#include "sources/SourceTexts.h"

namespace qv {

namespace {

// The skin's image of each service's row icon.
std::string cloudIconName(const QString& cloudName)
{
    if (cloudName == QLatin1String("Dropbox"))
        return "STIconCloudDropbox";
    if (cloudName == QLatin1String("Google Drive"))
        return "STIconCloudGoogleDrive";
    if (cloudName == QLatin1String("OneDrive"))
        return "STIconCloudOneDrive";
    if (cloudName == QLatin1String("Box"))
        return "STIconCloudBox";
    // A name that matches none of these exactly, letter case included, gives an empty icon name.
    return {};
}

// The row's second line: the account it scans, and while Scan is greyed out
// (CloudSourceController::cloudSourceOfflineDidChange), why.
std::string cloudRowDescription(const CloudSource& cloud, bool readingSummary)
{
    const QString user = cloud.account() ? cloud.account()->userName() : QString();
    std::string line = user.isEmpty() ? SourcePageString("DiskType_Cloud")
                                      : SourcePageStringWithName("Source_Cloud_Account", user.toStdString());
    // Only one reason is shown, and offline comes first: an offline account without a summary says
    // it is offline, not that the figures are missing. With a summary and a connection the pointer
    // stays null and the line ends after the account.
    const char* reason = nullptr;
    if (cloud.isOffline())
        reason = "Source_Cloud_ScanWaits_Offline";
    else if (!cloud.hasSummary() && !cloud.isUnauthorized()) // an unauthorised row says so itself
        reason = readingSummary ? "Source_Cloud_ScanWaits_Summary" : "Source_Cloud_ScanWaits_SummaryFailed";
    if (reason)
        line += SourcePageString("Source_Cloud_ReasonSeparator") + SourcePageString(reason);
    return line;
}

} // namespace

CloudSourceController::CloudSourceController(dispatch::Clock& clock) : SourceController(clock) {}

CloudSourceController::~CloudSourceController()
{
    // Both requests are shared objects that hold this controller as their delegate, so they are
    // stopped and detached here; otherwise one that outlives the controller could call into a
    // destroyed object.
    resetSummaryRequest();
    resetAuthRequest();
}

CloudSourceErrorController& CloudSourceController::cloudErrorController()
{
    // Made on first use, so callers get a valid reference however early they ask.
    if (!errorController_)
        errorController_ = std::make_unique<CloudSourceErrorController>(this);
    return *errorController_;
}

SourceErrorController* CloudSourceController::errorController() { return &cloudErrorController(); }

CSAccountList* CloudSourceController::accountList() const
{
    // A list set by setAccountList wins. Otherwise the catalog is asked on each call and nothing
    // is cached; the result is null without a catalog or when its cloud list is of another type,
    // so callers must test it.
    if (accountList_)
        return accountList_;
    SourceCatalog* catalog = SourceCatalog::current();
    auto* list = catalog ? dynamic_cast<CloudSourceList*>(catalog->cloudSourceList()) : nullptr;
    return list ? &list->accountList() : nullptr;
}

QString CloudSourceController::cloudName() const
{
    CloudSource* cloud = cloudSource();
    return cloud ? cloud->cloudName() : QString();
}

// ----- Row data

void CloudSourceController::updateData()
{
    CloudSource* cloud = cloudSource();
    QVSTItemView* view = sourceView();
    if (!cloud || !view)
        return;
    const CloudSpaceSummaryRef& summary = cloud->spaceSummary();
    // Stays empty while no summary is known, which differs from a capacity of 0: that one means
    // unlimited storage.
    std::optional<uint64_t> capacity;
    if (summary)
        capacity = summary->capacityBytes();
    view->updateDescription(cloudIconName(cloud->cloudName()), cloud->isReadOnly() ? 1 : 0,
                            cloud->isOffline() || cloud->isUnauthorized(), cloud->decoratedName(),
                            cloudRowDescription(*cloud, summaryRequest_ != nullptr), capacity);
    if (summary && summary->capacityBytes() == 0) {
        // Unlimited storage: no gauge to fill, the used size instead.
        view->updateGauge(false, 0, 0, 0, 0, false, false);
        view->updateScannedBytes(true, summary->usedBytes());
        return;
    }
    // Switches off the used-size text again, which an earlier summary with capacity 0 may have
    // switched on.
    view->updateScannedBytes(false, 0);
    if (summary)
        view->updateGauge(true, summary->capacityBytes(), summary->usedBytes(), summary->freeBytes(), 0,
                          summary->overflow(), false);
    else
        view->updateGauge(false, 0, 0, 0, 0, false, false);
}

// ----- Requests

void CloudSourceController::refreshSourceAsync()
{
    // An unauthorised account is not asked, and a second call during a running request changes
    // nothing, so callers may call this freely.
    CloudSource* cloud = cloudSource();
    if (!cloud || cloud->isUnauthorized() || summaryRequest_)
        return;
    summaryRequest_ = std::make_shared<CloudSourceSummaryRequest>(cloud->account());
    summaryRequest_->setDelegate(this);
    summaryRequest_->start();
    // With no figures yet, the row's reason has to change from failed to reading, which depends on
    // summaryRequest_ being set by now. A row that already has a summary shows no such reason and
    // needs no redraw.
    if (!cloud->hasSummary())
        updateData();
}

void CloudSourceController::resetSummaryRequest()
{
    if (!summaryRequest_)
        return;
    // Stopped and detached before the reference is dropped, because someone else may still hold
    // the request. Does nothing when none is running.
    summaryRequest_->stop();
    summaryRequest_->setDelegate(nullptr);
    summaryRequest_.reset();
}

void CloudSourceController::reauthorize()
{
    // An unfinished sign-in is given up first, so asking twice leaves just the newer one able to
    // report back.
    resetAuthRequest();
    CloudSource* cloud = cloudSource();
    if (!cloud)
        return;
    authRequest_ = std::make_shared<CloudSourceAuthRequest>(cloud->account(), accountList());
    authRequest_->setDelegate(this);
    authRequest_->start();
}

void CloudSourceController::resetAuthRequest()
{
    if (!authRequest_)
        return;
    authRequest_->stop();
    authRequest_->setDelegate(nullptr);
    authRequest_.reset();
}

std::shared_ptr<ScanRequestProtocol> CloudSourceController::factoryScanRequest(
    const std::string& inputTopmostPath, bool isTopmostDirectory, std::vector<Ref<Item>> inputDirectories, bool, bool,
    bool, bool)
{
    CloudSource* cloud = cloudSource();
    if (!cloud)
        return nullptr;
    // An empty path is passed on as no path at all rather than as an empty string. The four
    // unnamed flags have no effect on a cloud scan.
    std::optional<std::string> path;
    if (!inputTopmostPath.empty())
        path = inputTopmostPath;
    // The summary given here may be null or old. Starting a scan also asks for a new one, and
    // cloudSourceSpaceSummaryDidChange hands that to the scan while it runs.
    return std::make_shared<CloudSourceScanRequest>(cloud->account(), path, isTopmostDirectory,
                                                    std::move(inputDirectories), cloud->spaceSummary(), clock());
}

std::shared_ptr<DeletionRequestProtocol> CloudSourceController::factoryDeletionRequest(
    std::vector<Ref<Item>> inputItems, const std::shared_ptr<FileCountRequest>&)
{
    CloudSource* cloud = cloudSource();
    if (!cloud)
        return nullptr;
    // The source owns its table; the request borrows it for its life.
    std::shared_ptr<CloudHardLinkTable> links(sourceRef(), &cloud->cloudHardLinks());
    // permissionID_ comes from the last completed summary request and is empty until one has
    // succeeded.
    return std::make_shared<CloudSourceDeletionRequest>(cloud->account(), std::move(inputItems), cloud->spaceSummary(),
                                                        links, permissionID_, clock());
}

std::shared_ptr<CloudSourcePreviewRequest> CloudSourceController::factoryPreviewRequest(const Ref<Item>& item,
                                                                                        const std::string& cachesPath)
{
    CloudSource* cloud = cloudSource();
    if (!cloud)
        return nullptr;
    return std::make_shared<CloudSourcePreviewRequest>(cloud->account(), item, cachesPath);
}

bool CloudSourceController::canRescanDirectory(const DirectoryItem* directory) const
{
    return directory && directory->specialType() == SpecialType::None;
}

void CloudSourceController::didBindToModel()
{
    CloudSource* cloud = cloudSource();
    if (!cloud)
        return;
    // A source that was already unauthorised when bound has no change left to announce, so the
    // handler is called by hand. It is not called for an authorised source, where it would clear
    // errors and start a refresh.
    if (cloud->isUnauthorized())
        cloudSourceUnauthorizedDidChange(cloud);
    if (CSAccountList* list = accountList())
        cloud->setOffline(!list->isOnline());
}

void CloudSourceController::deletionRequestDidFinish(DeletionRequestProtocol* request, const DeletionOutcome& outcome)
{
    // Compared before the base class handles the end, so the answer does not depend on what that
    // does with its current request.
    const std::shared_ptr<DeletionRequestProtocol> current = deletionRequest();
    const bool isCurrent = request && request == current.get();
    // The base class gets a copy without clones, space summary and snapshots. Cloud trees have no
    // clones, and the account's space figures come from the summary request instead.
    DeletionOutcome cloudOutcome = outcome;
    cloudOutcome.outputClones = nullptr;
    cloudOutcome.spaceSummary = nullptr;
    cloudOutcome.snapshots = nullptr;
    SourceController::deletionRequestDidFinish(request, cloudOutcome);
    // Only the current request may change the offline state: a lost connection sets it and every
    // other result clears it. An outdated request leaves it alone.
    if (isCurrent)
        if (CloudSource* cloud = cloudSource())
            cloud->setOffline(outcome.result == kCloudSourceResultConnectionLost);
}

// ----- Delegates

void CloudSourceController::cloudSourceAuthRequestDidFinish(CloudSourceAuthRequest& request, bool)
{
    // Success and failure are treated alike, as the request is done either way. A sign-in that
    // reauthorize has replaced must not reset its successor.
    if (&request == authRequest_.get())
        resetAuthRequest();
}

void CloudSourceController::cloudSourceSummaryRequestDidComplete(CloudSourceSummaryRequest& request,
                                                                 uint64_t totalBytes, uint64_t usedBytes,
                                                                 uint64_t teamUsedBytes, const QString& permissionID,
                                                                 const QString& driveType)
{
    if (&request != summaryRequest_.get())
        return;
    // Released before the summary is stored, because storing it can redraw the row at once and the
    // row must then no longer count as reading.
    resetSummaryRequest();
    CloudSource* cloud = cloudSource();
    if (!cloud)
        return;
    permissionID_ = permissionID;
    cloud->setSpaceSummary(std::make_shared<CloudSpaceSummary>(totalBytes, usedBytes, teamUsedBytes));
    // An empty drive type means nothing new was reported, so the account keeps the one it has.
    if (!driveType.isEmpty() && cloud->account())
        cloud->account()->setDriveType(driveType);
}

void CloudSourceController::cloudSourceSummaryRequestDidFail(CloudSourceSummaryRequest& request, uint64_t)
{
    if (&request != summaryRequest_.get())
        return;
    // Dropped before the redraw, since cloudRowDescription gives the failed reason only when no
    // request is held. A summary from an earlier success stays in place.
    resetSummaryRequest();
    // The row says that Scan waits for figures that did not come.
    updateData();
}

// ----- Observers

void CloudSourceController::cloudSourceSpaceSummaryDidChange(CloudSource* changed)
{
    CloudSource* cloud = cloudSource();
    if (!cloud || changed != cloud)
        return;
    // Running requests were made with the summary of their start and would go on using it. The
    // casts give null when nothing runs or the request is of another kind.
    if (auto* scan = dynamic_cast<CloudSourceScanRequest*>(scanRequest().get()))
        scan->setSpaceSummary(cloud->spaceSummary());
    if (auto* deletion = dynamic_cast<CloudSourceDeletionRequest*>(deletionRequest().get()))
        deletion->setSpaceSummary(cloud->spaceSummary());
    // The Scan button depends on the summary as much as on the connection, so the same update
    // serves both changes.
    cloudSourceOfflineDidChange(changed);
}

void CloudSourceController::cloudSourceOfflineDidChange(CloudSource* changed)
{
    CloudSource* cloud = cloudSource();
    if (!cloud || changed != cloud)
        return;
    updateData();
    const std::shared_ptr<SourceButton>& button = overviewButton();
    if (button && !button->segments.empty()) {
        // The first segment is Scan. It needs a connection and a summary, but the summary's
        // figures do not matter: an online account with capacity 0 can be scanned, one whose first
        // summary request failed cannot.
        button->segments[0].disabled = cloud->isOffline() || !cloud->hasSummary();
        if (QVSTItemView* view = sourceView())
            view->updateOverviewButton(button, overviewStarButton());
    }
}

void CloudSourceController::cloudSourceUnauthorizedDidChange(CloudSource* changed)
{
    CloudSource* cloud = cloudSource();
    if (!cloud || changed != cloud)
        return;
    const bool authorized = !cloud->isUnauthorized();
    // Without an account the keyring counts as ready, so the row falls through to the ordinary
    // sign-in error.
    const CSKeychainState keyring = cloud->account() ? cloud->account()->keychainState() : CSKeychainState::Ready;
    // Missing credentials prove nothing while the keyring is locked or has not answered, so the
    // row reports the keyring instead of asking for a new sign-in.
    if (!authorized && keyring != CSKeychainState::Ready) {
        cloudErrorController().keyringDidNotAnswer(keyring == CSKeychainState::Locked);
        return;
    }
    cloudErrorController().authorizationDidChange(authorized);
    // When the row is visible, the error controller has already started a refresh and this call
    // does nothing. While the report page is showing it has not, and this call is what fetches the
    // figures.
    if (authorized)
        refreshSourceAsync();
}

// ----- Menus and commands

void CloudSourceController::makeOverviewButtonMenu(SourceMenu& menu)
{
    const std::string name = cloudName().toStdString();
    menu.add(SourcePageStringWithName("Source_Menu_Scan", name), SourceAction::ScanSourceAsNormalUser,
             SourceMenuItem::kActionMirrorTag);
    menu.add(SourcePageString("Source_Menu_RescanAsLastTime"), SourceAction::RescanSourceAsLastTime);
    menu.addSeparator();
    menu.add(SourcePageString("Source_Menu_Forget"), SourceAction::ForgetCloudSource);
    menu.addSeparator();
    menu.add(SourcePageStringWithName("Source_Menu_DisconnectAccount", name), SourceAction::DisconnectCloudSource);
}

void CloudSourceController::makeErrorButtonMenu(SourceMenu& menu)
{
    // The common entries come first, and disconnecting is added below them so that it can be
    // reached from an error too.
    SourceController::makeErrorButtonMenu(menu);
    menu.addSeparator();
    menu.add(SourcePageStringWithName("Source_Menu_DisconnectAccount", cloudName().toStdString()),
             SourceAction::DisconnectCloudSource);
}

bool CloudSourceController::validateMenuItem(SourceMenuItem& item)
{
    CloudSource* cloud = cloudSource();
    switch (item.action) {
    case SourceAction::DisconnectCloudSource: return true;
    // Forgetting needs a scanned tree to forget and no work going on that could still be using it.
    case SourceAction::ForgetCloudSource: return cloud && cloud->topmostDirectory() && isIdle();
    case SourceAction::CloseSourceError:
        // The sign-in error cannot be closed while the account lacks credentials; it goes away
        // once authorisation returns.
        if (cloud && cloud->isUnauthorized())
            return false;
        return SourceController::validateMenuItem(item);
    // The log entry needs the error it is to show, which errorTextsForState attaches to the
    // button; without one it is greyed out.
    case SourceAction::ReportBug: return item.representedObject != nullptr;
    default: return SourceController::validateMenuItem(item);
    }
}

void CloudSourceController::disconnect()
{
    CloudSource* cloud = cloudSource();
    // Nothing happens while the controller is busy, so an account is not taken away from under a
    // running scan or deletion.
    if (!cloud || !isIdle())
        return;
    if (CSAccountList* list = accountList())
        list->removeAccount(cloud->account());
}

bool CloudSourceController::performAction(SourceAction action,
                                          const std::shared_ptr<const RequestError>& representedObject)
{
    switch (action) {
    case SourceAction::ForgetCloudSource:
        // The admin marks belong to the scan being forgotten and are cleared with its tree.
        // Idleness is not tested here; validateMenuItem does that beforehand.
        setAdmin(false);
        setWasAdmin(false);
        resetTopmostDirectory();
        return true;
    case SourceAction::DisconnectCloudSource:
        // The action counts as handled even if disconnect declines because of running work, so it
        // is not passed on to the base class.
        disconnect();
        return true;
    case SourceAction::ReauthorizeCloudSource:
        reauthorize();
        return true;
    default: return SourceController::performAction(action, representedObject);
    }
}

} // namespace qv
