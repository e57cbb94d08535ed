#pragma once
// What the Box/OneDrive request templates share: the error of a dropped
// connection in a request class's own domain, and the token refresh of
// access-token credentials under the service's rule.

#include "cloud/CloudTexts.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "platform/core/RequestError.h"

#include <string>

namespace qv {

// "<className>Error" code 1 with the text "<className>_ConnectionError" of the
// class's table, filled with the connection's message (and `more`); the
// failure reason is kept (a reply too large stays one).
inline RequestError CSServiceConnectionError(const char* className, const RequestError& error,
                                             const QStringList& more = {})
{
    return {std::string(className) + "Error", 1,
            formatWithObjects(cloudText(className, (std::string(className) + "_ConnectionError").c_str()),
                              QStringList{QString::fromStdString(error.message)} + more)
                .toStdString(),
            error.failureReason};
}

// The refresh of these credentials' refresh token (none for other credentials).
inline std::unique_ptr<OA2AccessTokenRequest> CSServiceRefreshRequest(CloudService service,
                                                                      const CSCredentials* credentials,
                                                                      const QString& clientId,
                                                                      const QString& clientSecret)
{
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials);
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeServiceRefreshRequest(service, tokens->refreshToken(), clientId, clientSecret);
}

} // namespace qv
