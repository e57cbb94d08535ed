/*
 * Implements every operation it overrides with an empty body, so a derived test class needs to
 * write only the ones its test uses. Calls return at once and leave no state behind.
 */
#pragma once
// A helper proxy that answers nothing: tests derive from it and override the
// operations they script.

#include "engine/admin/AdminHelperProtocol.h"

namespace qv::test {

class NullAdminHelper : public AdminHelperProtocol {
public:
    // The reply is dropped without being called. Code that waits for an answer here gets neither a
    // result nor an error, so a test that needs one must override the method.
    void startScanRequest(uint64_t, const std::string&, const FirmLinkNodeRef&, uint64_t, bool, bool, double,
                          ScanReply) override {}
    void stopScanRequest(uint64_t) override {}
    // Progress stays unanswered too, which differs from reporting zero progress or an empty list.
    void getProgressOfScanRequests(const std::vector<uint64_t>&, ProgressReply) override {}
    void deleteItemAtPath(const std::string&, const std::optional<std::string>&, bool, bool, const ScannedIdentity&,
                          const ScannedIdentity&, DeleteReply) override {}
    void startModelDeletionRequest(uint64_t, const std::string&, const AdminData&, bool, bool, double, uint64_t,
                                   DeletionReply) override {}
    void stopModelDeletionRequest(uint64_t) override {}
    void getProgressOfModelDeletionRequests(const std::vector<uint64_t>&, DeletionProgressReply) override {}
    void startScanDeletionRequest(uint64_t, const std::string&, const FirmLinkNodeRef&, const AdminData&, bool, bool,
                                  double, uint64_t, DeletionReply) override {}
    void stopScanDeletionRequest(uint64_t) override {}
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>&, DeletionProgressReply) override {}
    void previewItemAtPath(const std::string&, AdminRect, PreviewReply) override {}
    void orderFrontPreviewPanel() override {}
    void getHardLinkCountAtPath(const std::string&, LinkCountReply) override {}
    void getCloneCountAtPath(const std::string&, LinkCountReply) override {}
    // No answer is not the same as false: the caller's reply simply does not run.
    void isPackageAtPath(const std::string&, BoolReply) override {}
};

} // namespace qv::test
