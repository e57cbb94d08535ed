/*
 * Runs the about request that supplies the figures of the summary, and passes its outcome to the
 * shared base, which gets total, used and drive type, or an error. One request is held at a time,
 * and a report counts only if it comes from that one.
 */
#include "cloud/onedrive/CSOneDriveSummaryRequest.h"

#include "cloud/onedrive/CSOneDriveAuthRequest.h"

namespace qv {

void CSOneDriveSummaryRequest::startAboutRequest(const QString& accessToken)
{
    aboutRequest_ = std::make_unique<CSOneDriveAboutRequest>(accessToken);
    // Set before start so that no report can be missed.
    aboutRequest_->setDelegate(this);
    aboutRequest_->start();
}

void CSOneDriveSummaryRequest::stopAboutRequest()
{
    if (!aboutRequest_)
        return;
    // The delegate goes first, so stopping cannot report back into this object.
    aboutRequest_->setDelegate(nullptr);
    aboutRequest_->stop();
    aboutRequest_.reset();
}

void CSOneDriveSummaryRequest::aboutRequestDidFailWithConnectionError(CSOneDriveAboutRequest& request,
                                                                 const RequestError& error)
{
    // A late report from a replaced request is ignored.
    if (isCurrent(request))
        aboutDidFailWithConnectionError(error);
}

void CSOneDriveSummaryRequest::aboutRequestDidFailWithErrorData(CSOneDriveAboutRequest& request,
                                                           const std::optional<CSOneDriveErrorResponseData>& errorData,
                                                           const QJsonValue& jsonError)
{
    if (isCurrent(request))
        aboutDidFailWithErrorData(errorData ? &*errorData : nullptr, jsonError);
}

void CSOneDriveSummaryRequest::aboutRequestDidComplete(CSOneDriveAboutRequest& request, const CSOneDriveAboutResponseData& data)
{
    if (isCurrent(request))
        aboutDidComplete(data.quotaTotal, data.quotaUsed, data.driveType);
}

} // namespace qv
