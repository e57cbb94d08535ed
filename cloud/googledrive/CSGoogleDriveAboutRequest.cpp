/*
 * Fetches the Google Drive "about" record and turns its JSON into quota figures, the root folder
 * ID and the user's permission ID. start() puts a connection into the slot; when it ends, the
 * callback takes it out again, decodes the reply and tells the delegate of success, an error reply
 * or a connection failure. The list of storage used by other services stays as raw JSON and is
 * turned into items only when it is enumerated.
 */
#include "cloud/googledrive/CSGoogleDriveAboutRequest.h"

#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/http/JsonValues.h"
#include "platform/core/Assert.h"

#include <QJsonObject>

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveAboutRequest";

} // namespace

std::shared_ptr<const CSGoogleDriveAboutQuotaBytesByServiceResponseData>
CSGoogleDriveAboutQuotaBytesByServiceResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const std::optional<QJsonArray> array = JsonArrayValue(response);
    if (!array)
        return nullptr;
    return std::make_shared<const CSGoogleDriveAboutQuotaBytesByServiceResponseData>(*array);
}

// Walks the list in reply order and stops as soon as the block returns true. Entries that are not
// objects are skipped. With DRIVE at 100 bytes and GMAIL at 40, the block is called once, for
// GMAIL with size 40.
void CSGoogleDriveAboutQuotaBytesByServiceResponseData::enumerateItemsWithBlock(
    const CSGoogleDriveItemBlock& block) const
{
    for (const QJsonValue& value : jsonArray_) {
        const std::optional<QJsonObject> entry = JsonDictionaryValue(value);
        if (!entry)
            continue;
        // An entry without a usable name is still reported, with an empty name, so its storage is
        // not lost.
        const QString serviceName =
            JsonStringValue(entry->value(QLatin1String("serviceName"))).value_or(QString());
        // Drive's own use is what the listing finds file by file.
        if (serviceName.compare(QLatin1String("DRIVE"), Qt::CaseInsensitive) == 0)
            continue;
        CSGoogleDriveItemInfo info;
        info.name = serviceName;
        info.size = JsonUInt64Value(entry->value(QLatin1String("bytesUsed")));
        info.readOnly = true;
        info.isServiceItem = true;
        if (block(info))
            return;
    }
}

// Being an object is the only requirement, so a missing field does not fail the decoding. An error
// object would decode too, which is why the caller checks the HTTP status first.
std::optional<CSGoogleDriveAboutResponseData> CSGoogleDriveAboutResponseData::dataWithJsonResponse(
    const QJsonValue& response)
{
    const std::optional<QJsonObject> object = JsonDictionaryValue(response);
    if (!object)
        return std::nullopt;
    CSGoogleDriveAboutResponseData data;
    data.quotaBytesTotal = JsonUInt64Value(object->value(QLatin1String("quotaBytesTotal")));
    data.quotaBytesUsedAggregate = JsonUInt64Value(object->value(QLatin1String("quotaBytesUsedAggregate")));
    const QString quotaType = JsonStringValue(object->value(QLatin1String("quotaType"))).value_or(QString());
    // Anything but "unlimited" counts as limited, a missing quota type included. "UNLIMITED" is
    // lowered first and so matches.
    data.quotaType = quotaType.toLower() == QLatin1String("unlimited") ? kQuotaTypeUnlimited : kQuotaTypeLimited;
    // Stays null when the list is missing or is not an array; users of the data must check before
    // enumerating.
    data.quotaBytesByService = CSGoogleDriveAboutQuotaBytesByServiceResponseData::dataWithJsonResponse(
        object->value(QLatin1String("quotaBytesByService")));
    // Without a user object the permission ID stays empty and the rest of the reply still counts.
    if (const std::optional<QJsonObject> user = JsonDictionaryValue(object->value(QLatin1String("user"))))
        data.permissionID = JsonStringValue(user->value(QLatin1String("permissionId"))).value_or(QString());
    data.rootFolderID = JsonStringValue(object->value(QLatin1String("rootFolderId"))).value_or(QString());
    return data;
}

CSGoogleDriveAboutRequest::CSGoogleDriveAboutRequest(QString accessToken) : accessToken_(std::move(accessToken)) {}

CSGoogleDriveAboutRequest::~CSGoogleDriveAboutRequest() = default;

void CSGoogleDriveAboutRequest::start()
{
    QV_ASSERT(!connection_.isRunning(), "Google Drive about request connection is already running");
    // A running request is left as it is; a second start neither replaces nor restarts it.
    if (connection_.isRunning())
        return;
    HttpParams params;
    // The "fields" parameter limits the reply to the named parts, so a field the decoder is to
    // read must also be listed here. The slash in user/permissionId picks that one member of the
    // user object.
    params.insert(QStringLiteral("fields"),
                  QStringLiteral("quotaBytesTotal,quotaBytesUsedAggregate,quotaType,quotaBytesByService,"
                                 "quotaBytesUsed,rootFolderId,user/permissionId"));
    connection_.start(std::make_unique<JsonConnection>(CSGoogleDriveApiUrl(QStringLiteral("/drive/v2/about")), params,
                                                       kHttpMethodGet, kHttpContentTypeForm,
                                                       CSGoogleDriveBearer(accessToken_)),
                      this);
}

void CSGoogleDriveAboutRequest::connectionDidCompleteWithResponse(JsonConnection& connection,
                                                                  const QJsonValue& response)
{
    // The local owner keeps the connection alive to the end of this function, so its status can
    // still be read below. No owner comes back for a connection that is not the slot's current
    // one, and its reply is ignored.
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    if (!finished)
        return;
    const int status = connection.httpStatusCode();
    if (!delegate_)
        return;
    // Only 200 counts as success; other 2xx codes go the error way. A 200 reply that is not an
    // object is reported as a failure without error data.
    if (status == 200) {
        if (const auto data = CSGoogleDriveAboutResponseData::dataWithJsonResponse(response))
            delegate_->aboutRequestDidComplete(*this, *data);
        else
            delegate_->aboutRequestDidFailWithErrorData(*this, std::nullopt, response);
        return;
    }
    // The raw reply goes along with the decoded error, so the delegate can still describe a reply
    // in which no error object was found.
    delegate_->aboutRequestDidFailWithErrorData(*this, CSGoogleDriveErrorResponseData::dataWithJsonResponse(response),
                                                response);
}

void CSGoogleDriveAboutRequest::connectionDidFailWithError(JsonConnection& connection, const RequestError& error,
                                                           const QByteArray& rawResponseData)
{
    (void)rawResponseData;
    const std::unique_ptr<JsonConnection> finished = connection_.takeFinished(connection);
    // The connection is taken out of the slot even when there is no delegate to tell. The error
    // passed on is built with this request's own domain and text table.
    if (finished && delegate_)
        delegate_->aboutRequestDidFailWithConnectionError(
            *this, CSGoogleDriveConnectionError(kCSGoogleDriveAboutRequestErrorDomain, kTable,
                                                "CSGoogleDriveAboutRequest_ConnectionError", error));
}

} // namespace qv
