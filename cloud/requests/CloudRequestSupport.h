#pragma once
// What the cloud request bases and adapters share: letting a request go from
// the event loop (it may be reporting from inside its own call), the results
// the source controllers get for the services' error types, and taking the
// tokens of a refresh. Main thread only.

#include "platform/core/RequestError.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

class CSAccount;
class CSCredentials;

// Results of cloud requests towards the source controllers (beside the
// file requests' 0 to 5).
enum CloudSourceResult : uint64_t {
    kCloudSourceResultSuccess = 0,
    kCloudSourceResultConnectionLost = 6,   // and any failure without a type of its own
    kCloudSourceResultAuthorization = 7,    // also: the account makes no request
    kCloudSourceResultPreviewGone = 8,      // the previewed file no longer exists
    kCloudSourceResultInternalServer = 9,
    kCloudSourceResultAPIError = 10,
    kCloudSourceResultPreviewNotWritten = 12,
};

// Drops the last owner of `object` from the main queue, after the call on
// the stack has returned.
void releaseFromEventLoop(std::shared_ptr<void> object);

// The result for a service error type (1 authorisation, 2 service error,
// 3 internal server error, anything else connection or other): 7, 10, 9, 6.
// An authorisation failure first clears the account's credentials, so the
// source shows that it needs a new sign-in.
uint64_t CloudSourceResultForErrorType(CSAccount* account, uint64_t errorType);

// What a failed connection means to the requests: a reply too large to use
// is the service's error (type 2; the deletion base's service error 3, the
// preview base's 1), anything else a connection failure (4; both bases' 0).
uint64_t CSErrorTypeForConnectionFailure(const RequestError& error);
uint64_t CSDeletionRawErrorTypeForConnectionFailure(const RequestError& error);
uint64_t CSPreviewRawErrorTypeForConnectionFailure(const RequestError& error);

// True for the OAuth 2 error codes that refuse the grant itself
// (invalid_request ... unsupported_response_type, compared without case):
// the account must sign in again.
bool CSIsAuthorizationErrorCode(const QString& oa2ErrorCode);

inline constexpr const char* kCloudSourceAuthRequestErrorDomain = "CloudSourceAuthRequestError";
enum CloudSourceAuthRequestErrorCode : int64_t {
    kCloudSourceAuthRequestErrorNoSignIn = 1,
    kCloudSourceAuthRequestErrorNotConfigured = 2,
    kCloudSourceAuthRequestErrorCannotStart = 3,
};

// A sign-in of the named service cannot start while the installation has
// not set the service's client id, or its client secret where the service
// needs one (Dropbox, Google Drive, Box; no registration is built in): the
// error (code 2) names the setting to make and the settings file that holds
// it; the setting's key is also the failure reason. Nothing for a configured
// or unknown service.
std::optional<RequestError> CloudMissingRegistrationError(const QString& cloudName);

// A sign-in whose start failed (no browser could be opened, the redirect
// port is held by another program, the service's own check) as the user
// reads it: code 3, a text that names the cloud and what to mend; the
// failure's own reason is kept.
RequestError CloudSignInStartError(const QString& cloudName, const RequestError& error);

// The credentials a token refresh brought: `credentials` takes the new
// tokens in place (a refresh without a new refresh token keeps the old one),
// or becomes them when there were none. Answers the new tokens' object.
std::shared_ptr<CSCredentials> CSTakeRefreshedTokens(std::shared_ptr<CSCredentials>& credentials,
                                                     const QString& accessToken, const QString& refreshToken);

} // namespace qv
