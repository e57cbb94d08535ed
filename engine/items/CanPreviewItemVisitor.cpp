#include "engine/items/CanPreviewItemVisitor.h"

#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"

namespace qv {

void CanPreviewItemVisitor::visitFileItem(FileItem* item)
{
    canPreview_ = item->tag() == 0;
}

void CanPreviewItemVisitor::visitDirectoryItem(DirectoryItem* item)
{
    // A cloud folder has no content to download; a local folder has its own view.
    canPreview_ = dynamic_cast<CloudDirectoryItem*>(item) == nullptr;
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
