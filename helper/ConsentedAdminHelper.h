#pragma once
// The helper as the connection reaches it once a consent was given: each
// operation goes on to the AdminHelper only when the administrator's consent
// covers it. Scans need the scan authorisation; a deletion (4, 5, 8, and the
// locking flags they clear) needs a deletion consent that named its path or a
// folder above it (HelperConsent). Anything else is refused as such requests
// are refused (result kAdminResultRefused, or EACCES for a single item),
// touching nothing, and logged. Stops, progress polls and the questions that
// change nothing pass.

#include "engine/admin/AdminHelperProtocol.h"

#include <memory>

namespace qv {

class HelperConsent;

class ConsentedAdminHelper final : public AdminHelperProtocol {
public:
    ConsentedAdminHelper(std::shared_ptr<AdminHelperProtocol> inner, std::shared_ptr<const HelperConsent> consent);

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
    void getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply) override;
    void startScanDeletionRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                                  const AdminData& namesData, bool supportsPhysicalSize, bool useAbsoluteProgress,
                                  double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                  DeletionReply reply) override;
    void stopScanDeletionRequest(uint64_t requestID) override;
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply) override;
    void previewItemAtPath(const std::string& path, AdminRect sourceScreenFrame, PreviewReply reply) override;
    void orderFrontPreviewPanel() override;
    void getHardLinkCountAtPath(const std::string& path, LinkCountReply reply) override;
    void getCloneCountAtPath(const std::string& path, LinkCountReply reply) override;
    void isPackageAtPath(const std::string& path, BoolReply reply) override;

private:
    // Logs and answers false when no deletion consent covers `path`.
    bool deletionIsConsented(const std::string& path) const;

    std::shared_ptr<AdminHelperProtocol> inner_;
    std::shared_ptr<const HelperConsent> consent_;
};

} // namespace qv
