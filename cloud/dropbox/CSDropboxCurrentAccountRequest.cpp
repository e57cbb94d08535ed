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
    if (accountID.isDouble()) {
        if (const uint64_t number = JsonUInt64Value(accountID))
            data.accountID = QString::number(number);
    } else {
        data.accountID = JsonStringValue(accountID).value_or(QString());
    }
    data.email = JsonStringValue(dictionary->value(QLatin1String("email"))).value_or(QString());
    if (const auto rootInfo = JsonDictionaryValue(dictionary->value(QLatin1String("root_info"))))
        data.rootNamespaceID = JsonStringValue(rootInfo->value(QLatin1String("root_namespace_id"))).value_or(QString());
    return data;
}

CSDropboxCurrentAccountRequest::CSDropboxCurrentAccountRequest(QString accessToken)
    : accessToken_(std::move(accessToken))
{
}

CSDropboxCurrentAccountRequest::~CSDropboxCurrentAccountRequest() { stop(); }

void CSDropboxCurrentAccountRequest::start()
{
    QV_ASSERT(!connection_, "Dropbox current account request is already running");
    if (connection_)
        return;
    connection_ = std::make_unique<JsonConnection>(DropboxEndpointUrl(DropboxHost::Api, "/2/users/get_current_account"),
                                                   HttpParams(), kHttpMethodPost, kHttpContentTypeNone,
                                                   DropboxBearerAuthorization(accessToken_));
    connection_->setDelegate(this);
    connection_->start();
}

void CSDropboxCurrentAccountRequest::stop()
{
    if (!connection_)
        return;
    connection_->setDelegate(nullptr);
    connection_->stop();
    connection_.reset();
}

void CSDropboxCurrentAccountRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                       const QJsonValue& response)
{
    if (&connection != connection_.get())
        return;
    const int status = connection.httpStatusCode();
    // The delegate may destroy this request: nothing of it is touched after the call.
    auto* delegate = delegate_;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (!delegate)
        return;
    if (status != 200) {
        const QString message = CSDropboxErrorResponseData::dataWithJsonResponse(response).message;
        delegate->currentAccountRequestDidFailWithError(
            *this, currentAccountError(kCSDropboxCurrentAccountRequestErrorServer,
                                       "CSDropboxCurrentAccountRequest_ServerError", OA2DescribeOptional(message)));
        return;
    }
    const auto data = CSDropboxCurrentAccountResponseData::dataWithJsonResponse(response);
    if (!data) {
        delegate->currentAccountRequestDidFailWithError(
            *this, currentAccountError(kCSDropboxCurrentAccountRequestErrorServer,
                                       "CSDropboxCurrentAccountRequest_ServerError",
                                       cloudText("CSDropboxCurrentAccountRequest",
                                                 "CSDropboxCurrentAccountRequest_InvalidResponse")));
        return;
    }
    delegate->currentAccountRequestDidComplete(*this, data->accountID, data->email, data->rootNamespaceID);
}

void CSDropboxCurrentAccountRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                                const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (&connection != connection_.get())
        return;
    auto* delegate = delegate_;
    std::unique_ptr<JsonConnection> finished = std::move(connection_);
    finished->setDelegate(nullptr);
    if (delegate)
        delegate->currentAccountRequestDidFailWithError(
            *this, currentAccountError(kCSDropboxCurrentAccountRequestErrorConnection,
                                       "CSDropboxCurrentAccountRequest_ConnectionError",
                                       QString::fromStdString(error.message), error.failureReason));
}

} // namespace qv
