#pragma once
// Deleting collected Box items: CSServiceDeletionRequest over CSBoxService.

#include "cloud/box/CSBoxService.h"
#include "cloud/requests/CSServiceDeletionRequest.h"

namespace qv {

class CSBoxDeletionRequest final : public CSServiceDeletionRequest<CSBoxService> {
public:
    using CSServiceDeletionRequest::CSServiceDeletionRequest;
};

} // namespace qv
