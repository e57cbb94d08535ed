#pragma once
// One local snapshot of a volume, a child of the snapshots special item. Its
// name is the snapshot's name.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/items/FileItem.h"

namespace qv {

class SnapshotItem : public FileItem {
public:
    SnapshotItem() = default;

    bool isSnapshot() const override { return true; }
    bool isSortable() const override { return true; }
    bool isSizeError() const override { return isSizeError_; }
    void setSizeError(bool error) override { isSizeError_ = error; }
    uint64_t objID() const { return objID_; }
    void setObjID(uint64_t objID) { objID_ = objID; }
    // Made by another program than the system's backup.
    bool isThirdParty() const;
    // The first three dot-separated components of a name of four or more;
    // otherwise the whole name.
    std::optional<std::string> creatorName() const override;

    void acceptVisitor(ItemVisitorProtocol& visitor) override;

private:
    uint64_t objID_ = 0;
    bool isSizeError_ = false;
};

} // namespace qv
