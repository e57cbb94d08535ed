#pragma once
// The drive of a OneDrive account: "/v1.0/me/drive", its "quota" ("total",
// "used") and "driveType"; a reply without "quota" cannot be used
// (CSServiceAboutRequest over CSOneDriveService).

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/requests/CSServiceAboutRequest.h"

#include <cstdint>
#include <optional>

namespace qv {

struct CSOneDriveAboutResponseData {
    uint64_t quotaTotal = 0; // bytes
    uint64_t quotaUsed = 0;
    QString driveType;       // null when absent

    // Something for a JSON object with a "quota" object only.
    static std::optional<CSOneDriveAboutResponseData> dataWithJsonResponse(const QJsonValue& response);
};

class CSOneDriveAboutRequest final : public CSServiceAboutRequest<CSOneDriveService> {
public:
    using CSServiceAboutRequest::CSServiceAboutRequest;
};

using CSOneDriveAboutRequestDelegate = CSServiceAboutRequestDelegate<CSOneDriveService>;

} // namespace qv
