/*
 * Asks Dropbox for one page of a folder listing and reads its entries. With an empty cursor
 * start() opens a recursive listing of the path; with a cursor it asks for the page that follows.
 * A good reply becomes a shared response object, handed to the delegate with the cursor and
 * whether more is to come. This class does not fetch the next page by itself: that takes another
 * request made with the new cursor. Entries stay as JSON until enumerateItemsWithBlock walks them.
 */
#include "cloud/dropbox/CSDropboxListFolderRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/http/JsonValues.h"
#include "platform/core/Assert.h"

#include <QDateTime>
#include <QJsonObject>

namespace qv {

HttpParams CSDropboxListFolderRequestData::makeDictionary() const
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("recursive"), recursive}};
}

HttpParams CSDropboxListFolderContinueRequestData::makeDictionary() const
{
    return {{QStringLiteral("cursor"), cursor}};
}

// Gives seconds since the epoch, so a stamp exactly one day after it gives 86400. Text that does
// not fit gives 0, the same as the epoch itself. The length is tested first, which keeps indexes
// 10 and 19 in range.
double DropboxServerModifiedTime(const QString& text)
{
    // Exactly "yyyy-MM-ddTHH:mm:ssZ"; read in UTC, so no local-time gap can
    // make a valid stamp fail.
    if (text.size() != 20 || text[10] != QLatin1Char('T') || text[19] != QLatin1Char('Z'))
        return 0;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy'-'MM'-'dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH':'mm':'ss"));
    if (!date.isValid() || !time.isValid())
        return 0;
    return double(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
}

std::optional<CSDropboxListFolderResponseData>
CSDropboxListFolderResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto dictionary = JsonDictionaryValue(response);
    if (!dictionary)
        return std::nullopt;
    // Only a reply that is not a dictionary is refused. A missing cursor or entries list is read
    // as empty, so such a page still counts as a success.
    CSDropboxListFolderResponseData data;
    data.cursor_ = JsonStringValue(dictionary->value(QLatin1String("cursor"))).value_or(QString());
    data.hasMore_ = JsonBoolValue(dictionary->value(QLatin1String("has_more")));
    data.entriesJsonArray_ = JsonArrayValue(dictionary->value(QLatin1String("entries"))).value_or(QJsonArray());
    return data;
}

void CSDropboxListFolderResponseData::enumerateItemsWithBlock(const Block& block) const
{
    for (const QJsonValue& element : entriesJsonArray_) {
        const auto entry = JsonDictionaryValue(element);
        if (!entry)
            continue;
        const QString tag = JsonStringValue(entry->value(QLatin1String(".tag"))).value_or(QString());
        const bool isFolder = tag == QLatin1String("folder");
        // Entries with another tag, such as "deleted", are passed over without ending the walk.
        if (!isFolder && tag != QLatin1String("file"))
            continue;
        const QString path = JsonStringValue(entry->value(QLatin1String("path_display"))).value_or(QString());
        const uint64_t size = JsonUInt64Value(entry->value(QLatin1String("size")));
        bool isReadOnly = false;
        if (const auto sharing = JsonDictionaryValue(entry->value(QLatin1String("sharing_info"))))
            isReadOnly = JsonBoolValue(sharing->value(QLatin1String("read_only")));
        const QString modified =
            JsonStringValue(entry->value(QLatin1String("server_modified"))).value_or(QString());
        const double modTime = modified.isEmpty() ? 0 : DropboxServerModifiedTime(modified);
        // The block ends the walk early by returning true.
        if (block(path, isFolder, size, isReadOnly, modTime))
            return;
    }
}

// The service names the root folder by an empty path and does not accept "/", so that one is
// replaced here; other paths go as given.
CSDropboxListFolderRequest::CSDropboxListFolderRequest(QString accessToken, QString rootID, const QString& path,
                                                       QString cursor)
    : accessToken_(std::move(accessToken)),
      rootID_(std::move(rootID)),
      path_(path == QLatin1String("/") ? QString() : path),
      cursor_(std::move(cursor))
{
}

CSDropboxListFolderRequest::~CSDropboxListFolderRequest() { stop(); }

void CSDropboxListFolderRequest::start()
{
    QString url;
    HttpParams params;
    // The cursor stands for the whole earlier query, so neither path_ nor the recursive flag is
    // sent along with it.
    if (!cursor_.isEmpty()) {
        url = DropboxEndpointUrl(DropboxHost::Api, "/2/files/list_folder/continue");
        params = CSDropboxListFolderContinueRequestData{cursor_}.makeDictionary();
    } else {
        url = DropboxEndpointUrl(DropboxHost::Api, "/2/files/list_folder");
        params = CSDropboxListFolderRequestData{true, path_}.makeDictionary();
    }
    startConnection("Dropbox list folder request is already running", url, params, kHttpMethodPost,
                    kHttpContentTypeJson, accessToken_, DropboxPathRootHeaders(rootID_));
}

void CSDropboxListFolderRequest::stop()
{
    stopConnection();
}

void CSDropboxListFolderRequest::endpointDidReply(const Reply& reply)
{
    if (!delegate_)
        return;
    if (reply.status != 200) {
        delegate_->listFolderRequestDidFailWithAPIError(
            *this, CSDropboxHttpErrorResponseData(uint64_t(reply.status), reply.headers), reply.response);
        return;
    }
    auto data = CSDropboxListFolderResponseData::dataWithJsonResponse(reply.response);
    if (!data) {
        // A 200 without a dictionary is reported as an API error with default data: its status is
        // 0, so each of its status tests answers false and its waitTime() is 0.
        delegate_->listFolderRequestDidFailWithAPIError(*this, CSDropboxHttpErrorResponseData(), reply.response);
        return;
    }
    // Both values are copied out before the data is moved. Arguments are evaluated in no fixed
    // order, so reading them inside the call could find the object already emptied.
    const bool hasMore = data->hasMore();
    const QString cursor = data->cursor();
    delegate_->listFolderRequestDidComplete(
        *this, std::make_shared<const CSDropboxListFolderResponseData>(std::move(*data)), hasMore, cursor);
}

void CSDropboxListFolderRequest::endpointDidFail(const RequestError& error, const QByteArray& rawResponseData)
{
    if (!delegate_)
        return;
    const QString message =
        formatWithObjects(cloudText("CSDropboxListFolderRequest", "CSDropboxListFolderRequest_ConnectionError"),
                          {QString::fromStdString(error.message), QString::fromUtf8(rawResponseData)});
    delegate_->listFolderRequestDidFailWithConnectionError(
        *this, {kCSDropboxListFolderRequestErrorDomain, 1, message.toStdString(), error.failureReason});
}

} // namespace qv
