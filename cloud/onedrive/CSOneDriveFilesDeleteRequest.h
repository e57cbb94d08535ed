#pragma once
// The deletion of one OneDrive item ("/v1.0/me/drive/items/<id>"):
// CSServiceItemDeleteRequest over CSOneDriveService.

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/requests/CSServiceItemDeleteRequest.h"

namespace qv {

class CSOneDriveFilesDeleteRequest final : public CSServiceItemDeleteRequest<CSOneDriveService> {
public:
    using CSServiceItemDeleteRequest::CSServiceItemDeleteRequest;
};

using CSOneDriveFilesDeleteRequestDelegate = CSServiceItemDeleteRequestDelegate<CSOneDriveService>;

} // namespace qv
