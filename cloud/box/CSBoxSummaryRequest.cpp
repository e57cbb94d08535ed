/*
 * Connects the Box about request to the shared summary code: it owns one about request at a time,
 * acts as its delegate, and passes results on only while that request is the current one.
 */
#include "cloud/box/CSBoxSummaryRequest.h"

#include "cloud/box/CSBoxAuthRequest.h"

namespace qv {

void CSBoxSummaryRequest::startAboutRequest(const QString& accessToken)
{
    aboutRequest_ = std::make_unique<CSBoxAboutRequest>(accessToken);
    aboutRequest_->setDelegate(this);
    aboutRequest_->start();
}

void CSBoxSummaryRequest::stopAboutRequest()
{
    if (!aboutRequest_)
        return;
    // Detached before it is stopped, so that stopping cannot report back into this object.
    aboutRequest_->setDelegate(nullptr);
    aboutRequest_->stop();
    aboutRequest_.reset();
}

void CSBoxSummaryRequest::aboutRequestDidFailWithConnectionError(CSBoxAboutRequest& request,
                                                                 const RequestError& error)
{
    if (isCurrent(request))
        aboutDidFailWithConnectionError(error);
}

void CSBoxSummaryRequest::aboutRequestDidFailWithErrorData(CSBoxAboutRequest& request,
                                                           const std::optional<CSBoxErrorResponseData>& errorData,
                                                           const QJsonValue& jsonError)
{
    // The handler gets a pointer into the caller's optional, usable only during this call, or null
    // when the failure came without error data.
    if (isCurrent(request))
        aboutDidFailWithErrorData(errorData ? &*errorData : nullptr, jsonError);
}

void CSBoxSummaryRequest::aboutRequestDidComplete(CSBoxAboutRequest& request, const CSBoxAboutResponseData& data)
{
    if (isCurrent(request))
        aboutDidComplete(data.amount, data.used, QString());
}

} // namespace qv
