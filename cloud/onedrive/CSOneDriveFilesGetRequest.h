#pragma once
// The bytes of one OneDrive file ("/v1.0/me/drive/items/<id>/content"; the service redirects to its
// download host, see CSContentDownloadRequest): CSServiceContentRequest over
// CSOneDriveService.

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/requests/CSServiceContentRequest.h"

namespace qv {

class CSOneDriveFilesGetRequest final : public CSServiceContentRequest<CSOneDriveService> {
public:
    using CSServiceContentRequest::CSServiceContentRequest;
};

using CSOneDriveFilesGetRequestDelegate = CSServiceContentRequestDelegate<CSOneDriveService>;

} // namespace qv
