#pragma once
// When a request of a service may refresh its access token, and what a
// failed refresh means. A rejected token (401) is refreshed when the request
// has not refreshed yet or its last refresh is more than
// kMinimumRefreshInterval seconds ago; a second rejection sooner means the
// account is no longer authorised. The time comes from the clock given, so
// tests step it.
//
// Main thread only.

#include "cloud/http/HttpHelpers.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "platform/dispatch/Clock.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

class CSTokenRefreshRule {
public:
    static constexpr double kMinimumRefreshInterval = 60.0;

    explicit CSTokenRefreshRule(dispatch::Clock& clock = dispatch::Clock::system()) : clock_(&clock) {}

    // True when a refresh may start now; the time is then recorded.
    bool beginRefresh();
    bool hasRefreshed() const { return lastRefresh_.has_value(); }

    // The failure type of a refresh that failed: 1 (authorisation) when the
    // token endpoint refused the grant or the client (OAuth codes 1 to 8),
    // else 4 (connection).
    static uint64_t failureTypeForRefreshError(const QString& oa2ErrorCode);

    // Whether a service's refreshes carry the client secret. Box's refresh
    // grant requires it (without it a long scan or a later deletion signs the
    // user out); OneDrive signs in as a public client and never sends one;
    // Dropbox and Google Drive send theirs.
    static bool refreshSendsClientSecret(CloudService service);

    // The refresh request of a service's account to its token endpoint (read
    // from CloudServiceSettings now), the secret sent as the rule above says.
    static std::unique_ptr<OA2AccessTokenRequest> makeServiceRefreshRequest(CloudService service,
                                                                            const QString& refreshToken,
                                                                            const QString& clientId,
                                                                            const QString& clientSecret);

    // The refresh request to a token endpoint; the client secret is sent only
    // when given.
    static std::unique_ptr<OA2AccessTokenRequest> makeRefreshRequest(const QString& tokenUrl,
                                                                     const QString& refreshToken,
                                                                     const QString& clientId,
                                                                     const QString& clientSecret = {});

private:
    dispatch::Clock* clock_;
    std::optional<dispatch::TimePoint> lastRefresh_;
};

} // namespace qv
