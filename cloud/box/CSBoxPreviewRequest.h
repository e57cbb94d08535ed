#pragma once
// Previewing a Box file: CSServicePreviewRequest over CSBoxService.

#include "cloud/box/CSBoxService.h"
#include "cloud/requests/CSServicePreviewRequest.h"

namespace qv {

class CSBoxPreviewRequest final : public CSServicePreviewRequest<CSBoxService> {
public:
    using CSServicePreviewRequest::CSServicePreviewRequest;
};

} // namespace qv
