/*
 * Supplies the Graph address and the reading of replies for the shared user info request.
 */
#include "cloud/onedrive/CSOneDriveUserInfoRequest.h"

#include "cloud/http/JsonValues.h"
#include "cloud/onedrive/CSOneDriveErrorResponseData.h"

#include <QJsonObject>

namespace qv {

QString CSOneDriveUserInfoRequest::url() const
{
    return CSOneDriveApiUrl(QStringLiteral("/v1.0/me"));
}

QString CSOneDriveUserInfoRequest::userNameFromReply(const QJsonObject& reply) const
{
    // A missing name becomes an empty string, leaving the base to decide what that means.
    return JsonStringValue(reply.value(QLatin1String("userPrincipalName"))).value_or(QString());
}

QString CSOneDriveUserInfoRequest::errorMessageFromReply(const QJsonValue& reply, int status) const
{
    // The HTTP status goes into the parsing along with the body.
    return CSOneDriveErrorResponseData::dataWithJsonResponse(reply, uint64_t(status)).message;
}

} // namespace qv
