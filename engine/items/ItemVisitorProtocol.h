#pragma once
// Questions about an item are asked by visitors: set the visitor up, send the
// item `acceptVisitor(visitor)`, read the answer from the visitor. Each item
// class calls the one method below that matches it.

namespace qv {

class FileItem;
class DirectoryItem;
class SpecialItem;
class SnapshotItem;

class ItemVisitorProtocol {
public:
    virtual ~ItemVisitorProtocol() = default;
    // FileItem and the cloud file items.
    virtual void visitFileItem(FileItem* item) = 0;
    // DirectoryItem, FixedDirectoryItem and the cloud directory items.
    virtual void visitDirectoryItem(DirectoryItem* item) = 0;
    // SpecialItem and SmallerItemsGroupItem.
    virtual void visitSpecialItem(SpecialItem* item) = 0;
    virtual void visitSnapshotItem(SnapshotItem* item) = 0;
};

} // namespace qv
