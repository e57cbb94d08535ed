#pragma once
// A cloud service made of scripts, for the adapters' tests: an account whose
// scan, deletion, preview and summary requests do what the test says. The
// scan builds on the builder queue through the builder it was given, then
// reports on the main thread, as a real service scan does.

#include "cloud/accounts/CSAccount.h"
#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/preview/CSPreviewRequestProtocol.h"
#include "cloud/scan/CSScanBuilderProtocol.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/summary/CSSummaryRequest.h"
#include "engine/tasks/AbsoluteProgressCounter.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv::test {

struct FakeScanCall {
    QString parentID;
    uint64_t parentTag = 0;
    bool isTopmostDirectory = false;
    bool insideTrash = false;
    uint64_t totalBytes = 0;
};

// How one service scan ends.
struct FakeScanScript {
    // Runs on the builder queue (asserted) before the scan reports.
    std::function<void(CSScanBuilderProtocol&)> build;
    // An error type (CSRequestErrorType) to fail with instead of completing.
    uint64_t failWithType = 0;
    // Activity reported before the end; none when false.
    bool reportActivity = true;
    // Credentials the scan says it refreshed (reported first).
    std::shared_ptr<CSCredentials> reauthorizeWith;
    // Keeps the scan running until the test calls finish() on it.
    bool holdUntilFinished = false;
};

class FakeServiceScanRequest final : public CSScanRequestProtocol, public std::enable_shared_from_this<FakeServiceScanRequest> {
public:
    FakeServiceScanRequest(FakeScanScript script, std::shared_ptr<CSScanBuilderProtocol> builder, dispatch::Queue queue,
                    uint64_t totalBytes);
    void start() override;
    void stop() override { stopped = true; }
    void setTotalBytes(uint64_t totalBytes) override;
    CSScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSScanRequestDelegate* delegate) override { delegate_ = delegate; }
    const AbsoluteProgressCounter* progressCounter() const override { return counter_.get(); }
    // Builds and reports now (for scripts that hold).
    void finish();

    bool started = false;
    bool stopped = false;
    uint64_t totalBytes = 0;
    bool builtOnBuilderQueue = false;

private:
    void report();

    FakeScanScript script_;
    std::shared_ptr<CSScanBuilderProtocol> builder_;
    dispatch::Queue queue_;
    std::shared_ptr<AbsoluteProgressCounter> counter_;
    CSScanRequestDelegate* delegate_ = nullptr;
};

inline constexpr const char* kFakeCloudName = "Fake Cloud";

class FakeServiceAccount : public CSAccount {
public:
    QString cloudName() const override { return name.isEmpty() ? QString::fromLatin1(kFakeCloudName) : name; }
    uint64_t bytesMathBase() const override { return 1000; }
    bool identifiesItemsByID() const override { return byID; }
    std::shared_ptr<CSCredentials> factoryCredentialsFromKeychainPassword(const QString& password) const override;
    QString factoryKeychainItemName() const override { return standardKeychainItemName(); }
    std::shared_ptr<CSAuthRequestProtocol> factoryAuthRequest() override { return authFactory ? authFactory() : nullptr; }
    std::shared_ptr<CSSummaryRequestProtocol> factorySummaryRequest() override
    {
        return summaryFactory ? summaryFactory() : nullptr;
    }
    std::shared_ptr<CSScanRequestProtocol> factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                              bool isTopmostDirectory, bool insideTrash,
                                                              std::shared_ptr<CSScanBuilderProtocol> builder,
                                                              dispatch::Queue builderQueue,
                                                              uint64_t totalBytes) override;
    std::shared_ptr<CSDeletionRequestProtocol> factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items,
                                                                      const QString& permissionID) override
    {
        deletionCalls.push_back({items, permissionID});
        return deletionFactory ? deletionFactory(items, permissionID) : nullptr;
    }
    std::shared_ptr<CSPreviewRequestProtocol> factoryPreviewRequest(const QString& itemID, bool downloadable) override
    {
        previewCalls.emplace_back(itemID, downloadable);
        return previewFactory ? previewFactory(itemID, downloadable) : nullptr;
    }

    // Stands in for another service when set.
    QString name;
    bool byID = true;
    // One script per scan request, in order; the last repeats. Empty: no request.
    std::vector<FakeScanScript> scanScripts;
    std::vector<FakeScanCall> scanCalls;
    std::vector<std::shared_ptr<FakeServiceScanRequest>> scanRequests;
    std::function<std::shared_ptr<CSAuthRequestProtocol>()> authFactory;
    std::function<std::shared_ptr<CSSummaryRequestProtocol>()> summaryFactory;
    std::function<std::shared_ptr<CSDeletionRequestProtocol>(const std::vector<CSDeletionRequestItem>&,
                                                             const QString&)>
        deletionFactory;
    std::vector<std::pair<std::vector<CSDeletionRequestItem>, QString>> deletionCalls;
    std::function<std::shared_ptr<CSPreviewRequestProtocol>(const QString&, bool)> previewFactory;
    std::vector<std::pair<QString, bool>> previewCalls;
};

} // namespace qv::test
