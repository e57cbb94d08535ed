#pragma once
// OneDrive (Microsoft Graph) as the shared Box/OneDrive requests see it
// (cloud/requests/CSService*): its name, settings group, error data, the
// class names that make its error domains ("<class>Error") and text tables,
// its endpoints, and its refresh rule (CSTokenRefreshRule: a public client,
// its refreshes never carry a secret).

#include "cloud/http/HttpHelpers.h"
#include "cloud/onedrive/CSOneDriveErrorResponseData.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QString>

#include <cstdint>
#include <tuple>

namespace qv {

class CSOneDriveAboutRequest;
struct CSOneDriveAboutResponseData;
class CSOneDriveAuthRequest;
class CSOneDriveUserInfoRequest;
class CSOneDriveDeletionRequest;
class CSOneDrivePreviewRequest;
class CSOneDriveScanRequest;
class CSOneDriveSummaryRequest;

struct CSOneDriveService {
    using ErrorData = CSOneDriveErrorResponseData;
    using AboutRequest = CSOneDriveAboutRequest;
    using AboutResponseData = CSOneDriveAboutResponseData;
    using AuthRequest = CSOneDriveAuthRequest;
    using UserInfoRequest = CSOneDriveUserInfoRequest;
    using SummaryRequest = CSOneDriveSummaryRequest;
    using DeletionRequest = CSOneDriveDeletionRequest;
    using PreviewRequest = CSOneDrivePreviewRequest;

    static constexpr const char* kCloudName = "OneDrive";
    static constexpr CloudService kService = CloudService::OneDrive;

    // One item's deletion (a folder goes with its contents all the same).
    static constexpr const char* kDeleteClass = "CSOneDriveFilesDeleteRequest";
    static constexpr const char* kDeleteAlreadyRunning = "OneDrive files/delete request connection is already running";
    static QString deleteUrl(const QString& itemID, bool)
    {
        return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive/items/%1").arg(HttpPercentEscape(itemID)));
    }

    // One file's bytes (Graph redirects to its download host).
    static constexpr const char* kContentAlreadyRunning = "OneDrive preview request connection is already running";
    static constexpr const char* kContentWrongCredentials =
        "OneDrive files get/export request requires access token credentials";
    static QString contentUrl(const QString& itemID)
    {
        return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive/items/%1/content").arg(HttpPercentEscape(itemID)));
    }

    // The account's drive.
    static constexpr const char* kAboutClass = "CSOneDriveAboutRequest";
    static constexpr const char* kAboutAlreadyRunning = "OneDrive about request connection is already running";
    static QString aboutUrl() { return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive")); }
    static HttpParams aboutParams() { return {}; }
    // Total, used and drive type of the summary.
    static std::tuple<uint64_t, uint64_t, QString> summaryOf(const AboutResponseData& data);

    // Signing in (a public client: the scope below, never a secret).
    static constexpr uint16_t kRedirectPort = 3114;
    static constexpr const char* kScope = "openid email User.Read Files.ReadWrite.All offline_access";
    static constexpr bool kSignInNeedsSecret = false;
    static constexpr const char* kAuthClass = "CSOneDriveAuthRequest";
    static constexpr const char* kMissingUserNameKey = "CSOneDriveAuthRequest_MissingUserName";

    // The composite requests.
    static constexpr const char* kSummaryClass = "CSOneDriveSummaryRequest";
    static constexpr const char* kDeletionClass = "CSOneDriveDeletionRequest";
    static constexpr const char* kPreviewClass = "CSOneDrivePreviewRequest";
    static constexpr const char* kContentConnectionFailedLog =
        "OneDrive files get/export request connection failed with connection error: %s";
    static constexpr const char* kContentFailedLog = "OneDrive files get/export request failed with API error: %s";
};

} // namespace qv
