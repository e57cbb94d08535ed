#pragma once
// The space of a OneDrive account for its source (CSServiceAboutSummaryRequest
// over CSOneDriveService; a public client, its refresh sends no secret).

#include "cloud/onedrive/CSOneDriveAboutRequest.h"
#include "cloud/requests/CSServiceAboutSummaryRequest.h"

namespace qv {

class CSOneDriveSummaryRequest final : public CSServiceAboutSummaryRequest<CSOneDriveService> {
public:
    using CSServiceAboutSummaryRequest::CSServiceAboutSummaryRequest;
};

} // namespace qv
