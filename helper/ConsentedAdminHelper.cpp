#include "helper/ConsentedAdminHelper.h"

#include "helper/HelperConsent.h"
#include "platform/core/Log.h"

#include <cerrno>

namespace qv {

ConsentedAdminHelper::ConsentedAdminHelper(std::shared_ptr<AdminHelperProtocol> inner,
                                           std::shared_ptr<const HelperConsent> consent)
    : inner_(std::move(inner)), consent_(std::move(consent))
{
}

bool ConsentedAdminHelper::deletionIsConsented(const std::string& path) const
{
    if (consent_->deletionCovers(path))
        return true;
    QV_LOG("Helper refused to delete %s: no deletion the administrator consented to names it", path.c_str());
    return false;
}

void ConsentedAdminHelper::startScanRequest(uint64_t requestID, const std::string& path,
                                            const FirmLinkNodeRef& firmLinks, uint64_t maxConcurrentTaskCount,
                                            bool supportsPhysicalSize, bool useAbsoluteProgress,
                                            double relProgressFactor, ScanReply reply)
{
    if (!consent_->scansAuthorized()) {
        QV_LOG("Helper refused to scan %s: the administrator authorised no scan", path.c_str());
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
    if (!deletionIsConsented(path)) {
        reply(EACCES, hasUnlockedParentDirectory);
        return;
    }
    inner_->deleteItemAtPath(path, parentPath, isDirectory, hasUnlockedParentDirectory, expected, expectedParent,
                             std::move(reply));
}

void ConsentedAdminHelper::startModelDeletionRequest(uint64_t requestID, const std::string& path,
                                                     const AdminData& namesData, bool supportsPhysicalSize,
                                                     bool useAbsoluteProgress, double relProgressFactor,
                                                     uint64_t maxConcurrentTaskCount, DeletionReply reply)
{
    if (!deletionIsConsented(path)) {
        reply(std::nullopt, 0, 0, kAdminResultRefused, {});
        return;
    }
    inner_->startModelDeletionRequest(requestID, path, namesData, supportsPhysicalSize, useAbsoluteProgress,
                                      relProgressFactor, maxConcurrentTaskCount, std::move(reply));
}

void ConsentedAdminHelper::stopModelDeletionRequest(uint64_t requestID)
{
    inner_->stopModelDeletionRequest(requestID);
}

void ConsentedAdminHelper::getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs,
                                                              ProgressReply reply)
{
    inner_->getProgressOfModelDeletionRequests(requestIDs, std::move(reply));
}

void ConsentedAdminHelper::startScanDeletionRequest(uint64_t requestID, const std::string& path,
                                                    const FirmLinkNodeRef& firmLinks, const AdminData& namesData,
                                                    bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                    double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                                    DeletionReply reply)
{
    if (!deletionIsConsented(path)) {
        reply(std::nullopt, 0, 0, kAdminResultRefused, {});
        return;
    }
    inner_->startScanDeletionRequest(requestID, path, firmLinks, namesData, supportsPhysicalSize,
                                     useAbsoluteProgress, relProgressFactor, maxConcurrentTaskCount,
                                     std::move(reply));
}

void ConsentedAdminHelper::stopScanDeletionRequest(uint64_t requestID)
{
    inner_->stopScanDeletionRequest(requestID);
}

void ConsentedAdminHelper::getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs,
                                                             ProgressReply reply)
{
    inner_->getProgressOfScanDeletionRequests(requestIDs, std::move(reply));
}

void ConsentedAdminHelper::previewItemAtPath(const std::string& path, AdminRect sourceScreenFrame, PreviewReply reply)
{
    inner_->previewItemAtPath(path, sourceScreenFrame, std::move(reply));
}

void ConsentedAdminHelper::orderFrontPreviewPanel()
{
    inner_->orderFrontPreviewPanel();
}

void ConsentedAdminHelper::getHardLinkCountAtPath(const std::string& path, LinkCountReply reply)
{
    inner_->getHardLinkCountAtPath(path, std::move(reply));
}

void ConsentedAdminHelper::getCloneCountAtPath(const std::string& path, LinkCountReply reply)
{
    inner_->getCloneCountAtPath(path, std::move(reply));
}

void ConsentedAdminHelper::isPackageAtPath(const std::string& path, BoolReply reply)
{
    inner_->isPackageAtPath(path, std::move(reply));
}

} // namespace qv
