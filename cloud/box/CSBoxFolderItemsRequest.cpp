/*
 * Asks for one page of a folder and translates the paging base's events into delegate calls. The
 * base does the sending, waiting and retrying and calls the overrides here; a page that arrives is
 * parsed and delivered with the marker of the next one. Without a delegate the outcome is dropped.
 */
#include "cloud/box/CSBoxFolderItemsRequest.h"

#include "cloud/http/HttpHelpers.h"
#include "cloud/requests/CSServiceRequestSupport.h"
#include "platform/core/Log.h"

namespace qv {

CSBoxFolderItemsRequest::CSBoxFolderItemsRequest(Ref<DirectoryItem> directory, QString dirID, QString marker,
                                                 dispatch::Clock& clock)
    : CSPagedListingRequest(clock), directory_(std::move(directory)), dirID_(std::move(dirID)), marker_(std::move(marker))
{
}

QString CSBoxFolderItemsRequest::pageUrl() const
{
    // An empty identifier stands for the root, which the service knows as folder "0".
    const QString folder = dirID_.isEmpty() ? QStringLiteral("0") : HttpPercentEscape(dirID_);
    return CSBoxApiUrl(QStringLiteral("/2.0/folders/%1/items").arg(folder));
}

HttpParams CSBoxFolderItemsRequest::pageParams() const
{
    // Paging by marker has to be asked for with usemarker; the reply then carries next_marker.
    HttpParams params{{QStringLiteral("fields"), QStringLiteral("id,name,size,created_at,modified_at,owned_by,permissions")},
                      {QStringLiteral("limit"), QStringLiteral("1000")},
                      {QStringLiteral("usemarker"), QStringLiteral("true")}};
    // The first page is asked for without a marker.
    if (!marker_.isEmpty())
        params.insert(QStringLiteral("marker"), marker_);
    return params;
}

void CSBoxFolderItemsRequest::logRateLimitWait(double seconds) const
{
    QV_LOG("Box folder items requests have exceeded the allowed rate limit, will wait %f seconds", seconds);
}

void CSBoxFolderItemsRequest::pageDidArrive(const Reply& reply)
{
    auto* delegate = delegate_;
    if (!delegate)
        return;
    if (auto items = CSBoxFolderItemsResponseData::dataWithJsonResponse(reply.response)) {
        // Copied before the call because the order in which arguments are evaluated is not fixed:
        // items could be moved from, and so null, before its marker was read.
        const QString nextMarker = items->nextMarker();
        delegate->folderItemsRequestDidComplete(*this, std::move(items), nextMarker);
    } else {
        // The reply arrived but is no JSON object. The empty error data tells this apart from a
        // failure status, which brings data below.
        delegate->folderItemsRequestDidFailWithErrorData(*this, std::nullopt, reply.response);
    }
}

void CSBoxFolderItemsRequest::pageDidFailWithStatus(const Reply& reply)
{
    if (auto* delegate = delegate_)
        delegate->folderItemsRequestDidFailWithErrorData(
            *this, CSBoxErrorResponseData::dataWithJsonResponse(reply.response, uint64_t(reply.status)),
            reply.response);
}

void CSBoxFolderItemsRequest::pageDidFailWithConnectionError(const RequestError& error,
                                                             const QByteArray& rawResponseData)
{
    // The bytes received so far go into the error text, read as UTF-8.
    const RequestError wrapped =
        CSServiceConnectionError("CSBoxFolderItemsRequest", error, {QString::fromUtf8(rawResponseData)});
    if (auto* delegate = delegate_)
        delegate->folderItemsRequestDidFailWithConnectionError(*this, wrapped);
}

void CSBoxFolderItemsRequest::pageDidPause()
{
    if (auto* delegate = delegate_)
        delegate->folderItemsRequestDidPause(*this);
}

void CSBoxFolderItemsRequest::pageDidRetry()
{
    if (auto* delegate = delegate_)
        delegate->folderItemsRequestDidRetry(*this);
}

} // namespace qv
