#pragma once
// One page of a Box folder listing: its "entries" and "next_marker", and how
// an entry reads as an item of the scan. Immutable once made, so the builder
// queue reads it while the next page is fetched.

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

struct CSBoxScannedItem {
    QString name;
    QString itemID;
    bool isFolder = false;
    uint64_t size = 0; // 0 for an entry another user owns
    bool isReadOnly = false;
    double modTime = 0.0; // seconds since 1970; 0 when unknown
};

// Box's "modified_at" ("2024-03-01T10:20:30-08:00", or "Z" for UTC) as
// seconds since 1970; 0.0 when empty or in any other form.
double CSBoxDateFromString(QStringView text);

class CSBoxFolderItemsResponseData {
public:
    // Null unless the reply is a JSON object.
    static std::shared_ptr<const CSBoxFolderItemsResponseData> dataWithJsonResponse(const QJsonValue& response);

    const QJsonValue& entriesJsonResponse() const { return entries_; }
    const QString& nextMarker() const { return nextMarker_; }

    // Calls the block per entry that is a JSON object, in the page's order,
    // until it answers true. The account's own identifier tells its entries
    // from those of other owners.
    void enumerateItemsWithAccountID(const QString& accountID,
                                     const std::function<bool(const CSBoxScannedItem&)>& block) const;

private:
    QJsonValue entries_;
    QString nextMarker_;
};

} // namespace qv
