#pragma once
// Can the item be shown in the preview window? Files without a tag and
// local directories can; tagged cloud files, cloud directories, special
// items and snapshots cannot.

#include "engine/items/ItemVisitorProtocol.h"

namespace qv {

class CanPreviewItemVisitor final : public ItemVisitorProtocol {
public:
    bool canPreview() const { return canPreview_; }

    void visitFileItem(FileItem* item) override;
    void visitDirectoryItem(DirectoryItem* item) override;
    void visitSpecialItem(SpecialItem* item) override;
    void visitSnapshotItem(SnapshotItem* item) override;

private:
    bool canPreview_ = false;
};

} // namespace qv
