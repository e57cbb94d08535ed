/*
 * Adapts the shared user info request to OneDrive by overriding only the address, parameters and
 * reply parsing; sending and reporting stay with the base.
 */
#pragma once
// Who signed in to OneDrive: "/v1.0/me", its "id" and "userPrincipalName".

#include "cloud/requests/CSUserInfoRequest.h"

namespace qv {

using CSOneDriveUserInfoRequestDelegate = CSUserInfoRequestDelegate;

class CSOneDriveUserInfoRequest final : public CSUserInfoRequest {
public:
    // Both tokens are handed to the base; this class keeps no state of its own.
    CSOneDriveUserInfoRequest(QString accessToken, QString refreshToken)
        : CSUserInfoRequest(std::move(accessToken), std::move(refreshToken))
    {
    }

private:
    const char* className() const override { return "CSOneDriveUserInfoRequest"; }
    QString url() const override;
    // The address alone selects the signed-in user.
    HttpParams params() const override { return {}; }
    QString userNameFromReply(const QJsonObject& reply) const override;
    QString errorMessageFromReply(const QJsonValue& reply, int status) const override;
};

} // namespace qv
