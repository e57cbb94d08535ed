/*
 * Sends one authorised GET for the signed-in user and turns its outcome into a single delegate
 * call. A reply passes three gates in order: status 200, a JSON object as body, then the reading
 * of id and name; failing either of the first two ends in a server error. The subclass supplies
 * the address, parameters and field reading, while the error texts and domain are derived from its
 * class name.
 */
#include "cloud/requests/CSUserInfoRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"
#include "cloud/oauth/OA2ResponseData.h"

#include <QJsonObject>

namespace qv {

CSUserInfoRequest::CSUserInfoRequest(QString accessToken, QString refreshToken)
    : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken))
{
}

void CSUserInfoRequest::start()
{
    startConnection("User info request already running", url(), params(), kHttpMethodGet, accessToken_);
}

RequestError CSUserInfoRequest::errorWithCode(int64_t code, const QString& detail) const
{
    // For a class named X, code 1 gives the text key X_ConnectionError and the domain XError; any
    // other code takes X_ServerError.
    const QByteArray key =
        QByteArray(className()) + (code == kErrorConnection ? "_ConnectionError" : "_ServerError");
    return {std::string(className()) + "Error", code,
            formatWithObjects(cloudText(className(), key.constData()), {detail}).toStdString()};
}

void CSUserInfoRequest::endpointDidReply(const Reply& reply)
{
    auto* delegate = delegate_;
    // Other success statuses, such as 204, count as failures too.
    if (reply.status != 200) {
        const RequestError error =
            errorWithCode(kErrorServer, OA2DescribeOptional(errorMessageFromReply(reply.response, reply.status)));
        if (delegate)
            delegate->userInfoRequestDidFailWithError(*this, error);
        return;
    }
    const auto object = JsonDictionaryValue(reply.response);
    if (!object) {
        // The detail comes from the base class's own text table and is then set into the service's
        // server error text.
        const RequestError error = errorWithCode(kErrorServer, cloudText("CSUserInfoRequest", "CSUserInfoRequest_InvalidResponse"));
        if (delegate)
            delegate->userInfoRequestDidFailWithError(*this, error);
        return;
    }
    // A reply without a readable id still completes, with a null userID, so the delegate has to
    // check for it.
    const QString userID = JsonStringValue(object->value(QLatin1String("id"))).value_or(QString());
    const QString userName = userNameFromReply(*object);
    if (delegate)
        delegate->userInfoRequestDidComplete(*this, userID, userName);
}

void CSUserInfoRequest::endpointDidFail(const RequestError& error, const QByteArray&)
{
    // The connection's own code and domain are replaced; only its message lives on, as the detail.
    const RequestError wrapped = errorWithCode(kErrorConnection, QString::fromStdString(error.message));
    if (auto* delegate = delegate_)
        delegate->userInfoRequestDidFailWithError(*this, wrapped);
}

} // namespace qv
