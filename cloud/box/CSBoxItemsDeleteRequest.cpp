/*
 * Chooses the address that deletes one item and passes the outcome to the delegate. Failure
 * replies are parsed into error data, and connection errors get a text of their own first.
 */
#include "cloud/box/CSBoxItemsDeleteRequest.h"

#include "cloud/CloudTexts.h"

namespace qv {

QString CSBoxItemsDeleteRequest::deleteUrl() const
{
    const QString id = HttpPercentEscape(itemID());
    // Box refuses to delete a folder that still has contents unless recursive=true is given. Files
    // have no such parameter.
    return CSBoxApiUrl(isDir_ ? QStringLiteral("/2.0/folders/%1?recursive=true").arg(id)
                              : QStringLiteral("/2.0/files/%1").arg(id));
}

void CSBoxItemsDeleteRequest::deleteDidComplete()
{
    if (auto* delegate = delegate_)
        delegate->itemsDeleteRequestDidComplete(*this);
}

void CSBoxItemsDeleteRequest::deleteDidFailWithStatus(const Reply& reply, double waitTime)
{
    // The wait time comes from the base and is passed on unchanged.
    if (auto* delegate = delegate_)
        delegate->itemsDeleteRequestDidFailWithErrorData(
            *this, CSBoxErrorResponseData::dataWithJsonResponse(reply.response, uint64_t(reply.status)), waitTime);
}

void CSBoxItemsDeleteRequest::deleteDidFailWithConnectionError(const RequestError& error)
{
    // The text is replaced, but the underlying failure reason is kept for the caller.
    const RequestError wrapped{
        "CSBoxItemsDeleteRequestError", kErrorConnection,
        formatWithObjects(cloudText("CSBoxItemsDeleteRequest", "CSBoxItemsDeleteRequest_ConnectionError"),
                          {QString::fromStdString(error.message)})
            .toStdString(),
        error.failureReason};
    if (auto* delegate = delegate_)
        delegate->itemsDeleteRequestDidFailWithConnectionError(*this, wrapped);
}

} // namespace qv
