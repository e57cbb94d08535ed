/*
 * Requests one page of the Drive file listing and turns the reply into item records. The request
 * builds its parameters from the folder IDs, the tag and the page token, sends them through the
 * connection slot, and wraps a 200 reply in a response object that the delegate receives and can
 * enumerate later. A rate-limited reply starts the retry timer instead, whose firing sends the
 * same page again with the stored token. The timer outlives the single connections, so its count
 * covers all repeats of a run, until stop() drops both.
 */
#include "cloud/googledrive/CSGoogleDriveFilesListRequest.h"

#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/http/JsonValues.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <QJsonObject>

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveFilesListRequest";
constexpr const char* kFolderMimeType = "application/vnd.google-apps.folder";
constexpr const char* kNativeMimeTypePrefix = "application/vnd.google-apps.";
// These two tags change a listing: the trash tag replaces the folder query, while the shared tag
// leaves the query alone and filters the reply during enumeration.
constexpr uint64_t kTrashTag = 1;
constexpr uint64_t kSharedWithMeTag = 3;

} // namespace

// One pass over the input, so the backslashes it adds are not escaped again: it's becomes it\'s,
// and a\b becomes a\\b.
QString CSGoogleDriveFilesListRequestData::escapeQueryString(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// The trash tag wins over any folder IDs. For the IDs A and B the result is " ('A' in parents) or
// ('B' in parents) ": the first clause gets an empty %1, and the query is no longer empty when the
// second one asks, so that one gets the "or". No IDs give an empty string, and makeDictionary then
// leaves out "q".
QString CSGoogleDriveFilesListRequestData::queryForDirIDs(const QStringList& dirIDs, uint64_t parentTag)
{
    // Drive's documented search form; the bare term is not a valid query.
    if (parentTag == kTrashTag)
        return QStringLiteral("trashed = true");
    QString query;
    for (const QString& dirID : dirIDs)
        query += QStringLiteral("%1 ('%2' in parents) ")
                     .arg(query.isEmpty() ? QString() : QStringLiteral("or"), escapeQueryString(dirID));
    return query;
}

HttpParams CSGoogleDriveFilesListRequestData::makeDictionary() const
{
    HttpParams params;
    params.insert(QStringLiteral("pageSize"), QString::number(pageSize));
    if (!pageToken.isEmpty())
        params.insert(QStringLiteral("pageToken"), pageToken);
    if (!query.isEmpty())
        params.insert(QStringLiteral("q"), query);
    // Drive returns only the fields named here, so a member that enumerateItemsWithBlock reads
    // must also be listed here or it will not arrive.
    params.insert(QStringLiteral("fields"),
                  QStringLiteral("nextPageToken,files/id,files/name,files/parents,files/quotaBytesUsed,"
                                 "files/mimeType,files/trashed,files/ownedByMe,files/capabilities/canDelete,"
                                 "files/modifiedTime"));
    return params;
}

// An object without a "files" array still counts as a page, just an empty one; only a reply that
// is no object gives null.
std::shared_ptr<const CSGoogleDriveFilesListResponseData> CSGoogleDriveFilesListResponseData::dataWithJsonResponse(
    const QJsonValue& response, bool orphanedOnly)
{
    const std::optional<QJsonObject> object = JsonDictionaryValue(response);
    if (!object)
        return nullptr;
    return std::make_shared<const CSGoogleDriveFilesListResponseData>(
        JsonStringValue(object->value(QLatin1String("nextPageToken"))).value_or(QString()),
        JsonArrayValue(object->value(QLatin1String("files"))).value_or(QJsonArray()), orphanedOnly);
}

void CSGoogleDriveFilesListResponseData::enumerateItemsWithBlock(const CSGoogleDriveItemBlock& block) const
{
    static const QString kParents = QStringLiteral("parents");
    static const QString kOwnedByMe = QStringLiteral("ownedByMe");
    static const QString kName = QStringLiteral("name");
    static const QString kID = QStringLiteral("id");
    static const QString kMimeType = QStringLiteral("mimeType");
    static const QString kQuotaBytesUsed = QStringLiteral("quotaBytesUsed");
    static const QString kTrashed = QStringLiteral("trashed");
    static const QString kCapabilities = QStringLiteral("capabilities");
    static const QString kCanDelete = QStringLiteral("canDelete");
    static const QString kModifiedTime = QStringLiteral("modifiedTime");

    // One record serves the whole loop, so each pass has to set every field again; one left out
    // would keep the previous item's value.
    CSGoogleDriveItemInfo info;
    for (const QJsonValue& value : itemsJsonResponse_) {
        if (!value.isObject())
            continue;
        const QJsonObject file = value.toObject();
        info.parentIDs.clear();
        // Entries that are not strings or are empty are skipped, so a file with no usable parent
        // counts as having none in the test below.
        if (const std::optional<QJsonArray> parents = JsonArrayValue(file.value(kParents)))
            for (const QJsonValue& parent : *parents)
                if (parent.isString() && !parent.toString().isEmpty())
                    info.parentIDs.append(parent.toString());
        const bool ownedByMe = JsonBoolValue(file.value(kOwnedByMe));
        // Drops only what the user owns and can find in a folder. An owned item without parents
        // stays, and so does another owner's item even when it has parents.
        if (orphanedOnly_ && !info.parentIDs.isEmpty() && ownedByMe)
            continue;
        info.name = JsonStringValue(file.value(kName)).value_or(QString());
        info.itemID = JsonStringValue(file.value(kID)).value_or(QString());
        const std::optional<QString> mimeType = JsonStringValue(file.value(kMimeType));
        info.isFolder = mimeType && *mimeType == QLatin1String(kFolderMimeType);
        // The folder type itself starts with the native prefix, so folders need their own test.
        // "text/plain" or a missing type gives true, "application/vnd.google-apps.document" gives
        // false.
        info.downloadable =
            info.isFolder || !mimeType || !mimeType->startsWith(QLatin1String(kNativeMimeTypePrefix));
        // Items of other owners count as 0 bytes, whatever quota use the reply gives.
        info.size = ownedByMe ? JsonUInt64Value(file.value(kQuotaBytesUsed)) : 0;
        info.trashed = JsonBoolValue(file.value(kTrashed));
        info.sharedWithMe = !ownedByMe;
        // Only an owned item whose capabilities object arrived can become read-only; without that
        // object, or for another owner's item, this stays false.
        info.readOnly = false;
        if (ownedByMe)
            if (const std::optional<QJsonObject> capabilities = JsonDictionaryValue(file.value(kCapabilities)))
                info.readOnly = !JsonBoolValue(capabilities->value(kCanDelete));
        info.modTime =
            CSGoogleDriveParseModifiedTime(JsonStringValue(file.value(kModifiedTime)).value_or(QString()));
        info.isServiceItem = false;
        // The block ends the enumeration by returning true.
        if (block(info))
            return;
    }
}

CSGoogleDriveFilesListRequest::CSGoogleDriveFilesListRequest(QStringList dirIDs, uint64_t parentTag,
                                                             bool isTopmostDirectory, QString pageToken,
                                                             dispatch::Clock& clock)
    : dirIDs_(std::move(dirIDs)),
      parentTag_(parentTag),
      pageToken_(std::move(pageToken)),
      isTopmostDirectory_(isTopmostDirectory),
      clock_(clock)
{
}

CSGoogleDriveFilesListRequest::~CSGoogleDriveFilesListRequest() { stop(); }

HttpParams CSGoogleDriveFilesListRequest::makeParams() const
{
    CSGoogleDriveFilesListRequestData data;
    data.pageToken = pageToken_;
    data.query = CSGoogleDriveFilesListRequestData::queryForDirIDs(dirIDs_, parentTag_);
    return data.makeDictionary();
}

void CSGoogleDriveFilesListRequest::startWithAccessToken(const QString& accessToken)
{
    QV_ASSERT(!connection_.isRunning(), "Google Drive files list request connection is already running");
    if (connection_.isRunning())
        return;
    // Kept for the repeats: retryTimerDidFire passes it back to this method, which leaves the
    // retry timer and its count alone.
    accessToken_ = accessToken;
    connection_.start(std::make_unique<JsonConnection>(CSGoogleDriveApiUrl(QStringLiteral("/drive/v3/files")),
                                                       makeParams(), kHttpMethodGet, kHttpContentTypeForm,
                                                       CSGoogleDriveBearer(accessToken_)),
                      this);
}

// Dropping the timer also drops its retry count, so a later start gets the full number of repeats
// again.
void CSGoogleDriveFilesListRequest::stop()
{
    connection_.stop();
    if (retryTimer_) {
        retryTimer_->setDelegate(nullptr);
        retryTimer_.reset();
    }
}

void CSGoogleDriveFilesListRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                      const QJsonValue& response)
{
    // Only the connection goes: a rate-limit wait lives through the repeats.
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (!finished)
        return;
    const int status = connection.httpStatusCode();
    const QMap<QString, QString> headers = connection.httpHeaders();

    if (status == 200) {
        std::shared_ptr<const CSGoogleDriveFilesListResponseData> data =
            CSGoogleDriveFilesListResponseData::dataWithJsonResponse(response, parentTag_ == kSharedWithMeTag);
        if (!delegate_)
            return;
        if (!data) {
            delegate_->filesListRequestDidFailWithErrorData(*this, std::nullopt, response);
            return;
        }
        // Copied before the call because data is moved in the same argument list, where the order
        // of evaluation is not fixed.
        const QString nextPageToken = data->nextPageToken();
        delegate_->filesListRequestDidComplete(*this, std::move(data), nextPageToken);
        return;
    }

    const std::optional<CSGoogleDriveErrorResponseData> errorData =
        CSGoogleDriveErrorResponseData::dataWithJsonResponse(response);
    if (errorData && errorData->isRateLimitedError()) {
        const double wait = double(HttpRetryAfterFromHeaders(headers));
        QV_LOG("Google Drive file list requests have exceeded the allowed rate limit, will wait %f seconds",
               wait > 0 ? wait : kRateLimitDefaultWait);
        // Created by the first rate-limited reply only. A new timer for each reply would start
        // counting afresh and the limit would never be reached.
        if (!retryTimer_) {
            retryTimer_ = std::make_unique<RetryTimer>(wait > 0 ? wait : kRateLimitDefaultWait, kRateLimitRetryCount,
                                                       false, clock_);
            retryTimer_->setDelegate(this);
        }
        // With the repeats used up, control falls through to the error report below, so the
        // delegate gets the rate-limit error as the final outcome.
        if (!retryTimer_->isDone()) {
            retryTimer_->startNextTimeout();
            if (delegate_)
                delegate_->filesListRequestDidPause(*this);
            return;
        }
    }
    if (delegate_)
        delegate_->filesListRequestDidFailWithErrorData(*this, errorData, response);
}

// Ignores a timer that is no longer the current one, and a firing while a connection runs. The
// request is sent before the delegate hears of the retry.
void CSGoogleDriveFilesListRequest::retryTimerDidFire(RetryTimer& timer)
{
    if (&timer != retryTimer_.get() || connection_.isRunning())
        return;
    startWithAccessToken(accessToken_);
    if (delegate_)
        delegate_->filesListRequestDidRetry(*this);
}

// Ends the run without a repeat, since only rate-limited replies use the timer. The delegate gets
// this request's own error domain with code 1, a text made from the message, status and raw body,
// and the original failure reason.
void CSGoogleDriveFilesListRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                               const QByteArray& rawResponseData)
{
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (!finished)
        return;
    const int status = connection.httpStatusCode();
    if (delegate_)
        delegate_->filesListRequestDidFailWithConnectionError(
            *this, {kCSGoogleDriveFilesListRequestErrorDomain, 1,
                    CSGoogleDriveText(kTable, "CSGoogleDriveFilesListRequest_ConnectionError",
                                      {QString::fromStdString(error.message), QString::number(status),
                                       QString::fromUtf8(rawResponseData)})
                        .toStdString(),
                    error.failureReason});
}

} // namespace qv
