#pragma once
// One page of a OneDrive folder listing: its "value" and "@odata.nextLink",
// and how an item reads as an item of the scan. Immutable once made, so the
// builder queue reads it while the next page is fetched.

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

struct CSOneDriveScannedItem {
    QString name;
    QString itemID;
    bool isFolder = false;  // a folder or a package
    QString parentID;       // null without a parent reference
    uint64_t size = 0;
    bool isReadOnly = false;
    bool isPackage = false;
    double modTime = 0.0;   // seconds since 1970; 0 when unknown
};

// Graph's "lastModifiedDateTime" in exactly the form
// "2024-03-01T10:20:30.123Z" as seconds since 1970 (fraction dropped); 0.0
// for any other form.
double CSOneDriveDateFromString(QStringView text);

class CSOneDriveFilesListResponseData {
public:
    // Null unless the reply is a JSON object.
    static std::shared_ptr<const CSOneDriveFilesListResponseData> dataWithJsonResponse(const QJsonValue& response);

    const QJsonValue& itemsJsonResponse() const { return items_; }
    const QString& nextLink() const { return nextLink_; }

    // Calls the block per item that is a JSON object, in the page's order,
    // until it answers true.
    void enumerateItemsWithBlock(const std::function<bool(const CSOneDriveScannedItem&)>& block) const;

private:
    QJsonValue items_;
    QString nextLink_;
};

} // namespace qv
