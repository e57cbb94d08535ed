/*
 * Translates the outcome of one service request into the delegate calls and error types of the
 * deletion and preview bases. A service's raw request calls the report methods, which look up the
 * delegate and pass on the result with its type. The type comes from questions put to the error
 * data, not from the status number.
 */
#include "cloud/requests/CSServiceRawRequests.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"
#include "cloud/requests/CloudRequestSupport.h"

namespace qv {

uint64_t CSDeletionRawErrorTypeForErrorData(const CSStatusErrorData* errorData)
{
    return CSDeletionRawErrorTypeFor(errorData);
}

// Permission and rate-limit refusals have no branch here, unlike in deletion: a 403 or 429 falls
// through to the service error.
uint64_t CSPreviewRawErrorTypeForErrorData(const CSStatusErrorData* errorData)
{
    if (!errorData)
        return kCSPreviewRawErrorService;
    if (errorData->isAuthError())
        return kCSPreviewRawErrorTokenRejected;
    if (errorData->isFileNotFoundError())
        return kCSPreviewRawErrorNotFound;
    if (errorData->isInternalServerError())
        return kCSPreviewRawErrorInternalServer;
    return kCSPreviewRawErrorService;
}

void CSServiceDeletionRawRequest::reportCompleted()
{
    // A cleared delegate, as after dispose(), silently drops the report.
    if (auto* delegate = delegate_)
        delegate->deletionRawRequestDidComplete(*this, true);
}

void CSServiceDeletionRawRequest::reportConnectionError(const RequestError& error)
{
    // No reply arrived, so there is no wait to pass on and the time is 0.
    if (auto* delegate = delegate_)
        delegate->deletionRawRequestDidFail(*this, error, CSDeletionRawErrorTypeForConnectionFailure(error), 0.0);
}

void CSServiceDeletionRawRequest::reportErrorData(const CSStatusErrorData& errorData, double waitTime,
                                                  const RequestError& serverError)
{
    if (auto* delegate = delegate_)
        delegate->deletionRawRequestDidFail(*this, serverError, CSDeletionRawErrorTypeForErrorData(&errorData),
                                            waitTime);
}

void CSServicePreviewRawRequest::reportContent(const QByteArray& data, const QString& ext)
{
    if (auto* delegate = delegate_)
        delegate->previewRawRequestDidComplete(*this, data, ext);
}

void CSServicePreviewRawRequest::reportFailure(uint64_t errorType, const RequestError& error)
{
    if (auto* delegate = delegate_)
        delegate->previewRawRequestDidFail(*this, errorType, error);
}

void CSServicePreviewRawRequest::reportStatusFailure(const char* previewClassName, uint64_t status,
                                                     const CSStatusErrorData* errorData, const QJsonValue& rawReply)
{
    // The domain is the bare class name, without the "Error" suffix that deletion adds, and the
    // text comes from one table shared by the services.
    const RequestError error{previewClassName, 1,
                             formatWithObjects(cloudText("CSServicePreviewRequest", "CSServicePreviewRequest_ServerError"),
                                               {QString::fromLatin1(previewClassName), QString::number(status),
                                                JsonDescribeValue(rawReply)})
                                 .toStdString()};
    // Null error data gives the service type whatever `status` says; the number only appears in
    // the text.
    reportFailure(CSPreviewRawErrorTypeForErrorData(errorData), error);
}

void CSServicePreviewRawRequest::reportActivity()
{
    if (auto* delegate = delegate_)
        delegate->previewRawRequestActivityDidHappen(*this);
}

} // namespace qv
