/*
 * Gives a service scan one interface for making items, attaching them to a directory, filling in
 * their properties, and totalling and sorting what was built. The base directory is the root that
 * topmostDirectory() answers. The link table is shared, so builders for different folders can
 * enter objects into the same one.
 */
#pragma once
// The builder a service scan gets for one folder: it makes cloud items under
// the adapter's output directory and enters multi-parent objects into the
// request's link table. Each call checks that it runs on the builder queue.

#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/scan/CSScanBuilderProtocol.h"
#include "platform/dispatch/Queue.h"

#include <memory>

namespace qv {

class CloudSourceScanItemBuilder final : public CSScanBuilderProtocol {
public:
    CloudSourceScanItemBuilder(Ref<DirectoryItem> baseDirectory, std::shared_ptr<CloudHardLinkTable> hardLinks,
                               dispatch::Queue builderQueue);

    Ref<CloudDirectoryItem> createDirectory() override;
    Ref<CloudDirectoryItem> createDirectoryWithID(const QString& itemID) override;
    Ref<CloudDirectoryItem> createDirectoryWithTag(uint64_t tag) override;
    Ref<CloudFileItem> createFile() override;
    Ref<CloudFileItem> createFileWithID(const QString& itemID) override;
    Ref<CloudFileItem> createFileWithTag(uint64_t tag) override;
    void addItemToDirectory(const Ref<Item>& item, DirectoryItem& directory) override;

    void updateItemName(Item& item, const QString& name) override;
    void updateItemIsReadOnly(Item& item, bool isReadOnly) override;
    void updateItemSharedWithMe(Item& item, bool sharedWithMe) override;
    void updateItemIsTrashed(Item& item, bool isTrashed) override;
    void updateItemIsHardLink(Item& item, bool isHardLink) override;
    void updateDirPackage(CloudDirectoryItem& directory, bool package) override;
    void updateFileSizeInBytes(CloudFileItem& file, uint64_t sizeInBytes) override;
    void updateFileDownloadable(CloudFileItem& file, bool downloadable) override;
    void updateFileModTime(CloudFileItem& file, double modTime) override;

    void calculateSizeInBytesRecursively() override;
    void sortChildItemsBySizeRecursively() override;

    DirectoryItem* parentDirectoryOfItem(const Item& item) const override;
    bool isItemTrashed(const Item& item) const override;
    void removeItem(Item& item) override;
    // Dereferences baseDirectory_ without a null check, so the constructor must be given a real
    // directory.
    DirectoryItem& topmostDirectory() const override { return *baseDirectory_; }
    // A const call hands out a table that can be changed, because constness stops at the pointer.
    // The table must not be null here either.
    CSHardLinksTableProtocol& hardLinks() const override { return *hardLinks_; }

private:
    void assertOnBuilderQueue() const;

    Ref<DirectoryItem> baseDirectory_;
    // Shared ownership lets the table outlive this builder: the scan request makes a new builder
    // for the next folder and passes it the same table.
    std::shared_ptr<CloudHardLinkTable> hardLinks_;
    dispatch::Queue builderQueue_;
};

} // namespace qv
