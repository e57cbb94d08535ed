#pragma once
// Who signed in to Box: "/2.0/users/me" with the fields "id" and "login".

#include "cloud/requests/CSUserInfoRequest.h"

namespace qv {

using CSBoxUserInfoRequestDelegate = CSUserInfoRequestDelegate;

class CSBoxUserInfoRequest final : public CSUserInfoRequest {
public:
    CSBoxUserInfoRequest(QString accessToken, QString refreshToken)
        : CSUserInfoRequest(std::move(accessToken), std::move(refreshToken))
    {
    }

private:
    const char* className() const override { return "CSBoxUserInfoRequest"; }
    QString url() const override;
    HttpParams params() const override;
    QString userNameFromReply(const QJsonObject& reply) const override;
    QString errorMessageFromReply(const QJsonValue& reply, int status) const override;
};

} // namespace qv
