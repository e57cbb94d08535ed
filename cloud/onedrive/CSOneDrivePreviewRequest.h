#pragma once
// Previewing a OneDrive file: CSServicePreviewRequest over CSOneDriveService.

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/requests/CSServicePreviewRequest.h"

namespace qv {

class CSOneDrivePreviewRequest final : public CSServicePreviewRequest<CSOneDriveService> {
public:
    using CSServicePreviewRequest::CSServicePreviewRequest;
};

} // namespace qv
