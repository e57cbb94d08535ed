#include "helper/AdminRequests.h"

#include <algorithm>

namespace qv {

AdminRequestBase::AdminRequestBase(std::string path, bool supportsPhysicalSize, bool useAbsoluteProgress,
                                   double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : path_(std::move(path)),
      supportsPhysicalSize_(supportsPhysicalSize),
      useAbsoluteProgress_(useAbsoluteProgress),
      relProgressFactor_(relProgressFactor),
      // A client cannot make root start more branches than the helper allows.
      maxConcurrentTaskCount_(std::clamp<uint64_t>(maxConcurrentTaskCount, 1, kAdminMaxConcurrentTaskCount))
{
}

AdminScanRequest::AdminScanRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize,
                                   bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount),
      firmLinks_(std::move(firmLinks))
{
}

AdminData AdminScanRequest::startOutResult(uint64_t& result)
{
    result = kAdminResultNothingDone;
    return std::nullopt;
}

AdminScanDeletionRequest::AdminScanDeletionRequest(std::string path, FirmLinkNodeRef firmLinks,
                                                   bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                   double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount),
      firmLinks_(std::move(firmLinks))
{
}

AdminData AdminScanDeletionRequest::startOutResult(uint64_t& result)
{
    result = kAdminResultNothingDone;
    return std::nullopt;
}

AdminModelDeletionRequest::AdminModelDeletionRequest(std::string path, AdminData namesData, bool supportsPhysicalSize,
                                                     bool useAbsoluteProgress, double relProgressFactor,
                                                     uint64_t maxConcurrentTaskCount)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount),
      namesData_(std::move(namesData))
{
}

AdminData AdminModelDeletionRequest::startOutResult(uint64_t& result)
{
    result = kAdminResultNothingDone;
    return std::nullopt;
}

} // namespace qv
