/*
 * Parses a listing page and turns its entries into scanned items. The page keeps the entries as
 * raw JSON and reads them only when enumerated, so the reply can be accepted first and walked
 * later on another queue. Fields that are missing fall back to defaults instead of failing the
 * page.
 */
#include "cloud/box/CSBoxFolderItemsResponseData.h"

#include "cloud/http/JsonValues.h"
#include "cloud/requests/CSDateParsing.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qv {

// The text is read as if it were UTC, then corrected by its zone. For "2024-03-01T10:20:30-08:00"
// the offset is 8 * 3600 = 28800 seconds, which is added and gives 18:20:30 UTC.
double CSBoxDateFromString(QStringView text)
{
    const std::optional<double> local = CSParseDateTimePrefix(text);
    if (!local)
        return 0.0;
    const QStringView zone = text.mid(kCSDateTimePrefixLength);
    if (zone == QLatin1String("Z"))
        return *local;
    // The zone must be exactly a sign, two digits, a colon and two digits. The length is tested
    // first, so the indexing stays in range.
    if (zone.size() != 6 || (zone[0] != QLatin1Char('+') && zone[0] != QLatin1Char('-')) ||
        zone[3] != QLatin1Char(':'))
        return 0.0;
    const int hours = CSTwoDigits(zone, 1);
    const int minutes = CSTwoDigits(zone, 4);
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
        return 0.0;
    const double offset = double(hours * 3600 + minutes * 60);
    // A zone with plus is ahead of UTC, so its offset is taken away.
    return zone[0] == QLatin1Char('+') ? *local - offset : *local + offset;
}

std::shared_ptr<const CSBoxFolderItemsResponseData>
CSBoxFolderItemsResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return nullptr;
    auto data = std::make_shared<CSBoxFolderItemsResponseData>();
    data->entries_ = object->value(QLatin1String("entries"));
    // Absent or null on the last page, which then reads as an empty marker.
    data->nextMarker_ = JsonStringValue(object->value(QLatin1String("next_marker"))).value_or(QString());
    return data;
}

void CSBoxFolderItemsResponseData::enumerateItemsWithAccountID(
    const QString& accountID, const std::function<bool(const CSBoxScannedItem&)>& block) const
{
    const auto entries = JsonArrayValue(entries_);
    if (!entries)
        return;
    for (const QJsonValue& value : *entries) {
        const auto entry = JsonDictionaryValue(value);
        if (!entry)
            continue;
        CSBoxScannedItem item;
        item.name = JsonStringValue(entry->value(QLatin1String("name"))).value_or(QString());
        item.itemID = JsonStringValue(entry->value(QLatin1String("id"))).value_or(QString());
        // Anything not marked as a folder, also an entry without a type, counts as a file.
        item.isFolder = JsonStringValue(entry->value(QLatin1String("type"))) == QStringLiteral("folder");
        // Without a permissions object the item stays writable.
        if (const auto permissions = JsonDictionaryValue(entry->value(QLatin1String("permissions"))))
            item.isReadOnly = !JsonBoolValue(permissions->value(QLatin1String("can_delete")));
        // Entries of other owners take none of this account's space.
        bool otherOwner = false;
        if (const auto owner = JsonDictionaryValue(entry->value(QLatin1String("owned_by")))) {
            const QString ownerID = JsonStringValue(owner->value(QLatin1String("id"))).value_or(QString());
            // An entry with no owner or an empty owner identifier counts as the account's own and
            // keeps its size.
            otherOwner = !ownerID.isEmpty() && ownerID != accountID;
        }
        item.size = otherOwner ? 0 : JsonUInt64Value(entry->value(QLatin1String("size")));
        item.modTime =
            CSBoxDateFromString(JsonStringValue(entry->value(QLatin1String("modified_at"))).value_or(QString()));
        if (block(item))
            return;
    }
}

} // namespace qv
