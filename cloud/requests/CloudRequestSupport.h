#pragma once
// What the cloud request bases and adapters share: letting a request go from
// the event loop (it may be reporting from inside its own call), the results
// the source controllers get for the services' error types, and taking the
// tokens of a refresh. Main thread only.

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class CSAccount;
class CSCredentials;

// Drops the last owner of `object` from the main queue, after the call on
// the stack has returned.
void releaseFromEventLoop(std::shared_ptr<void> object);

// The result for a service error type (1 authorisation, 2 service error,
// 3 internal server error, anything else connection or other): 7, 10, 9, 6.
// An authorisation failure first clears the account's credentials, so the
// source shows that it needs a new sign-in.
uint64_t CloudSourceResultForErrorType(CSAccount* account, uint64_t errorType);

// True for the OAuth 2 error codes that refuse the grant itself
// (invalid_request ... unsupported_response_type, compared without case):
// the account must sign in again.
bool CSIsAuthorizationErrorCode(const QString& oa2ErrorCode);

// The credentials a token refresh brought: `credentials` takes the new
// tokens in place (a refresh without a new refresh token keeps the old one),
// or becomes them when there were none. Answers the new tokens' object.
std::shared_ptr<CSCredentials> CSTakeRefreshedTokens(std::shared_ptr<CSCredentials>& credentials,
                                                     const QString& accessToken, const QString& refreshToken);

} // namespace qv
