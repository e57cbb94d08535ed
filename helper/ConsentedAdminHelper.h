#pragma once
// The helper as the connection reaches it once a consent was given: each
// operation goes on to the AdminHelper only when the administrator's consent
// covers it (HelperConsent). A scan (1) needs a scan consent that named its
// folder or one above it; a deletion (4, 5, 8, and the locking flags they
// clear) a deletion consent that named its path or a folder above it; the
// questions about one path (11, 13-15) either. Anything else is refused as
// such requests are refused (result kAdminResultRefused, EACCES for a single
// item, the answer for a path that cannot be read for a question), touching
// nothing, and logged. A deletion below an entry its question counted as a
// file is refused as changed since the scan. Each deletion (4, 5, 8),
// which waits for its turn (a queue of its own, a worker of the runner),
// takes what its consent allows when its call is read (DeletionConsent): it
// holds to what that question counted, and a later no ends it before it
// begins. Stops and progress polls pass: they reach only requests that were
// started under a consent.

#include "engine/admin/AdminHelperProtocol.h"

#include <memory>

namespace qv {

class AdminHelper;
class HelperConsent;
struct DeletionConsent;
struct DeletionGrant;

class ConsentedAdminHelper final : public AdminHelperProtocol {
public:
    ConsentedAdminHelper(std::shared_ptr<AdminHelper> inner, std::shared_ptr<const HelperConsent> consent);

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
                                  const AdminData& namesData, bool supportsPhysicalSize, bool useAbsoluteProgress,
                                  double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                  DeletionReply reply) override;
    void stopScanDeletionRequest(uint64_t requestID) override;
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply) override;
    void previewItemAtPath(const std::string& path, AdminRect sourceScreenFrame, PreviewReply reply) override;
    void orderFrontPreviewPanel() override;
    void getHardLinkCountAtPath(const std::string& path, LinkCountReply reply) override;
    void getCloneCountAtPath(const std::string& path, LinkCountReply reply) override;
    void isPackageAtPath(const std::string& path, BoolReply reply) override;

private:
    // Logs and answers false when no scan consent covers `path`.
    bool scanIsConsented(const std::string& path) const;
    // Logs and answers false when no consent of either kind covers `path`;
    // `question` is how the log names what was asked.
    bool questionIsConsented(const char* question, const std::string& path) const;
    // What the deletion consent allows at `path`; logs a refusal: no
    // deletion consent covers it, or it lies below an entry the consented
    // question counted as a file (it is then not what the question counted).
    DeletionGrant deletionGrantAt(const std::string& path) const;
    // A deletion request (5, 8) is answered refused, touching nothing, when
    // `grant` allows nothing at its path; false then.
    static bool requestIsConsented(const DeletionGrant& grant, DeletionReply& reply);
    // The consent as the act `grant` was read for holds it until it begins:
    // what its question counted there, and whether a later no ended it.
    DeletionConsent heldConsent(const DeletionGrant& grant) const;

    std::shared_ptr<AdminHelper> inner_;
    std::shared_ptr<const HelperConsent> consent_;
};

} // namespace qv
