#pragma once
// How a service scan makes the items of the application's tree: the only way
// it creates, links and changes them. Every call runs on the scan's builder
// queue (a serial queue of the scan adapter), never on the main thread, so
// the builder, its items and the link table need no locks. The tree under
// topmostDirectory() is handed to the main thread only after the scan's last
// builder step (sizes and sorting) and its completion report.

#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/CloudFileItem.h"

#include <QString>

#include <cstdint>

namespace qv {

class CSHardLinksTableProtocol;

// Tags of cloud items (0: none).
enum CloudItemTag : uint64_t {
    kCloudItemTagNone = 0,
    kCloudItemTagTrash = 1,             // the trash folder
    kCloudItemTagOtherServiceStorage = 2, // storage another service of the account uses
    kCloudItemTagSharedWithMe = 3,      // the folder of items shared with the user
};

class CSScanBuilderProtocol {
public:
    virtual ~CSScanBuilderProtocol() = default;

    virtual Ref<CloudDirectoryItem> createDirectory() = 0;
    virtual Ref<CloudDirectoryItem> createDirectoryWithID(const QString& itemID) = 0;
    virtual Ref<CloudDirectoryItem> createDirectoryWithTag(uint64_t tag) = 0;
    virtual Ref<CloudFileItem> createFile() = 0;
    virtual Ref<CloudFileItem> createFileWithID(const QString& itemID) = 0;
    virtual Ref<CloudFileItem> createFileWithTag(uint64_t tag) = 0;
    // Appends the item to the directory's children (and sets its parent).
    virtual void addItemToDirectory(const Ref<Item>& item, DirectoryItem& directory) = 0;

    virtual void updateItemName(Item& item, const QString& name) = 0;
    virtual void updateItemIsReadOnly(Item& item, bool isReadOnly) = 0;
    virtual void updateItemSharedWithMe(Item& item, bool sharedWithMe) = 0;
    // Marks an object of the service's trash (the item's deleted flag); the
    // service scan clears the marks before it completes.
    virtual void updateItemIsTrashed(Item& item, bool isTrashed) = 0;
    // True: a link not yet settled (type 3, device and link identifier 0);
    // false: no link.
    virtual void updateItemIsHardLink(Item& item, bool isHardLink) = 0;
    virtual void updateDirPackage(CloudDirectoryItem& directory, bool package) = 0;
    virtual void updateFileSizeInBytes(CloudFileItem& file, uint64_t sizeInBytes) = 0;
    virtual void updateFileDownloadable(CloudFileItem& file, bool downloadable) = 0;
    // Seconds since 1970.
    virtual void updateFileModTime(CloudFileItem& file, double modTime) = 0;

    // Over the whole tree under topmostDirectory().
    virtual void calculateSizeInBytesRecursively() = 0;
    virtual void sortChildItemsBySizeRecursively() = 0;

    virtual DirectoryItem* parentDirectoryOfItem(const Item& item) const = 0;
    virtual bool isItemTrashed(const Item& item) const = 0;
    // Detaches the item from its parent.
    virtual void removeItem(Item& item) = 0;
    virtual DirectoryItem& topmostDirectory() const = 0;
    virtual CSHardLinksTableProtocol& hardLinks() const = 0;
};

} // namespace qv
