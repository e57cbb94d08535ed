/*
 * Limits how often an access token may be refreshed, builds the refresh request and sorts its
 * failures. The caller asks beginRefresh first, goes on to a refresh request only when it answers
 * true, and passes the OAuth error code of a failed refresh to failureTypeForRefreshError. Only
 * the time limit keeps state, in the rule object; the rest is static.
 */
#include "cloud/requests/CSTokenRefreshRule.h"

#include "cloud/oauth/OA2RequestData.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CSScanRequest.h"

namespace qv {

bool CSTokenRefreshRule::beginRefresh()
{
    const dispatch::TimePoint now = clock_->now();
    // The limit itself still refuses: after a refresh at 0 s, a try at 60 s is refused and one at
    // 61 s is allowed.
    if (lastRefresh_ && now - *lastRefresh_ <= dispatch::fromSeconds(kMinimumRefreshInterval))
        return false;
    // Recorded only when a refresh is allowed, so refused tries do not push the end of the wait
    // further out.
    lastRefresh_ = now;
    return true;
}

uint64_t CSTokenRefreshRule::failureTypeForRefreshError(const QString& oa2ErrorCode)
{
    return CSIsAuthorizationErrorCode(oa2ErrorCode) ? kCSErrorTypeAuthorization : kCSErrorTypeConnection;
}

bool CSTokenRefreshRule::refreshSendsClientSecret(CloudService service)
{
    return service != CloudService::OneDrive;
}

std::unique_ptr<OA2AccessTokenRequest> CSTokenRefreshRule::makeServiceRefreshRequest(CloudService service,
                                                                                     const QString& refreshToken,
                                                                                     const QString& clientId,
                                                                                     const QString& clientSecret)
{
    // A secret passed in for OneDrive is dropped here, so callers need no case of their own for
    // it.
    return makeRefreshRequest(CloudServiceSettings::endpoints(service).tokenURL, refreshToken, clientId,
                              refreshSendsClientSecret(service) ? clientSecret : QString());
}

std::unique_ptr<OA2AccessTokenRequest> CSTokenRefreshRule::makeRefreshRequest(const QString& tokenUrl,
                                                                              const QString& refreshToken,
                                                                              const QString& clientId,
                                                                              const QString& clientSecret)
{
    OA2RefreshAccessTokenRequestData data;
    data.refreshToken = refreshToken;
    data.clientId = clientId;
    data.clientSecret = clientSecret;
    return std::make_unique<OA2AccessTokenRequest>(tokenUrl, data.makeDictionary());
}

} // namespace qv
