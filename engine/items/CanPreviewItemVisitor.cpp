#include "engine/items/CanPreviewItemVisitor.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"

namespace qv {

void CanPreviewItemVisitor::visitFileItem(FileItem* item)
{
    canPreview_ = item->tag() == 0;
}

void CanPreviewItemVisitor::visitDirectoryItem(DirectoryItem*)
{
    // Cloud directories, which cannot be previewed, arrive with the cloud
    // item classes; every directory of a file tree can.
    canPreview_ = true;
}

void CanPreviewItemVisitor::visitSpecialItem(SpecialItem*)
{
    canPreview_ = false;
}

void CanPreviewItemVisitor::visitSnapshotItem(SnapshotItem*)
{
    canPreview_ = false;
}

} // namespace qv
