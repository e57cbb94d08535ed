#pragma once
// What kind of disk a mounted volume lies on and what that allows: parallel
// or serial scans, physical sizes, purgeable space. Built in one pass from the
// disk layer's view of the mount (mountinfo, sysfs, udev, the superblock).
// Linux has no volume groups, volume roles or boot snapshots: role stays 0,
// groupID and bootSnapshotName stay empty.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct VolumeDescription;

enum DiskType : uint64_t {
    DiskTypeLocal = 0,
    DiskTypeStartup = 1,
    DiskTypeUSBDrive = 2,
    DiskTypeUSBFlash = 3,
    DiskTypeFAT = 4,
    DiskTypeNTFS = 5,
    DiskTypeFireWire = 6,
    DiskTypeThunderbolt = 7,
    DiskTypeDiskImage = 8,
    DiskTypeAudioCD = 9,
    DiskTypeCD = 10,
    DiskTypeDVD = 11,
    DiskTypeBD = 12,
    DiskTypeBootCamp = 13,
    DiskTypeSDCard = 14,
    DiskTypeCFCard = 15,
    DiskTypeTimeMachine = 16,
    DiskTypeFuse = 17,
    DiskTypeAppleShare = 18,
    DiskTypeSambaShare = 19,
    DiskTypeWindowsShare = 20,
    DiskTypeWebDAV = 21,
    DiskTypeNovellNetware = 22,
    DiskTypeNFS = 23,
};

// 0 unknown, 1 rotational, 2 solid state, 3 mixed.
enum HardDiskType : uint64_t { HardDiskUnknown = 0, HardDiskRotational = 1, HardDiskSolidState = 2, HardDiskMixed = 3 };

// Volume role values (kept for the role comparisons of volume lists).
constexpr uint64_t VolumeRoleNone = 0;
constexpr uint64_t VolumeRoleData = 64;
uint64_t VolumeRoleFromString(const std::string& role);

class DiskProperties {
public:
    // Never null: what cannot be learnt stays empty, NO or 0.
    static std::shared_ptr<DiskProperties> diskPropertiesWithPath(const std::string& path);
    // The same from a description the caller already has.
    static std::shared_ptr<DiskProperties> diskPropertiesWithDescription(const std::string& path,
                                                                         const VolumeDescription& volume);
    // The role value that marks a system volume (never found on Linux).
    static uint64_t systemRole() { return 0xFFFFFFFFu; }

    std::string formatTextDescriptionWithFirstSlice(bool isFirstSlice);
    bool supportsPurgeable() const;
    bool supportsPhysicalSize() const;
    bool supportsParallelScan() const;
    bool supportsOnlySerialScan() const;
    bool isFileSystemAPFS() const { return fileSystemName_ == "APFS"; }
    bool isFileSystemHFS() const { return fileSystemName_ == "HFS"; }
    std::string printLog() const;

    bool isInternal() const { return isInternal_; }
    void setInternal(bool value) { isInternal_ = value; }
    bool isReadOnly() const { return isReadOnly_; }
    void setReadOnly(bool value) { isReadOnly_ = value; }
    bool isUnderlyingReadOnly() const { return isUnderlyingReadOnly_; }
    void setUnderlyingReadOnly(bool value) { isUnderlyingReadOnly_ = value; }
    bool isNetwork() const { return isNetwork_; }
    void setNetwork(bool value) { isNetwork_ = value; }
    bool isNoBrowse() const { return isNoBrowse_; }
    void setNoBrowse(bool value) { isNoBrowse_ = value; }
    bool isScannableAsAdmin() const { return isScannableAsAdmin_; }
    void setScannableAsAdmin(bool value) { isScannableAsAdmin_ = value; }
    bool isEncrypted() const { return isEncrypted_; }
    void setEncrypted(bool value) { isEncrypted_ = value; }
    uint64_t diskType() const { return diskType_; }
    void setDiskType(uint64_t value) { diskType_ = value; }
    uint64_t hardDiskType() const { return hardDiskType_; }
    void setHardDiskType(uint64_t value) { hardDiskType_ = value; }
    const std::string& uniqueID() const { return uniqueID_; }
    void setUniqueID(std::string value) { uniqueID_ = std::move(value); }
    const std::string& groupID() const { return groupID_; }
    void setGroupID(std::string value) { groupID_ = std::move(value); }
    const std::string& partitionBsdName() const { return partitionBsdName_; }
    void setPartitionBsdName(std::string value) { partitionBsdName_ = std::move(value); }
    const std::vector<std::string>& parentDisksBsdNames() const { return parentDisksBsdNames_; }
    void setParentDisksBsdNames(std::vector<std::string> value) { parentDisksBsdNames_ = std::move(value); }
    uint64_t role() const { return role_; }
    void setRole(uint64_t value) { role_ = value; }
    const std::string& bootSnapshotName() const { return bootSnapshotName_; }
    void setBootSnapshotName(std::string value) { bootSnapshotName_ = std::move(value); }
    // A URL ("nfs://server/export"); empty when not a network volume.
    const std::string& networkAddress() const { return networkAddress_; }
    void setNetworkAddress(std::string value) { networkAddress_ = std::move(value); }
    const std::string& mountPath() const { return mountPath_; }
    void setMountPath(std::string value) { mountPath_ = std::move(value); }
    const std::string& fileSystemName() const { return fileSystemName_; }
    void setFileSystemName(std::string value) { fileSystemName_ = std::move(value); }
    const std::string& textDescription() const { return textDescription_; }

private:
    bool isInternal_ = false;
    bool isReadOnly_ = false;
    bool isUnderlyingReadOnly_ = false;
    bool isNetwork_ = false;
    bool isNoBrowse_ = false;
    bool isScannableAsAdmin_ = false;
    bool isEncrypted_ = false;
    uint64_t diskType_ = DiskTypeLocal;
    uint64_t hardDiskType_ = HardDiskUnknown;
    std::string uniqueID_;
    std::string groupID_;
    std::string partitionBsdName_;
    std::vector<std::string> parentDisksBsdNames_;
    uint64_t role_ = VolumeRoleNone;
    std::string bootSnapshotName_;
    std::string networkAddress_;
    std::string mountPath_;
    std::string fileSystemName_;
    std::string textDescription_;
};

// The localised description of a disk type ("Encrypted USB Flash Drive",
// "ext4 Volume" for a further volume of a disk).
std::string TextDescriptionForDiskType(uint64_t diskType, bool isFirstSlice, bool isEncrypted, bool isReadOnly,
                                       bool isNetwork, const std::string& fileSystemName);
// A "DiskTypes" text with its numbered placeholders filled: 1 with
// "Encrypted", 2 with "Read-only" when they apply (else nothing), "%@" with
// the argument; outer blanks trimmed and double blanks made single.
std::string DiskTypeTextWithAttributes(const std::string& format, bool isEncrypted, bool isReadOnly,
                                       const std::string& argument = {});

} // namespace qv
