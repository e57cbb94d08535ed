#pragma once
// Deleting collected OneDrive items: CSServiceDeletionRequest over CSOneDriveService.

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/requests/CSServiceDeletionRequest.h"

namespace qv {

class CSOneDriveDeletionRequest final : public CSServiceDeletionRequest<CSOneDriveService> {
public:
    using CSServiceDeletionRequest::CSServiceDeletionRequest;
};

} // namespace qv
