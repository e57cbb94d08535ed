/*
 * Gates the AdminHelper: a call that names a path first asks the HelperConsent about it, and is
 * then either answered here through its reply or forwarded with the reply moved along. Deletions
 * go to the inner helper's "UnderConsent" methods, which also take the consent read here, so that
 * it can be asked again when the deletion begins. Calls that carry only request IDs, and the one
 * that carries nothing, are forwarded unchecked. The object keeps no record of requests; what is
 * consented to lives in the shared HelperConsent and can change between two calls.
 */
#include "helper/ConsentedAdminHelper.h"

#include "engine/deletion/DeletionFailure.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "helper/AdminHelper.h"
#include "helper/HelperConsent.h"
#include "platform/core/Log.h"

#include <cerrno>

namespace qv {

// Neither pointer is tested before it is used, so both must be non-null.
ConsentedAdminHelper::ConsentedAdminHelper(std::shared_ptr<AdminHelper> inner,
                                           std::shared_ptr<const HelperConsent> consent)
    : inner_(std::move(inner)), consent_(std::move(consent))
{
}

// A deletion consent does not open its path to a scan. With a scan consent for /a/b, /a/b/c passes
// and /a does not; a path that is not clean and absolute fails even below a consented folder.
bool ConsentedAdminHelper::scanIsConsented(const std::string& path) const
{
    if (consent_->scanCovers(path))
        return true;
    QV_LOG("Helper refused to scan %s: no scan the administrator consented to names it", path.c_str());
    return false;
}

bool ConsentedAdminHelper::questionIsConsented(const char* question, const std::string& path) const
{
    // The one check where a scan consent and a deletion consent count alike, since these calls
    // remove nothing.
    if (consent_->anyConsentCovers(path))
        return true;
    QV_LOG("Helper refused to %s %s: no consent of the administrator's names it", question, path.c_str());
    return false;
}

// The answer, the counted entry and the consent's number are read under one lock and belong
// together. Callers pass this grant on rather than ask twice, as a question answered in between
// could pair one consent's count with another's number. If /a/b was counted as a file, /a/b/c
// gives BelowCountedFile, while /a/b itself is granted with its counted entry.
DeletionGrant ConsentedAdminHelper::deletionGrantAt(const std::string& path) const
{
    const DeletionGrant grant = consent_->deletionGrantAt(path);
    if (grant.answer == DeletionGrant::Answer::NotConsented)
        QV_LOG("Helper refused to delete %s: no deletion the administrator consented to names it", path.c_str());
    else if (grant.answer == DeletionGrant::Answer::BelowCountedFile)
        QV_LOG("Helper left %s alone: the administrator's question counted a file on its way", path.c_str());
    return grant;
}

void ConsentedAdminHelper::startScanRequest(uint64_t requestID, const std::string& path,
                                            const FirmLinkNodeRef& firmLinks, uint64_t maxConcurrentTaskCount,
                                            bool supportsPhysicalSize, bool useAbsoluteProgress,
                                            double relProgressFactor, ScanReply reply)
{
    if (!scanIsConsented(path)) {
        // The reply runs before this method returns, and the return after it keeps the request
        // from being answered twice.
        reply(std::nullopt, 0, kAdminResultRefused);
        return;
    }
    inner_->startScanRequest(requestID, path, firmLinks, maxConcurrentTaskCount, supportsPhysicalSize,
                             useAbsoluteProgress, relProgressFactor, std::move(reply));
}

void ConsentedAdminHelper::stopScanRequest(uint64_t requestID)
{
    inner_->stopScanRequest(requestID);
}

void ConsentedAdminHelper::getProgressOfScanRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply)
{
    inner_->getProgressOfScanRequests(requestIDs, std::move(reply));
}

void ConsentedAdminHelper::deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath,
                                            bool isDirectory, bool hasUnlockedParentDirectory,
                                            const ScannedIdentity& expected, const ScannedIdentity& expectedParent,
                                            DeleteReply reply)
{
    const DeletionGrant grant = deletionGrantAt(path);
    if (grant.answer != DeletionGrant::Answer::Granted) {
        // The two refusals stay distinct for the caller: EACCES when no consent names the path,
        // kAdminDeleteFolderChanged when a counted file lies above it. The parent's unlocked flag
        // goes back as it came, since nothing was unlocked here.
        reply(grant.answer == DeletionGrant::Answer::NotConsented ? EACCES : kAdminDeleteFolderChanged,
              hasUnlockedParentDirectory);
        return;
    }
    inner_->removeUnderConsent(path, parentPath, isDirectory, hasUnlockedParentDirectory, expected, expectedParent,
                               heldConsent(grant), std::move(reply));
}

// The reply is taken by reference and called only on a refusal, so that after true the caller can
// still move it into the inner helper. Both refusals carry the same result; only the failure list
// tells them apart, empty for a missing consent, one ChangedSinceScan entry with ESTALE below a
// counted file.
bool ConsentedAdminHelper::requestIsConsented(const DeletionGrant& grant, DeletionReply& reply)
{
    if (grant.answer == DeletionGrant::Answer::NotConsented)
        reply(std::nullopt, 0, 0, kAdminResultRefused, {});
    else if (grant.answer == DeletionGrant::Answer::BelowCountedFile)
        reply(std::nullopt, 0, 0, kAdminResultRefused,
              {{uint32_t(DeletionFailureKind::ChangedSinceScan), {}, DeletionErrorReason(ESTALE)}});
    return grant.answer == DeletionGrant::Answer::Granted;
}

DeletionConsent ConsentedAdminHelper::heldConsent(const DeletionGrant& grant) const
{
    // The lambda holds its own share of the HelperConsent, so it can be asked even after this
    // object is gone. It compares numbers: a deletion granted under consent 3 still stands after
    // question 4 is answered with items, but once 4 is recorded with none, refusedThrough_ becomes
    // 4 and 3 no longer exceeds it.
    return {grant.counted, [consent = consent_, granted = grant.consent] { return consent->stillStands(granted); }};
}

void ConsentedAdminHelper::startModelDeletionRequest(uint64_t requestID, const std::string& path,
                                                     const AdminData& namesData, bool supportsPhysicalSize,
                                                     bool useAbsoluteProgress, double relProgressFactor,
                                                     uint64_t maxConcurrentTaskCount, DeletionReply reply)
{
    const DeletionGrant grant = deletionGrantAt(path);
    if (!requestIsConsented(grant, reply))
        return;
    inner_->startModelDeletionUnderConsent(requestID, path, namesData, supportsPhysicalSize, useAbsoluteProgress,
                                           relProgressFactor, maxConcurrentTaskCount, heldConsent(grant),
                                           std::move(reply));
}

void ConsentedAdminHelper::stopModelDeletionRequest(uint64_t requestID)
{
    inner_->stopModelDeletionRequest(requestID);
}

void ConsentedAdminHelper::getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs,
                                                              DeletionProgressReply reply)
{
    inner_->getProgressOfModelDeletionRequests(requestIDs, std::move(reply));
}

void ConsentedAdminHelper::startScanDeletionRequest(uint64_t requestID, const std::string& path,
                                                    const FirmLinkNodeRef& firmLinks, const AdminData& namesData,
                                                    bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                    double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                                    DeletionReply reply)
{
    const DeletionGrant grant = deletionGrantAt(path);
    // On false the reply has already been called, so nothing may follow but the return.
    if (!requestIsConsented(grant, reply))
        return;
    inner_->startScanDeletionUnderConsent(requestID, path, firmLinks, namesData, supportsPhysicalSize,
                                          useAbsoluteProgress, relProgressFactor, maxConcurrentTaskCount,
                                          heldConsent(grant), std::move(reply));
}

void ConsentedAdminHelper::stopScanDeletionRequest(uint64_t requestID)
{
    inner_->stopScanDeletionRequest(requestID);
}

void ConsentedAdminHelper::getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs,
                                                             DeletionProgressReply reply)
{
    inner_->getProgressOfScanDeletionRequests(requestIDs, std::move(reply));
}

void ConsentedAdminHelper::previewItemAtPath(const std::string& path, AdminRect sourceScreenFrame, PreviewReply reply)
{
    if (!questionIsConsented("preview", path)) {
        reply(false);
        return;
    }
    inner_->previewItemAtPath(path, sourceScreenFrame, std::move(reply));
}

void ConsentedAdminHelper::orderFrontPreviewPanel()
{
    // There is no path here to hold against a consent.
    inner_->orderFrontPreviewPanel();
}

// Outside what was consented to, each question answers as for a path that
// cannot be read: nothing of it is told.
void ConsentedAdminHelper::getHardLinkCountAtPath(const std::string& path, LinkCountReply reply)
{
    if (!questionIsConsented("count the links of", path)) {
        reply(0, AdminLinkKey{});
        return;
    }
    inner_->getHardLinkCountAtPath(path, std::move(reply));
}

void ConsentedAdminHelper::getCloneCountAtPath(const std::string& path, LinkCountReply reply)
{
    if (!questionIsConsented("count the clones of", path)) {
        reply(0, AdminLinkKey{});
        return;
    }
    inner_->getCloneCountAtPath(path, std::move(reply));
}

void ConsentedAdminHelper::isPackageAtPath(const std::string& path, BoolReply reply)
{
    if (!questionIsConsented("look at", path)) {
        // The caller cannot tell this from a path that is no package; only the log shows the
        // refusal.
        reply(false);
        return;
    }
    inner_->isPackageAtPath(path, std::move(reply));
}

} // namespace qv
