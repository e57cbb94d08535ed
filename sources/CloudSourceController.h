#pragma once
// The controller of a cloud account's row: it makes the cloud scan,
// deletion and preview requests, keeps the account's space summary fresh
// (every scan and every return of the authorisation asks again), asks for a
// new sign-in when the credentials were refused, and offers forgetting the
// scanned tree and disconnecting the account. A deletion that ends with the
// generic failure (6) marks the account offline. Main thread only; make it
// with std::make_shared like every source controller.

#include "sources/CloudSource.h"
#include "sources/CloudSourceSummaryRequest.h"
#include "sources/SourceController.h"

#include "cloud/adapters/CloudSourceAuthRequest.h"

#include <QString>

#include <memory>

namespace qv {

class CSAccountList;
class CloudSourceErrorController;
class CloudSourcePreviewRequest;

class CloudSourceController final : public SourceController,
                                    public CloudSourceObserver,
                                    private CloudSourceAuthRequestDelegate,
                                    private CloudSourceSummaryRequestDelegate {
public:
    explicit CloudSourceController(dispatch::Clock& clock = dispatch::Clock::system());
    ~CloudSourceController() override;

    CloudSource* cloudSource() const { return dynamic_cast<CloudSource*>(source()); }
    CloudSourceErrorController& cloudErrorController();
    // The account list sign-ins and disconnections go to: the catalog's
    // cloud list unless a test sets one.
    CSAccountList* accountList() const;
    void setAccountList(CSAccountList* list) { accountList_ = list; }
    const QString& permissionID() const { return permissionID_; }
    bool isRefreshingSummary() const { return summaryRequest_ != nullptr; }
    bool isReauthorizing() const { return authRequest_ != nullptr; }

    // ----- SourceController
    SourceErrorController* errorController() override;
    void updateData() override;
    // Unless the account is unauthorised or a summary request runs: a new one.
    void refreshSourceAsync() override;
    std::shared_ptr<ScanRequestProtocol> factoryScanRequest(const std::string& inputTopmostPath,
                                                            bool isTopmostDirectory,
                                                            std::vector<Ref<Item>> inputDirectories, bool isAdmin,
                                                            bool adminQuick, bool enforceRestricted,
                                                            bool useAbsoluteProgress) override;
    std::shared_ptr<DeletionRequestProtocol> factoryDeletionRequest(
        std::vector<Ref<Item>> inputItems, const std::shared_ptr<FileCountRequest>& countRequest) override;
    void didBindToModel() override;
    void scanRequestWillStart() override { refreshSourceAsync(); }
    // Only ordinary folders: the special items have no counterpart at the service.
    bool canRescanDirectory(const DirectoryItem* directory) const override;
    bool validateMenuItem(SourceMenuItem& item) override;
    bool performAction(SourceAction action, const std::shared_ptr<const RequestError>& representedObject = {}) override;
    void deletionRequestDidFinish(DeletionRequestProtocol* request, const DeletionOutcome& outcome) override;

    // The preview of a cloud item for the report page, written under `cachesPath`.
    std::shared_ptr<CloudSourcePreviewRequest> factoryPreviewRequest(const Ref<Item>& item,
                                                                     const std::string& cachesPath);

    void reauthorize();
    void resetAuthRequest();
    void resetSummaryRequest();

    // ----- CloudSourceObserver
    void cloudSourceSpaceSummaryDidChange(CloudSource* source) override;
    void cloudSourceOfflineDidChange(CloudSource* source) override;
    void cloudSourceUnauthorizedDidChange(CloudSource* source) override;

protected:
    void makeOverviewButtonMenu(SourceMenu& menu) override;
    void makeErrorButtonMenu(SourceMenu& menu) override;

private:
    QString cloudName() const;
    void disconnect();

    void cloudSourceAuthRequestDidFinish(CloudSourceAuthRequest& request, bool isError) override;
    void cloudSourceSummaryRequestDidComplete(CloudSourceSummaryRequest& request, uint64_t totalBytes,
                                              uint64_t usedBytes, uint64_t teamUsedBytes,
                                              const QString& permissionID, const QString& driveType) override;
    void cloudSourceSummaryRequestDidFail(CloudSourceSummaryRequest& request, uint64_t result) override;

    std::unique_ptr<CloudSourceErrorController> errorController_;
    std::shared_ptr<CloudSourceAuthRequest> authRequest_;
    std::shared_ptr<CloudSourceSummaryRequest> summaryRequest_;
    QString permissionID_;
    CSAccountList* accountList_ = nullptr;
};

} // namespace qv
