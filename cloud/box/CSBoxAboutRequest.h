#pragma once
// The space of a Box account: "/2.0/users/me" with "space_amount" and
// "space_used" (CSServiceAboutRequest over CSBoxService).

#include "cloud/box/CSBoxService.h"
#include "cloud/requests/CSServiceAboutRequest.h"

#include <cstdint>
#include <optional>

namespace qv {

struct CSBoxAboutResponseData {
    uint64_t amount = 0; // bytes
    uint64_t used = 0;

    // Something for a JSON object only.
    static std::optional<CSBoxAboutResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSBoxAboutRequest final : public CSServiceAboutRequest<CSBoxService> {
public:
    using CSServiceAboutRequest::CSServiceAboutRequest;
};

using CSBoxAboutRequestDelegate = CSServiceAboutRequestDelegate<CSBoxService>;

} // namespace qv
