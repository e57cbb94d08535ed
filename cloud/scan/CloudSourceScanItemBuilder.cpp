/*
 * Creates and changes the cloud items of a scan's tree, with each operation first asserting that
 * it runs on the builder queue. A scan creates an item, fills in its properties and adds it to a
 * directory; once the tree is complete, it calculates the sizes and then sorts. The builder keeps
 * the base directory, the link table and the queue, but no list of the items it made, so a new
 * item belongs to the caller until it is added.
 */
#include "cloud/scan/CloudSourceScanItemBuilder.h"

#include "platform/core/Assert.h"

namespace qv {

// Makes no queue check, so the builder may be constructed on another thread. The base directory
// must not be null, as the recursive steps use it unchecked.
CloudSourceScanItemBuilder::CloudSourceScanItemBuilder(Ref<DirectoryItem> baseDirectory,
                                                       std::shared_ptr<CloudHardLinkTable> hardLinks,
                                                       dispatch::Queue builderQueue)
    : baseDirectory_(std::move(baseDirectory)), hardLinks_(std::move(hardLinks)), builderQueue_(std::move(builderQueue))
{
}

void CloudSourceScanItemBuilder::assertOnBuilderQueue() const
{
    // Reads only the queue, so it is also usable from the const queries; the label in the message
    // tells which queue was expected.
    QV_ASSERT(builderQueue_.isCurrent(), "Cloud items are built on the builder queue only (%s)",
              builderQueue_.label().c_str());
}

Ref<CloudDirectoryItem> CloudSourceScanItemBuilder::createDirectory()
{
    assertOnBuilderQueue();
    return makeRef<CloudDirectoryItem>();
}

Ref<CloudDirectoryItem> CloudSourceScanItemBuilder::createDirectoryWithID(const QString& itemID)
{
    assertOnBuilderQueue();
    // The identifier is fixed at creation and stored as UTF-8; no update method here changes it
    // later.
    return makeRef<CloudDirectoryIDItem>(itemID.toStdString());
}

Ref<CloudDirectoryItem> CloudSourceScanItemBuilder::createDirectoryWithTag(uint64_t tag)
{
    assertOnBuilderQueue();
    return makeRef<CloudTaggedDirectoryItem>(tag);
}

Ref<CloudFileItem> CloudSourceScanItemBuilder::createFile()
{
    assertOnBuilderQueue();
    return makeRef<CloudFileItem>();
}

Ref<CloudFileItem> CloudSourceScanItemBuilder::createFileWithID(const QString& itemID)
{
    assertOnBuilderQueue();
    return makeRef<CloudFileIDItem>(itemID.toStdString());
}

Ref<CloudFileItem> CloudSourceScanItemBuilder::createFileWithTag(uint64_t tag)
{
    assertOnBuilderQueue();
    return makeRef<CloudTaggedFileItem>(tag);
}

void CloudSourceScanItemBuilder::addItemToDirectory(const Ref<Item>& item, DirectoryItem& directory)
{
    assertOnBuilderQueue();
    // Comes before the append so that the directory has a child list to take the item. It runs for
    // every item added, so it must leave children already there in place.
    directory.makeChildItems();
    directory.addObjectToChildItems(item);
}

void CloudSourceScanItemBuilder::updateItemName(Item& item, const QString& name)
{
    assertOnBuilderQueue();
    item.setName(name.toStdString());
}

void CloudSourceScanItemBuilder::updateItemIsReadOnly(Item& item, bool isReadOnly)
{
    assertOnBuilderQueue();
    item.setReadOnly(isReadOnly);
}

void CloudSourceScanItemBuilder::updateItemSharedWithMe(Item& item, bool sharedWithMe)
{
    assertOnBuilderQueue();
    item.setSharedWithMe(sharedWithMe);
}

void CloudSourceScanItemBuilder::updateItemIsTrashed(Item& item, bool isTrashed)
{
    assertOnBuilderQueue();
    item.setDeleted(isTrashed);
}

void CloudSourceScanItemBuilder::updateItemIsHardLink(Item& item, bool isHardLink)
{
    assertOnBuilderQueue();
    // Both identifiers are 0 in either case, so clearing the mark also wipes a device and link
    // identifier set earlier.
    item.setHardlink(isHardLink ? LinkType::Unsettled : LinkType::None, 0, 0);
}

void CloudSourceScanItemBuilder::updateDirPackage(CloudDirectoryItem& directory, bool package)
{
    assertOnBuilderQueue();
    directory.setPackage(package);
}

void CloudSourceScanItemBuilder::updateFileSizeInBytes(CloudFileItem& file, uint64_t sizeInBytes)
{
    assertOnBuilderQueue();
    file.setSizeInBytes(sizeInBytes);
}

void CloudSourceScanItemBuilder::updateFileDownloadable(CloudFileItem& file, bool downloadable)
{
    assertOnBuilderQueue();
    file.setDownloadable(downloadable);
}

void CloudSourceScanItemBuilder::updateFileModTime(CloudFileItem& file, double modTime)
{
    assertOnBuilderQueue();
    file.setModTime(modTime);
}

void CloudSourceScanItemBuilder::calculateSizeInBytesRecursively()
{
    assertOnBuilderQueue();
    // Has to run before the sorting, which orders by these sizes; a file size changed afterwards
    // needs both steps again.
    baseDirectory_->calculateSizeInBytesRecursively();
}

void CloudSourceScanItemBuilder::sortChildItemsBySizeRecursively()
{
    assertOnBuilderQueue();
    baseDirectory_->sortChildItemsBySizeRecursively();
}

DirectoryItem* CloudSourceScanItemBuilder::parentDirectoryOfItem(const Item& item) const
{
    assertOnBuilderQueue();
    // The pointer is not owned, and it is null for an item without a parent, such as one just
    // created.
    return item.parentDirectory();
}

bool CloudSourceScanItemBuilder::isItemTrashed(const Item& item) const
{
    assertOnBuilderQueue();
    return item.isDeleted();
}

void CloudSourceScanItemBuilder::removeItem(Item& item)
{
    assertOnBuilderQueue();
    // The parent may hold the last reference, so a caller that goes on using the item needs a Ref
    // of its own. A loop over the parent's children must allow for the list changing here.
    item.remove();
}

} // namespace qv
