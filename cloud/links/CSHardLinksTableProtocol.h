#pragma once
// What a service scan asks of the link table while it builds: is this
// identifier known (an object met under another parent), enter a copy, and,
// at the end, drop the copies that lie outside the scanned tree. Called on
// the scan's builder queue only.

#include <QString>

#include "platform/core/Ref.h"

namespace qv {

class CloudHardLinkTableRecord;
class DirectoryItem;
class Item;

class CSHardLinksTableProtocol {
public:
    virtual ~CSHardLinksTableProtocol() = default;
    // The record of the identifier, or null: callers use it as an existence test.
    virtual CloudHardLinkTableRecord* itemForID(const QString& itemID) const = 0;
    virtual void addItem(const Ref<Item>& item, const QString& itemID) = 0;
    virtual void pruneForTopmostDirectory(const DirectoryItem* topmostDirectory) = 0;
};

} // namespace qv
