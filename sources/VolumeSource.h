#pragma once
// One mounted volume offered for scanning: its disk properties, its space
// summary and the special items that show free, hidden, reserved and unknown
// space beside the scanned tree, its place in a run of volumes of one disk
// ("slices"), and unmounting or ejecting it.

#include "engine/deletion/EjectionRequest.h"
#include "engine/items/SpecialItem.h"
#include "sources/DiskProperties.h"
#include "sources/FileSource.h"
#include "sources/SpaceSummaryOwner.h"
#include "sources/VolumeSpaceSummary.h"
#include "sources/VolumeSummaryRequest.h"

#include <memory>
#include <string>
#include <vector>

namespace qv {

class VolumeSource;

// Observers that adopt this hear the volume's own changes as well.
class VolumeSourceObserver : public virtual SourceObserver {
public:
    virtual void volumeSourceSliceDidChange(VolumeSource* source) = 0;
    virtual void volumeSourceSpaceSummaryDidChange(VolumeSource* source) = 0;
};

class VolumeSource final : public FileSource, public SpaceSummaryOwner, public VolumeSummaryRequestDelegate {
public:
    static std::shared_ptr<VolumeSource> create(const std::string& path);
    ~VolumeSource() override;

    // Reads the disk properties again; keeps the read-only flag its owners set.
    void queryDiskProperties();
    const std::shared_ptr<DiskProperties>& diskProperties() const { return diskProperties_; }
    // Tests and the list hand over properties they already have.
    void setDiskProperties(std::shared_ptr<DiskProperties> properties) { diskProperties_ = std::move(properties); }
    const VolumeSpaceSummaryRef& spaceSummary() const { return spaceSummary_; }
    bool isFirstSlice() const { return isFirstSlice_; }
    bool isLastSlice() const { return isLastSlice_; }
    void setFirstSlice(bool isFirstSlice, bool isLastSlice);

    std::string bsdName() const;
    std::string bestAvailablePersistentUniqueID() const;
    std::string bestAvailableParentDiskName() const;
    std::string textDescription() const;
    bool isStartupVolume() const { return path() == "/"; }
    bool isUnmountable() const { return path() != "/"; }
    bool isNetwork() const { return diskProperties_ && diskProperties_->isNetwork(); }
    bool isBrowsable() const { return !diskProperties_ || !diskProperties_->isNoBrowse(); }
    // btrfs keeps snapshots of its subvolumes: the only Linux file system
    // whose volumes get the snapshots item.
    bool hasSnapshots() const { return diskProperties_ && diskProperties_->fileSystemName() == "BTRFS"; }

    // Unmounts the volume, and ejects its disk when it is the only volume of
    // that disk. The completion (may be empty) hears refusals.
    void unmount(EjectionRequest::Completion completion = {});

    // ----- Space
    void startSummaryRequestWithInvisibleVolumes(const std::vector<std::shared_ptr<VolumeSource>>& invisibleVolumes);
    void stopSummaryRequest();
    bool hasSummary() const override { return spaceSummary_ != nullptr; }
    void setSpaceSummary(VolumeSpaceSummaryRef summary);
    void applyHandedSpaceSummary(const VolumeSpaceSummaryRef& volumeSummary, const ScanRequestProtocol*) override
    {
        if (volumeSummary)
            setSpaceSummary(volumeSummary);
    }
    void updateTopmostDirectoryOnSpaceSummaryChange();
    std::shared_ptr<VolumeSummaryRequest> makeSummaryRequestWithInvisibleVolumes(
        const std::vector<std::shared_ptr<VolumeSource>>& invisibleVolumes) const;
    const std::shared_ptr<VolumeSummaryRequest>& summaryRequest() const { return summaryRequest_; }
    std::string logSummary() const;

    // ----- Source
    void acceptVisitor(SourceVisitor& visitor) override;
    std::string volumePath() const override { return path(); }
    VolumeSource* parentVolumeSource() const override { return const_cast<VolumeSource*>(this); }
    bool isVolume() const override { return true; }
    bool isReadOnly() const override { return diskProperties_ && diskProperties_->isReadOnly(); }
    bool isReadOnlyPhysically() const override;
    bool isAPFS() const override { return diskProperties_ && diskProperties_->isFileSystemAPFS(); }
    bool isHFS() const override { return diskProperties_ && diskProperties_->isFileSystemHFS(); }
    bool supportsParallelScan() const override { return diskProperties_ && diskProperties_->supportsParallelScan(); }
    bool supportsOnlySerialScan() const override
    {
        return diskProperties_ && diskProperties_->supportsOnlySerialScan();
    }
    const SpecialItemMap* specialItems() const override { return &specialItems_; }
    SpecialItem* specialItem(SpecialType type) const;
    SpaceSummaryOwner* spaceSummaryOwner() override { return this; }
    void resetSpecialItems() override;

    uint64_t calculateSerializationLength() const override;
    bool serialize(ByteWriterProtocol& writer) const override;
    bool deserialize(ByteReaderProtocol& reader) override;

    // ----- VolumeSummaryRequestDelegate
    void volumeSummaryRequestDidComplete(VolumeSummaryRequest* request, const std::string& icon,
                                         const VolumeSpaceSummaryRef& spaceSummary) override;
    void volumeSummaryRequestDidFail(VolumeSummaryRequest* request) override;

    void notifySliceDidChange();
    void notifySpaceSummaryDidChange();

private:
    friend class Source;
    VolumeSource() = default;

    SpecialItemMap specialItems_;
    std::shared_ptr<VolumeSummaryRequest> summaryRequest_;
    bool isFirstSlice_ = false;
    bool isLastSlice_ = false;
    std::shared_ptr<DiskProperties> diskProperties_;
    VolumeSpaceSummaryRef spaceSummary_;
};

} // namespace qv
