/*
 * Asks Dropbox for the account's space usage and turns the JSON reply into plain numbers. start()
 * hands the POST to the base class, whose answer comes back through endpointDidReply() or
 * endpointDidFail(). Each of these passes one outcome to the delegate as its last step, or drops
 * it when no delegate is set.
 */
#include "cloud/dropbox/CSDropboxSpaceUsageRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/http/JsonValues.h"
#include "platform/core/Assert.h"

#include <QJsonObject>

namespace qv {

std::optional<CSDropboxSpaceUsageResponseData>
CSDropboxSpaceUsageResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto dictionary = JsonDictionaryValue(response);
    if (!dictionary)
        return std::nullopt;
    CSDropboxSpaceUsageResponseData data;
    data.used = JsonUInt64Value(dictionary->value(QLatin1String("used")));
    // Without an "allocation" dictionary both of its numbers keep their initial 0, and the data
    // still counts as a valid reply. The key "used" occurs on both levels, so the one read here
    // does not replace the account's own.
    if (const auto allocation = JsonDictionaryValue(dictionary->value(QLatin1String("allocation")))) {
        data.allocated = JsonUInt64Value(allocation->value(QLatin1String("allocated")));
        data.usedByTeam = JsonUInt64Value(allocation->value(QLatin1String("used")));
    }
    return data;
}

CSDropboxSpaceUsageRequest::CSDropboxSpaceUsageRequest(QString accessToken) : accessToken_(std::move(accessToken)) {}

CSDropboxSpaceUsageRequest::~CSDropboxSpaceUsageRequest() { stop(); }

void CSDropboxSpaceUsageRequest::start()
{
    startConnection("Dropbox space usage request is already running",
                    DropboxEndpointUrl(DropboxHost::AccountApi, "/2/users/get_space_usage"), HttpParams(),
                    kHttpMethodPost, accessToken_);
}

void CSDropboxSpaceUsageRequest::stop()
{
    stopConnection();
}

void CSDropboxSpaceUsageRequest::endpointDidReply(const Reply& reply)
{
    if (!delegate_)
        return;
    if (reply.status != 200) {
        const CSDropboxHttpErrorResponseData httpError(uint64_t(reply.status), reply.headers);
        delegate_->spaceUsageRequestDidFail(*this, httpError, reply.response);
        // Nothing of the request may be touched after the delegate's call, since it may have
        // destroyed the request.
        return;
    }
    if (const auto data = CSDropboxSpaceUsageResponseData::dataWithJsonResponse(reply.response))
        delegate_->spaceUsageRequestDidComplete(*this, *data);
    else
        delegate_->spaceUsageRequestDidFail(*this, std::nullopt, reply.response);
}

void CSDropboxSpaceUsageRequest::endpointDidFail(const RequestError& error, const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    if (!delegate_)
        return;
    const QString message = formatWithObjects(
        cloudText("CSDropboxSpaceUsageRequest", "CSDropboxSpaceUsageRequest_ConnectionError"),
        {QString::fromStdString(error.message)});
    // The domain, code and message become this request's own, with the original message placed in
    // the text; the failure reason is passed on unchanged.
    delegate_->spaceUsageRequestDidFailWithConnectionError(
        *this, {kCSDropboxSpaceUsageRequestErrorDomain, 1, message.toStdString(), error.failureReason});
}

} // namespace qv
