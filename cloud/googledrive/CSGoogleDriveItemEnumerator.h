#pragma once
// One entry of a Drive listing as the scan builds it, and what hands such
// entries out: a page of files, or the storage other services of the account
// use. Enumerators are immutable once made, so a page can travel from the
// main thread to the builder queue.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qv {

struct CSGoogleDriveItemInfo {
    QString name;
    QString itemID;
    bool isFolder = false;
    QStringList parentIDs;
    uint64_t size = 0;
    bool sharedWithMe = false;
    bool readOnly = false;
    bool trashed = false;
    bool isServiceItem = false; // storage used by another service of the account
    bool downloadable = false;
    double modTime = 0.0; // seconds since 1970
};

// Returns true to stop the enumeration.
using CSGoogleDriveItemBlock = std::function<bool(const CSGoogleDriveItemInfo&)>;

class CSGoogleDriveItemEnumerator {
public:
    virtual ~CSGoogleDriveItemEnumerator() = default;
    virtual void enumerateItemsWithBlock(const CSGoogleDriveItemBlock& block) const = 0;
};

// "yyyy-MM-ddTHH:mm:ss.SSSZ" (UTC) as seconds since 1970; 0 for anything else.
double CSGoogleDriveParseModifiedTime(const QString& text);

} // namespace qv
