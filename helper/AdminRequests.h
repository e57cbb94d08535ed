#pragma once
// The long work of the helper: scanning a folder, deleting the items named in
// a tree under a folder, deleting a whole folder. Each request is filed in its
// registry under the client's identifier while it runs, and reports progress
// through AdminProgressingRequestProtocol.
//
// The scan request runs the application's own directory scan tasks as root,
// below the one folder the client named: never entering a mount point, never
// following a symbolic link, and answering with the tree in the full item
// stream form. The two deletion requests do not work yet: they touch nothing
// and answer "nothing done" (no data and the result kAdminResultNothingDone),
// so that the application keeps its tree as it was.

#include "engine/AdminHelperProtocol.h"
#include "engine/FileScanConcurrentTaskContext.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

class AdminProgressingRequestProtocol {
public:
    virtual ~AdminProgressingRequestProtocol() = default;
    virtual uint64_t absProgressCount() const = 0;
    virtual double relProgress() const = 0;
    virtual double lastActivityTime() const = 0;
};

// What the three requests share: the stop flag, the activity time, the result.
class AdminRequestBase : public AdminProgressingRequestProtocol {
public:
    AdminRequestBase(std::string path, bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                     uint64_t maxConcurrentTaskCount);

    // Runs the whole request on the calling thread.
    virtual AdminData startOutResult(uint64_t& result) = 0;
    virtual void stop() { isStopped_ = true; }
    bool isStopped() const { return isStopped_; }

    uint64_t absProgressCount() const override { return absProgressCount_; }
    double relProgress() const override { return relProgress_; }
    double lastActivityTime() const override { return lastActivityTime_; }
    uint64_t maxConcurrentTaskCount() const { return maxConcurrentTaskCount_; }
    const std::string& path() const { return path_; }

protected:
    std::string path_;
    bool supportsPhysicalSize_;
    bool useAbsoluteProgress_;
    double relProgressFactor_;
    uint64_t maxConcurrentTaskCount_;
    std::atomic<bool> isStopped_{false};
    std::atomic<uint64_t> absProgressCount_{0};
    std::atomic<double> relProgress_{0};
    std::atomic<double> lastActivityTime_{0};
};

class ConcurrentTaskDispatcher;
class FileHardLinkTable;

class AdminScanRequest final : public AdminRequestBase,
                               public FileScanConcurrentTaskContext,
                               public std::enable_shared_from_this<AdminScanRequest> {
public:
    AdminScanRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize, bool useAbsoluteProgress,
                     double relProgressFactor, uint64_t maxConcurrentTaskCount);
    ~AdminScanRequest() override;
    // Runs the scan; the tree in the full form, or no data when the folder
    // is not there (or is not a folder reached without symbolic links).
    AdminData startOutResult(uint64_t& result) override;
    void stop() override;

    uint64_t absProgressCount() const override;
    double relProgress() const override;

    // ----- FileScanConcurrentTaskContext (any branch)
    ProgressCounterProtocol* progressCounter() override { return progressCounter_.get(); }
    void atomicSaveActivityTime() override;
    uint32_t attributeList() const override { return attributeList_; }
    bool isStopped() const override { return AdminRequestBase::isStopped(); }
    bool enforceRestricted() const override { return false; }
    bool supportsPhysicalSize() const override { return supportsPhysicalSize_; }
    uint64_t maxConcurrentTaskCount() const override { return maxConcurrentTaskCount_; }
    std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                               bool* outDidExist) override;
    void atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length, const char* pathPart2,
                               size_t pathPart2Length) override;
    void atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                               const std::shared_ptr<FileLinkTableRecord>& record) override;
    // Clones and hard-linked files travel flagged in the stream; the
    // application enters them in its tables when it reads it.
    void atomicAddCloneItem(Item*, const char*, size_t, const char*, size_t) override {}
    void atomicMergeHardLinks(FileHardLinkTable&) override {}
    void atomicMergeClones(FileCloneTable&) override {}
    // A folder root cannot read either travels marked restricted in the stream.
    void atomicAddRestrictedDirectory(DirectoryItem*) override {}
    void atomicSetResultAndStop(uint64_t result) override;
    bool atomicShouldEnterMountPointAtFolderPath(const char*, const char*, FirmLinkedMount*) override { return false; }
    void atomicLockBusyProcessing() override {}
    void atomicUnlockBusyProcessing() override {}
    // The helper is never a client of itself.
    bool isAdminRunning() override { return false; }
    uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& semaphore) override;
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) override;
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}

private:
    FirmLinkNodeRef firmLinks_;
    uint32_t attributeList_;
    std::unique_ptr<ConcurrentTaskDispatcher> dispatcher_;
    std::shared_ptr<ProgressCounterProtocol> progressCounter_;
    std::mutex hardLinksMutex_;
    std::unique_ptr<FileHardLinkTable> hardLinks_;
    std::mutex resultMutex_;
    uint64_t result_ = 0;
};

class AdminScanDeletionRequest final : public AdminRequestBase {
public:
    AdminScanDeletionRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize,
                             bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount);
    AdminData startOutResult(uint64_t& result) override;
    uint64_t deletedBytes() const { return deletedBytes_; }

private:
    FirmLinkNodeRef firmLinks_;
    std::atomic<uint64_t> deletedBytes_{0};
};

class AdminModelDeletionRequest final : public AdminRequestBase {
public:
    AdminModelDeletionRequest(std::string path, AdminData namesData, bool supportsPhysicalSize,
                              bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount);
    AdminData startOutResult(uint64_t& result) override;
    uint64_t deletedBytes() const { return deletedBytes_; }

private:
    AdminData namesData_;
    std::atomic<uint64_t> deletedBytes_{0};
};

} // namespace qv
