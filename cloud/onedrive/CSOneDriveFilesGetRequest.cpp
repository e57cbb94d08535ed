/*
 * Gives the shared content download its OneDrive address and forwards what happens to the
 * delegate: the bytes, a failed status, a connection error or a sign of activity. Without a
 * delegate these events are dropped.
 */
#include "cloud/onedrive/CSOneDriveFilesGetRequest.h"

namespace qv {

QString CSOneDriveFilesGetRequest::contentUrl() const
{
    return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive/items/%1/content").arg(HttpPercentEscape(itemID_)));
}

void CSOneDriveFilesGetRequest::contentDidArrive(const QByteArray& data)
{
    if (auto* delegate = delegate_)
        delegate->filesGetRequestDidComplete(*this, data, QString());
}

void CSOneDriveFilesGetRequest::contentDidFailWithStatus(int status, const QJsonValue& rawReply, bool isJson)
{
    // Error data is read only from a JSON body. For another body it stays empty, and the delegate
    // still has the status and the raw reply to go by.
    std::optional<CSOneDriveErrorResponseData> errorData;
    if (isJson)
        errorData = CSOneDriveErrorResponseData::dataWithJsonResponse(rawReply, uint64_t(status));
    if (auto* delegate = delegate_)
        delegate->filesGetRequestDidFailWithStatus(*this, uint64_t(status), errorData, rawReply);
}

void CSOneDriveFilesGetRequest::contentDidFailWithConnectionError(const RequestError& error)
{
    if (auto* delegate = delegate_)
        delegate->filesGetRequestDidFailWithConnectionError(*this, error);
}

void CSOneDriveFilesGetRequest::contentActivityDidHappen()
{
    if (auto* delegate = delegate_)
        delegate->filesGetRequestActivityDidHappen(*this);
}

} // namespace qv
