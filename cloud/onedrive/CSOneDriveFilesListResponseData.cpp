/*
 * Turns a folder listing reply into a page object and, on demand, its entries into scan items.
 * Making the page only picks out the raw "value" and the next link; the entries are read later, as
 * enumerateItemsWithBlock walks them. Dates go through a strict parser that gives 0.0 for what it
 * does not recognise.
 */
#include "cloud/onedrive/CSOneDriveFilesListResponseData.h"

#include "cloud/http/JsonValues.h"
#include "cloud/requests/CSDateParsing.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qv {

// The length test comes first so that the indexes after it are in range. In
// "2024-03-01T10:20:30.123Z", 24 characters long, the prefix takes 19, "." is at 19, the digits at
// 20 to 22 and "Z" at 23. "2024-03-01T10:20:30Z" is too short and gives 0.0.
double CSOneDriveDateFromString(QStringView text)
{
    // ".SSS" and "Z" after the seconds, and nothing more.
    if (text.size() != kCSDateTimePrefixLength + 5 || text[kCSDateTimePrefixLength] != QLatin1Char('.') ||
        text[kCSDateTimePrefixLength + 4] != QLatin1Char('Z'))
        return 0.0;
    for (qsizetype i = kCSDateTimePrefixLength + 1; i < kCSDateTimePrefixLength + 4; ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return 0.0;
    return CSParseDateTimePrefix(text).value_or(0.0);
}

std::shared_ptr<const CSOneDriveFilesListResponseData>
CSOneDriveFilesListResponseData::dataWithJsonResponse(const QJsonValue& response)
{
    const auto object = JsonDictionaryValue(response);
    if (!object)
        return nullptr;
    auto data = std::make_shared<CSOneDriveFilesListResponseData>();
    // The value is kept unchecked: a reply whose "value" is missing or not an array still makes a
    // page, which then enumerates no items.
    data->items_ = object->value(QLatin1String("value"));
    data->nextLink_ = JsonStringValue(object->value(QLatin1String("@odata.nextLink"))).value_or(QString());
    return data;
}

void CSOneDriveFilesListResponseData::enumerateItemsWithBlock(
    const std::function<bool(const CSOneDriveScannedItem&)>& block) const
{
    const auto items = JsonArrayValue(items_);
    if (!items)
        return;
    for (const QJsonValue& value : *items) {
        const auto entry = JsonDictionaryValue(value);
        if (!entry)
            continue;
        // Missing fields leave null strings or the fallback value and the item is still reported,
        // so the block must itself check for an empty identifier or name.
        CSOneDriveScannedItem item;
        if (const auto parent = JsonDictionaryValue(entry->value(QLatin1String("parentReference"))))
            item.parentID = JsonStringValue(parent->value(QLatin1String("id"))).value_or(QString());
        item.name = JsonStringValue(entry->value(QLatin1String("name"))).value_or(QString());
        item.itemID = JsonStringValue(entry->value(QLatin1String("id"))).value_or(QString());
        item.isPackage = entry->value(QLatin1String("package")).isObject();
        // A package also counts as a folder, which is why isPackage is read first; it stays set so
        // that the two can be told apart.
        item.isFolder = entry->value(QLatin1String("folder")).isObject() || item.isPackage;
        item.size = JsonUInt64Value(entry->value(QLatin1String("size")));
        item.modTime = CSOneDriveDateFromString(
            JsonStringValue(entry->value(QLatin1String("lastModifiedDateTime"))).value_or(QString()));
        if (block(item))
            return;
    }
}

} // namespace qv
