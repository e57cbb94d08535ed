#pragma once
// A folder the user asked to scan: a file source whose volume is the one of
// the volume list that holds it. It takes what that volume's disk allows.

#include <memory>

#include "sources/FileSource.h"
#include "sources/VolumeSource.h"

namespace qv {

class FolderSource final : public FileSource {
public:
    static std::shared_ptr<FolderSource> create(const std::string& path, std::shared_ptr<VolumeSource> volume);

    VolumeSource* parentVolumeSource() const override { return volume_.get(); }
    bool isVolume() const override { return false; }
    std::string volumePath() const override { return volume_ ? volume_->path() : std::string(); }
    bool isReadOnly() const override { return volume_ && volume_->isReadOnly(); }
    bool isReadOnlyPhysically() const override { return volume_ && volume_->isReadOnlyPhysically(); }
    bool supportsParallelScan() const override { return volume_ && volume_->supportsParallelScan(); }
    bool supportsOnlySerialScan() const override { return volume_ && volume_->supportsOnlySerialScan(); }

private:
    friend class Source;
    FolderSource() = default;
    std::shared_ptr<VolumeSource> volume_;
};

} // namespace qv
