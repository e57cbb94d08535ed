/*
 * Translates between the cloud services' requests and the code that shows their outcome: error
 * types become source results, connection failures become each request base's own codes, and
 * sign-in problems become texts for the user. Most functions are plain mappings without state. Two
 * also change what they are given: CloudSourceResultForErrorType can clear the account's
 * credentials, and CSTakeRefreshedTokens updates the caller's credentials.
 */
#include "cloud/requests/CloudRequestSupport.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/CloudTexts.h"
#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/http/JsonConnection.h"
#include "cloud/oauth/OA2Redirection.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/preview/CSPreviewRequestProtocol.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "platform/dispatch/Queue.h"

#include <QSettings>

#include <string_view>

namespace qv {

void releaseFromEventLoop(std::shared_ptr<void> object)
{
    // The queued block holds the reference, so the object outlives the current call even if the
    // caller held the last one. A null pointer queues nothing.
    if (object)
        dispatch::Queue::main().async([object = std::move(object)] {});
}

uint64_t CloudSourceResultForErrorType(CSAccount* account, uint64_t errorType)
{
    // Type 5 (not found) has no case here and comes out as 6, connection lost; a caller that tells
    // it apart must test for it first.
    switch (errorType) {
    case 1:
        // Without an account the result is still 7, only nothing is cleared.
        if (account)
            account->setCredentials(nullptr);
        return kCloudSourceResultAuthorization;
    case 2: return kCloudSourceResultAPIError;
    case 3: return kCloudSourceResultInternalServer;
    default: return kCloudSourceResultConnectionLost;
    }
}

uint64_t CSErrorTypeForConnectionFailure(const RequestError& error)
{
    return JsonConnectionReplyWasTooLarge(error) ? kCSErrorTypeService : kCSErrorTypeConnection;
}

uint64_t CSDeletionRawErrorTypeForConnectionFailure(const RequestError& error)
{
    // The bases number their errors differently, so this value must not be mixed with the types of
    // CSErrorTypeForConnectionFailure, where a connection failure is 4 and not 0.
    return JsonConnectionReplyWasTooLarge(error) ? uint64_t(kCSDeletionRawErrorService) : 0;
}

uint64_t CSPreviewRawErrorTypeForConnectionFailure(const RequestError& error)
{
    return JsonConnectionReplyWasTooLarge(error) ? uint64_t(kCSPreviewRawErrorService) : 0;
}

bool CSIsAuthorizationErrorCode(const QString& oa2ErrorCode)
{
    const uint64_t code = OA2ErrorCodeFromString(oa2ErrorCode.toLower());
    // The test relies on the order of the enum: a code added between these two ends would count as
    // a refusal and send the user to a new sign-in.
    return code >= kOA2ErrorCodeInvalidRequest && code <= kOA2ErrorCodeUnsupportedResponseType;
}

std::optional<RequestError> CloudMissingRegistrationError(const QString& cloudName)
{
    struct Service {
        const char* name;
        CloudService service;
        bool needsSecret; // OneDrive signs in as a public client
    };
    // The names are matched exactly, including case and the space in "Google Drive"; a name that
    // differs is treated as unknown and reports nothing missing.
    static const Service services[] = {{"Dropbox", CloudService::Dropbox, true},
                                       {"Google Drive", CloudService::GoogleDrive, true},
                                       {"OneDrive", CloudService::OneDrive, false},
                                       {"Box", CloudService::Box, true}};
    for (const Service& each : services) {
        if (cloudName != QLatin1String(each.name))
            continue;
        const char* missing = nullptr;
        // The client id is checked first, so when both settings are missing the error names only
        // the id; the secret is reported on the next try.
        if (CloudServiceSettings::clientID(each.service).isEmpty())
            missing = "clientID";
        else if (each.needsSecret && CloudServiceSettings::clientSecret(each.service).isEmpty())
            missing = "clientSecret";
        if (!missing)
            return std::nullopt;
        const QString setting = CloudServiceSettings::key(each.service, missing);
        // The string_view makes this compare characters; two char pointers would compare
        // addresses.
        const char* textKey = missing == std::string_view("clientID") ? "CloudSourceAuthRequest_NoClientID"
                                                                      : "CloudSourceAuthRequest_NoClientSecret";
        const QString text = formatWithObjects(cloudText("CloudSourceAuthRequest", textKey),
                                               {cloudName, setting, QSettings().fileName()});
        return RequestError{kCloudSourceAuthRequestErrorDomain, kCloudSourceAuthRequestErrorNotConfigured,
                            text.toStdString(), setting.toStdString()};
    }
    return std::nullopt;
}

RequestError CloudSignInStartError(const QString& cloudName, const RequestError& error)
{
    // The listener's codes: 1 no browser, 2 no listening socket.
    const bool fromListener = error.domain == kOA2RedirectionErrorDomain;
    QString text;
    if (fromListener && error.code == kOA2RedirectionErrorOpenBrowser)
        text = formatWithObjects(cloudText("CloudSourceAuthRequest", "CloudSourceAuthRequest_NoBrowser"), {cloudName});
    else if (fromListener && error.code == kOA2RedirectionErrorListening)
        text = formatWithObjects(cloudText("CloudSourceAuthRequest", "CloudSourceAuthRequest_PortTaken"),
                                 {cloudName, QString::fromStdString(error.failureReason)});
    else
        text = formatWithObjects(cloudText("CloudSourceAuthRequest", "CloudSourceAuthRequest_CannotStart"),
                                 {cloudName, QString::fromStdString(error.message)});
    return RequestError{kCloudSourceAuthRequestErrorDomain, kCloudSourceAuthRequestErrorCannotStart,
                        text.toStdString(), error.failureReason};
}

std::shared_ptr<CSCredentials> CSTakeRefreshedTokens(std::shared_ptr<CSCredentials>& credentials,
                                                     const QString& accessToken, const QString& refreshToken)
{
    auto fresh = std::make_shared<CSAccessTokenCredentials>(accessToken, refreshToken);
    // Existing credentials are changed in place, so others that share the object see the new
    // tokens too. The object returned is then a separate one that holds the tokens just as passed
    // in, even an empty refresh token; with no credentials before, both are the same object.
    if (credentials)
        credentials->refreshFromCredentials(*fresh);
    else
        credentials = fresh;
    return fresh;
}

} // namespace qv
