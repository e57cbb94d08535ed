/*
 * Gives the shared item deletion its OneDrive address and passes the outcome to the delegate, if
 * there is one, as completion, error data or a connection error.
 */
#include "cloud/onedrive/CSOneDriveFilesDeleteRequest.h"

#include "cloud/CloudTexts.h"

namespace qv {

QString CSOneDriveFilesDeleteRequest::deleteUrl() const
{
    // The identifier is escaped because it forms one path segment; a "/" inside it would otherwise
    // start another.
    return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive/items/%1").arg(HttpPercentEscape(itemID())));
}

void CSOneDriveFilesDeleteRequest::deleteDidComplete()
{
    if (auto* delegate = delegate_)
        delegate->filesDeleteRequestDidComplete(*this);
}

void CSOneDriveFilesDeleteRequest::deleteDidFailWithStatus(const Reply& reply, double waitTime)
{
    if (auto* delegate = delegate_)
        delegate->filesDeleteRequestDidFailWithErrorData(
            *this, CSOneDriveErrorResponseData::dataWithJsonResponse(reply.response, uint64_t(reply.status)),
            waitTime);
}

void CSOneDriveFilesDeleteRequest::deleteDidFailWithConnectionError(const RequestError& error)
{
    // The error gets this request's own domain, code and text around the original message; the
    // failure reason is carried over so that the underlying cause is not lost.
    const RequestError wrapped{
        "CSOneDriveFilesDeleteRequestError", kErrorConnection,
        formatWithObjects(cloudText("CSOneDriveFilesDeleteRequest", "CSOneDriveFilesDeleteRequest_ConnectionError"),
                          {QString::fromStdString(error.message)})
            .toStdString(),
        error.failureReason};
    if (auto* delegate = delegate_)
        delegate->filesDeleteRequestDidFailWithConnectionError(*this, wrapped);
}

} // namespace qv
