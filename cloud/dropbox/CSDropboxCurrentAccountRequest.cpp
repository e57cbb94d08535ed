/*
 * Asks the service whose access token this is and turns the outcome into a delegate call. start()
 * hands the address and the token to the base class, which comes back through endpointDidReply()
 * with an HTTP answer or endpointDidFail() without a usable one. A status other than 200, or a
 * body that is not a dictionary, becomes a server error, and a failed connection becomes a
 * connection error. Missing fields are not errors here: they are passed on empty, and the receiver
 * decides which ones it needs.
 */
#include "cloud/dropbox/CSDropboxCurrentAccountRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/http/JsonValues.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "platform/core/Assert.h"

#include <QJsonObject>

namespace qv {

namespace {

// The detail is inserted into the text found under the key. The failure reason stays empty for
// server errors; only a failed connection has one to pass on.
RequestError currentAccountError(int64_t code, const char* key, const QString& detail,
                                 const std::string& failureReason = {})
{
    return {kCSDropboxCurrentAccountRequestErrorDomain, code,
            formatWithObjects(cloudText("CSDropboxCurrentAccountRequest", key), {detail}).toStdString(),
            failureReason};
}

} // namespace

std::optional<CSDropboxCurrentAccountResponseData>
CSDropboxCurrentAccountResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto dictionary = JsonDictionaryValue(response);
    if (!dictionary)
        return std::nullopt;
    CSDropboxCurrentAccountResponseData data;
    const QJsonValue accountID = dictionary->value(QLatin1String("account_id"));
    // A numeric identifier is turned into decimal digits, so 12345 becomes "12345". Zero fails the
    // condition and leaves the identifier null, the same as a missing field.
    if (accountID.isDouble()) {
        if (const uint64_t number = JsonUInt64Value(accountID))
            data.accountID = QString::number(number);
    } else {
        data.accountID = JsonStringValue(accountID).value_or(QString());
    }
    data.email = JsonStringValue(dictionary->value(QLatin1String("email"))).value_or(QString());
    // Without a "root_info" dictionary the root stays null and the rest of the data is still
    // returned.
    if (const auto rootInfo = JsonDictionaryValue(dictionary->value(QLatin1String("root_info"))))
        data.rootNamespaceID = JsonStringValue(rootInfo->value(QLatin1String("root_namespace_id"))).value_or(QString());
    return data;
}

CSDropboxCurrentAccountRequest::CSDropboxCurrentAccountRequest(QString accessToken)
    : accessToken_(std::move(accessToken))
{
}

// Ends the connection while this class's overrides still exist to receive a callback.
CSDropboxCurrentAccountRequest::~CSDropboxCurrentAccountRequest() { stop(); }

void CSDropboxCurrentAccountRequest::start()
{
    // No path-root header is sent, because the root is one of the things this reply tells. The
    // token is the one given at construction; a refused token is reported as an ordinary server
    // error, with no code of its own.
    startConnection("Dropbox current account request is already running",
                    DropboxEndpointUrl(DropboxHost::Api, "/2/users/get_current_account"), HttpParams(),
                    kHttpMethodPost, accessToken_);
}

void CSDropboxCurrentAccountRequest::stop()
{
    stopConnection();
}

void CSDropboxCurrentAccountRequest::endpointDidReply(const Reply& reply)
{
    // Each call is the last thing done: the delegate may destroy this request.
    if (!delegate_)
        return;
    if (reply.status != 200) {
        const QString message = CSDropboxErrorResponseData::dataWithJsonResponse(reply.response).message;
        delegate_->currentAccountRequestDidFailWithError(
            *this, currentAccountError(kCSDropboxCurrentAccountRequestErrorServer,
                                       "CSDropboxCurrentAccountRequest_ServerError", OA2DescribeOptional(message)));
        return;
    }
    const auto data = CSDropboxCurrentAccountResponseData::dataWithJsonResponse(reply.response);
    // Reached with status 200 when the body is something else, such as an array. It shares the
    // server error code and differs only in its text.
    if (!data) {
        delegate_->currentAccountRequestDidFailWithError(
            *this, currentAccountError(kCSDropboxCurrentAccountRequestErrorServer,
                                       "CSDropboxCurrentAccountRequest_ServerError",
                                       cloudText("CSDropboxCurrentAccountRequest",
                                                 "CSDropboxCurrentAccountRequest_InvalidResponse")));
        return;
    }
    // The strings belong to the local data, not to the request, so the references stay valid even
    // if the delegate destroys the request during the call.
    delegate_->currentAccountRequestDidComplete(*this, data->accountID, data->email, data->rootNamespaceID);
}

void CSDropboxCurrentAccountRequest::endpointDidFail(const RequestError& error, const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    // The connection's message becomes the detail of this class's own text, and its failure reason
    // is carried over unchanged.
    if (delegate_)
        delegate_->currentAccountRequestDidFailWithError(
            *this, currentAccountError(kCSDropboxCurrentAccountRequestErrorConnection,
                                       "CSDropboxCurrentAccountRequest_ConnectionError",
                                       QString::fromStdString(error.message), error.failureReason));
}

} // namespace qv
