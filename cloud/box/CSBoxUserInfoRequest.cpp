/*
 * Asks Box who owns the access token, and turns the reply into a user name or a failed reply into
 * an error message.
 */
#include "cloud/box/CSBoxUserInfoRequest.h"

#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/http/JsonValues.h"

#include <QJsonObject>

namespace qv {

QString CSBoxUserInfoRequest::url() const
{
    return CSBoxApiUrl(QStringLiteral("/2.0/users/me"));
}

HttpParams CSBoxUserInfoRequest::params() const
{
    return {{QStringLiteral("fields"), QStringLiteral("id,login")}};
}

QString CSBoxUserInfoRequest::userNameFromReply(const QJsonObject& reply) const
{
    // A login that is missing or not a string yields an empty name, not a failure here.
    return JsonStringValue(reply.value(QLatin1String("login"))).value_or(QString());
}

QString CSBoxUserInfoRequest::errorMessageFromReply(const QJsonValue& reply, int status) const
{
    return CSBoxErrorResponseData::dataWithJsonResponse(reply, uint64_t(status)).message;
}

} // namespace qv
