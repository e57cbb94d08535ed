/*
 * Fetches one page of a folder's children and gives the delegate the parsed page with the link to
 * the next one. The first page is addressed by the folder's identifier, a later one by that link
 * alone, so walking a folder takes a new request for each page. The paging base calls the hooks
 * here for arrival, failure, pause and retry, and they pass the event on to the delegate if one is
 * set.
 */
#include "cloud/onedrive/CSOneDriveFilesListRequest.h"

#include "cloud/http/HttpHelpers.h"
#include "cloud/requests/CSServiceRequestSupport.h"
#include "platform/core/Log.h"

#include <QUrl>

namespace qv {

CSOneDriveFilesListRequest::CSOneDriveFilesListRequest(QString dirID, uint64_t parentTag, QString nextLink,
                                                       dispatch::Clock& clock)
    : CSPagedListingRequest(clock), dirID_(std::move(dirID)), parentTag_(parentTag), nextLink_(std::move(nextLink))
{
}

QString CSOneDriveFilesListRequest::pageUrl() const
{
    // The link wins over the folder identifier, since it already names both the folder and the
    // place to go on from.
    if (!nextLink_.isEmpty())
        return nextLink_;
    if (dirID_.isEmpty())
        return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive/root/children"));
    return CSOneDriveApiUrl(QStringLiteral("/v1.0/me/drive/items/%1/children").arg(HttpPercentEscape(dirID_)));
}

HttpParams CSOneDriveFilesListRequest::pageParams() const
{
    // The service's link carries its own query, so the field selection is sent with the first page
    // only.
    if (!nextLink_.isEmpty())
        return {};
    // These are the fields that enumerateItemsWithBlock reads; one newly read there must be added
    // here, or replies will lack it.
    return {{QStringLiteral("$select"), QStringLiteral("name,id,parentReference,folder,size,package,lastModifiedDateTime")}};
}

void CSOneDriveFilesListRequest::logRateLimitWait(double seconds) const
{
    QV_LOG("OneDrive file list requests have exceeded the allowed rate limit, will wait %f seconds", seconds);
}

void CSOneDriveFilesListRequest::pageDidArrive(const Reply& reply)
{
    auto* delegate = delegate_;
    if (!delegate)
        return;
    auto items = CSOneDriveFilesListResponseData::dataWithJsonResponse(reply.response);
    // Strict parsing makes a malformed link invalid instead of repairing it, and an invalid
    // address is refused. An empty link is accepted as the last page. A refusal drops the page's
    // items as well, so the listing fails visibly instead of ending early as if complete.
    if (items && !items->nextLink().isEmpty() && !CSOneDriveIsGraphUrl(QUrl(items->nextLink(), QUrl::StrictMode))) {
        QV_LOG_ERROR("OneDrive file list names a next page outside the configured Graph host; the page is refused");
        items.reset();
    }
    if (items) {
        // The link is copied out first: the move below leaves the pointer null, and the order in
        // which arguments are evaluated is not fixed.
        const QString nextLink = items->nextLink();
        delegate->filesListRequestDidComplete(*this, std::move(items), nextLink);
    } else {
        delegate->filesListRequestDidFailWithErrorData(*this, std::nullopt, reply.response);
    }
}

void CSOneDriveFilesListRequest::pageDidFailWithStatus(const Reply& reply)
{
    if (auto* delegate = delegate_)
        delegate->filesListRequestDidFailWithErrorData(
            *this, CSOneDriveErrorResponseData::dataWithJsonResponse(reply.response, uint64_t(reply.status)),
            reply.response);
}

void CSOneDriveFilesListRequest::pageDidFailWithConnectionError(const RequestError& error,
                                                                const QByteArray& rawResponseData)
{
    const RequestError wrapped =
        CSServiceConnectionError("CSOneDriveFilesListRequest", error, {QString::fromUtf8(rawResponseData)});
    if (auto* delegate = delegate_)
        delegate->filesListRequestDidFailWithConnectionError(*this, wrapped);
}

void CSOneDriveFilesListRequest::pageDidPause()
{
    if (auto* delegate = delegate_)
        delegate->filesListRequestDidPause(*this);
}

void CSOneDriveFilesListRequest::pageDidRetry()
{
    if (auto* delegate = delegate_)
        delegate->filesListRequestDidRetry(*this);
}

} // namespace qv
