#pragma once
// The application's side of AdminHelperProtocol: every call is written into
// a message on the helper connection, and the reply handler runs with the
// decoded results on the connection's thread. When the connection ends first
// the reply never comes: callers wait in slices and watch
// AdminController::isRunning(), as they would with XPC. Background calls
// (scans, deletion requests, removals) take the connection's turns
// (BackgroundCallQueue): past its limit they wait in this process, unsent.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcConnection.h"

#include <memory>

namespace qv {

class BackgroundCallQueue;

class AdminHelperProxy final : public AdminHelperProtocol {
public:
    explicit AdminHelperProxy(std::shared_ptr<IpcConnection> connection);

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

    const std::shared_ptr<IpcConnection>& connection() const { return connection_; }
    const std::shared_ptr<BackgroundCallQueue>& backgroundCalls() const { return background_; }

private:
    void getProgress(AdminOperation operation, const std::vector<uint64_t>& requestIDs, ProgressReply reply);
    void getDeletionProgress(AdminOperation operation, const std::vector<uint64_t>& requestIDs,
                             DeletionProgressReply reply);
    void stop(AdminOperation startOperation, AdminOperation stopOperation, uint64_t requestID);
    // `requestID`: the request a background call starts, so that its stop
    // can follow it.
    void send(AdminOperation operation, MemoryByteWriter&& arguments, IpcConnection::ReplyHandler reply = {},
              uint64_t requestID = 0);

    std::shared_ptr<IpcConnection> connection_;
    std::shared_ptr<BackgroundCallQueue> background_;
};

} // namespace qv
