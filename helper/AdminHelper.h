#pragma once
// The object Varnholt exports to its one client: AdminHelperProtocol as
// root. Long requests are filed in one registry per kind under the client's
// identifier and run in the background; the short operations answer on the
// connection's thread. Every path is checked and resolved without following
// symbolic links (SafePath.h).

#include "engine/admin/AdminHelperProtocol.h"
#include "helper/AdminRequests.h"
#include "helper/DeletionConsent.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qv {

// Requests of one kind by identifier. A start under an identifier that is
// still running replaces and stops the older request; when the older one
// finishes later it unfiles only itself, never its successor.
template <typename Request>
class AdminRequestRegistry {
public:
    // Files `request`; answers the request it replaced, if any.
    std::shared_ptr<Request> file(uint64_t requestID, std::shared_ptr<Request> request)
    {
        std::lock_guard lock(mutex_);
        auto& slot = requests_[requestID];
        std::swap(slot, request);
        return request;
    }
    // Removes the entry when it is still `request`.
    void unfile(uint64_t requestID, const std::shared_ptr<Request>& request)
    {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(requestID);
        if (found != requests_.end() && found->second == request)
            requests_.erase(found);
    }
    // Stops every filed request (they stay filed until they finish).
    void stopAll()
    {
        std::lock_guard lock(mutex_);
        for (auto& [requestID, request] : requests_)
            request->stop();
    }
    std::shared_ptr<Request> take(uint64_t requestID)
    {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(requestID);
        if (found == requests_.end())
            return nullptr;
        auto request = std::move(found->second);
        requests_.erase(found);
        return request;
    }
    // Progress of each identifier in order (0 and 0.0 for one not filed) and
    // the latest activity time among them, read under the registry's lock.
    void progress(const std::vector<uint64_t>& requestIDs, std::vector<uint64_t>& counts,
                  std::vector<double>& progresses, double& lastActivityTime)
    {
        std::lock_guard lock(mutex_);
        counts.reserve(requestIDs.size());
        progresses.reserve(requestIDs.size());
        lastActivityTime = 0;
        for (uint64_t requestID : requestIDs) {
            const auto found = requests_.find(requestID);
            if (found == requests_.end()) {
                counts.push_back(0);
                progresses.push_back(0);
                continue;
            }
            counts.push_back(found->second->absProgressCount());
            progresses.push_back(found->second->relProgress());
            lastActivityTime = std::max(lastActivityTime, found->second->lastActivityTime());
        }
    }
    // What each identifier's request had removed so far, in order (nothing
    // for one not filed).
    std::vector<AdminRemovedSoFar> removedSoFar(const std::vector<uint64_t>& requestIDs)
    {
        std::lock_guard lock(mutex_);
        std::vector<AdminRemovedSoFar> removed;
        removed.reserve(requestIDs.size());
        for (uint64_t requestID : requestIDs) {
            const auto found = requests_.find(requestID);
            removed.push_back(found == requests_.end() ? AdminRemovedSoFar{} : found->second->removedSoFar());
        }
        return removed;
    }
    size_t size()
    {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<Request>> requests_;
};

class AdminHelper final : public AdminHelperProtocol, public std::enable_shared_from_this<AdminHelper> {
public:
    // Runs a block away from the connection's thread: the request's work.
    using BackgroundRunner = std::function<void(std::function<void()>)>;
    // `removals` runs the single removals (operation 4) one after the other,
    // away from the connection's thread, so that a removal held in the file
    // system never keeps the connection from seeing its client go; without
    // it they run on `runner`.
    // `maxScannedItems`: the entries one scan builds at most (a smaller
    // bound only where a test shows it with a small folder).
    explicit AdminHelper(BackgroundRunner runner, BackgroundRunner removals = {},
                         uint64_t maxScannedItems = kAdminMaxScannedItems);
    // Operations 4, 5 and 8 under `consent`, taken when their call was read
    // (ConsentedAdminHelper): each holds to what its question counted at
    // its path, and a later no ends it while it waits for its turn. The
    // protocol's calls act under no consent: nothing counted, nothing ends
    // them.
    void removeUnderConsent(const std::string& path, const std::optional<std::string>& parentPath, bool isDirectory,
                            bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                            const ScannedIdentity& expectedParent, DeletionConsent consent, DeleteReply reply);
    void startModelDeletionUnderConsent(uint64_t requestID, const std::string& path, const AdminData& namesData,
                                        bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                                        uint64_t maxConcurrentTaskCount, DeletionConsent consent, DeletionReply reply);
    void startScanDeletionUnderConsent(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                                       const AdminData& namesData, bool supportsPhysicalSize, bool useAbsoluteProgress,
                                       double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                       DeletionConsent consent, DeletionReply reply);

    void startScanRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                          uint64_t maxConcurrentTaskCount, bool supportsPhysicalSize, bool useAbsoluteProgress,
                          double relProgressFactor, ScanReply reply) override;
    void stopScanRequest(uint64_t requestID) override;
    void getProgressOfScanRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply) override;
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath, bool isDirectory,
                          bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                          const ScannedIdentity& expectedParent, DeleteReply reply) override;
    void startModelDeletionRequest(uint64_t requestID, const std::string& path, const AdminData& namesData,
                                   bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                                   uint64_t maxConcurrentTaskCount, DeletionReply reply) override;
    void stopModelDeletionRequest(uint64_t requestID) override;
    void getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply) override;
    void startScanDeletionRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                                  const AdminData& namesData, bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                                  uint64_t maxConcurrentTaskCount, DeletionReply reply) override;
    void stopScanDeletionRequest(uint64_t requestID) override;
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply) override;
    void previewItemAtPath(const std::string& path, AdminRect sourceScreenFrame, PreviewReply reply) override;
    void orderFrontPreviewPanel() override;
    void getHardLinkCountAtPath(const std::string& path, LinkCountReply reply) override;
    void getCloneCountAtPath(const std::string& path, LinkCountReply reply) override;
    void isPackageAtPath(const std::string& path, BoolReply reply) override;

    // The end of the helper (HelperEnd) in its steps. First no work begins
    // any more: a request or a removal (operation 4) not yet begun never
    // begins, and a removal is answered ECANCELED. Then the requests under
    // way stop as their Stop would stop them. Then the end waits until each
    // piece of work begun has let go of what it opened: a folder unlocked
    // to remove its entries is locked again as it closes, and a removal
    // counts as work until its folder is locked again. Not from a request's
    // own work.
    void refuseNewWork();
    void stopRequests();
    // true once no work is under way; false when `bound` passed first.
    bool waitForWork(std::chrono::milliseconds bound);
    size_t workUnderWay();

    AdminRequestRegistry<AdminScanRequest>& scanRequests() { return scanRequests_; }
    AdminRequestRegistry<AdminModelDeletionRequest>& modelDeletionRequests() { return modelDeletionRequests_; }
    AdminRequestRegistry<AdminScanDeletionRequest>& scanDeletionRequests() { return scanDeletionRequests_; }

private:
    template <typename Request, typename Reply>
    void start(AdminRequestRegistry<Request>& registry, uint64_t requestID, std::shared_ptr<Request> request,
               Reply reply);

    // Operation 4's checks and removal, the entry held to `counted`: the
    // errno or kAdminDelete* code to answer. Its folder is closed, with its flags back, on return.
    int removeItemAtPath(const std::string& path, const std::optional<std::string>& parentPath, bool isDirectory,
                         const ScannedIdentity& expected, const ScannedIdentity& expectedParent,
                         const std::optional<CountedEntry>& counted);
    // A request's work begins (false once the end came: it then does
    // nothing) and ends, after it let go of the request.
    bool beginWork();
    void endWork();

    BackgroundRunner runner_;
    BackgroundRunner removals_;
    const uint64_t maxScannedItems_;
    std::mutex workMutex_;
    std::condition_variable workEnded_;
    size_t working_ = 0;
    bool ending_ = false;
    AdminRequestRegistry<AdminScanRequest> scanRequests_;
    AdminRequestRegistry<AdminModelDeletionRequest> modelDeletionRequests_;
    AdminRequestRegistry<AdminScanDeletionRequest> scanDeletionRequests_;
};

} // namespace qv
