/*
 * Names the address of a file's bytes and hands each outcome of the download to the delegate, if
 * one is set.
 */
#include "cloud/box/CSBoxFileContentRequest.h"

namespace qv {

QString CSBoxFileContentRequest::contentUrl() const
{
    // Escaping keeps a special character in the identifier from changing the path.
    return CSBoxApiUrl(QStringLiteral("/2.0/files/%1/content").arg(HttpPercentEscape(itemID_)));
}

void CSBoxFileContentRequest::contentDidArrive(const QByteArray& data)
{
    if (auto* delegate = delegate_)
        delegate->fileContentRequestDidComplete(*this, data, QString());
}

void CSBoxFileContentRequest::contentDidFailWithStatus(int status, const QJsonValue& rawReply, bool isJson)
{
    std::optional<CSBoxErrorResponseData> errorData;
    // Error data is made from a JSON reply only. For other bodies it stays empty, and the delegate
    // still gets the status and the raw reply.
    if (isJson)
        errorData = CSBoxErrorResponseData::dataWithJsonResponse(rawReply, uint64_t(status));
    if (auto* delegate = delegate_)
        delegate->fileContentRequestDidFailWithStatus(*this, uint64_t(status), errorData, rawReply);
}

void CSBoxFileContentRequest::contentDidFailWithConnectionError(const RequestError& error)
{
    if (auto* delegate = delegate_)
        delegate->fileContentRequestDidFailWithConnectionError(*this, error);
}

void CSBoxFileContentRequest::contentActivityDidHappen()
{
    if (auto* delegate = delegate_)
        delegate->fileContentRequestActivityDidHappen(*this);
}

} // namespace qv
