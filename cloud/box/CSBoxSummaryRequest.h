#pragma once
// The space of a Box account for its source (CSServiceAboutSummaryRequest
// over CSBoxService; Box's refresh here sends the client secret).

#include "cloud/box/CSBoxAboutRequest.h"
#include "cloud/requests/CSServiceAboutSummaryRequest.h"

namespace qv {

class CSBoxSummaryRequest final : public CSServiceAboutSummaryRequest<CSBoxService> {
public:
    using CSServiceAboutSummaryRequest::CSServiceAboutSummaryRequest;
};

} // namespace qv
