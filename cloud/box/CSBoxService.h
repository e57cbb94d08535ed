#pragma once
// Box as the shared Box/OneDrive requests see it (cloud/requests/CSService*):
// its name, settings group, error data, the class names that make its error
// domains ("<class>Error") and text tables, its endpoints, and its refresh
// rule (CSTokenRefreshRule: Box's refreshes always carry the client secret).

#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/http/HttpHelpers.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QString>

#include <cstdint>
#include <tuple>

namespace qv {

class CSBoxAboutRequest;
struct CSBoxAboutResponseData;
class CSBoxAuthRequest;
class CSBoxUserInfoRequest;
class CSBoxDeletionRequest;
class CSBoxPreviewRequest;
class CSBoxScanRequest;
class CSBoxSummaryRequest;

struct CSBoxService {
    using ErrorData = CSBoxErrorResponseData;
    using AboutRequest = CSBoxAboutRequest;
    using AboutResponseData = CSBoxAboutResponseData;
    using AuthRequest = CSBoxAuthRequest;
    using UserInfoRequest = CSBoxUserInfoRequest;
    using SummaryRequest = CSBoxSummaryRequest;
    using DeletionRequest = CSBoxDeletionRequest;
    using PreviewRequest = CSBoxPreviewRequest;

    static constexpr const char* kCloudName = "Box";
    static constexpr CloudService kService = CloudService::Box;

    // One item's deletion: a folder goes with its contents.
    static constexpr const char* kDeleteClass = "CSBoxItemsDeleteRequest";
    static constexpr const char* kDeleteAlreadyRunning = "Box folders/files/delete request connection is already running";
    static QString deleteUrl(const QString& itemID, bool isDirectory)
    {
        const QString id = HttpPercentEscape(itemID);
        return CSBoxApiUrl(isDirectory ? QStringLiteral("/2.0/folders/%1?recursive=true").arg(id)
                                       : QStringLiteral("/2.0/files/%1").arg(id));
    }

    // One file's bytes (Box redirects to its download host).
    static constexpr const char* kContentAlreadyRunning = "Box preview request connection is already running";
    static constexpr const char* kContentWrongCredentials = "Box files/content request requires access token credentials";
    static QString contentUrl(const QString& itemID)
    {
        return CSBoxApiUrl(QStringLiteral("/2.0/files/%1/content").arg(HttpPercentEscape(itemID)));
    }

    // The account's space.
    static constexpr const char* kAboutClass = "CSBoxAboutRequest";
    static constexpr const char* kAboutAlreadyRunning = "Box about request connection is already running";
    static QString aboutUrl() { return CSBoxApiUrl(QStringLiteral("/2.0/users/me")); }
    static HttpParams aboutParams() { return {{QStringLiteral("fields"), QStringLiteral("space_amount,space_used")}}; }
    // Total, used and drive type of the summary (Box names no drive type).
    static std::tuple<uint64_t, uint64_t, QString> summaryOf(const AboutResponseData& data);

    // Signing in (no scope; the client secret goes with the code exchange).
    static constexpr uint16_t kRedirectPort = 3113;
    static constexpr const char* kScope = "";
    static constexpr bool kSignInNeedsSecret = true;
    static constexpr const char* kAuthClass = "CSBoxAuthRequest";
    static constexpr const char* kMissingUserNameKey = "CSBoxAuthRequest_MissingLogin";

    // The composite requests.
    static constexpr const char* kSummaryClass = "CSBoxSummaryRequest";
    static constexpr const char* kDeletionClass = "CSBoxDeletionRequest";
    static constexpr const char* kPreviewClass = "CSBoxPreviewRequest";
    static constexpr const char* kContentConnectionFailedLog =
        "Box files/content request connection failed with connection error: %s";
    static constexpr const char* kContentFailedLog = "Box file/content request failed with API error: %s";
};

} // namespace qv
