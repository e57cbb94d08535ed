/*
 * Turns the description of a mounted volume into a disk type, a medium kind and flags, and answers
 * from these which scans and sizes the volume supports. The file system picks a first type, then
 * the bus, the optical flag and a Time Machine match may replace it, so the order of these steps
 * matters. The text functions take the finished type, choose a localised format for it and fill in
 * the attributes and the file system name.
 */
#include "sources/DiskProperties.h"

#include "platform/core/Assert.h"
#include "platform/core/Locale.h"
#include "platform/core/LocalizedText.h"
#include "platform/disks/VolumeDescription.h"
#include "sources/TimeMachineProperties.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <strings.h>

namespace qv {
namespace {

std::string upper(std::string text)
{
    // Only ASCII letters change, whatever the locale, so comparisons with fixed upper-case words
    // stay stable.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// File systems with owners and permissions of their own: what the
// administrator mode can scan past.
bool isPosixFileSystem(const std::string& fsType)
{
    // Compared exactly and in lower case, so the argument must be the raw fsType, not the
    // upper-cased display name.
    static constexpr std::array<std::string_view, 13> types = {"ext2", "ext3", "ext4", "xfs", "btrfs", "zfs",
                                                               "f2fs", "jfs", "reiserfs", "bcachefs", "nilfs2",
                                                               "ufs", "hfsplus"};
    return std::find(types.begin(), types.end(), fsType) != types.end();
}

// The whole disks of "/" (asked only for NTFS volumes, so rarely).
std::vector<std::string> startupParentDisks()
{
    return describeVolumeAtMountPoint("/").device.parentDisks;
}

const char* diskTypeKey(uint64_t type, bool isNetwork)
{
    // Indexed by DiskType value, so the order must follow the enum and a new type needs its key
    // here. Slot 0 is null because type 0 returns before the lookup; callers must keep the type at
    // or below DiskTypeNFS (23).
    static constexpr std::array<const char*, 24> keys = {
        nullptr, "DiskType_Startup", "DiskType_USBDrive", "DiskType_USBFlash", "DiskType_FAT", "DiskType_NTFS",
        "DiskType_FireWire", "DiskType_Thunderbolt", "DiskType_DiskImage", "DiskType_AudioCD", "DiskType_CD",
        "DiskType_DVD", "DiskType_BD", "DiskType_BootCamp", "DiskType_SDCard", "DiskType_CFCard",
        "DiskType_TimeMachine", "DiskType_Fuse", "DiskType_AppleShare", "DiskType_SambaShare",
        "DiskType_WindowsShare", "DiskType_WebDAV", "DiskType_NovellNetware", "DiskType_NFS"};
    if (type == 0)
        return isNetwork ? "DiskType_Network" : "DiskType_Local";
    return keys[type];
}

void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever. The searched text must not be empty, as that matches at every
    // position.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

std::string tidyBlanks(std::string text)
{
    // One pass is not enough, because the search resumes behind each inserted blank: three blanks
    // become two, and the second pass makes them one.
    while (text.find("  ") != std::string::npos)
        replaceAll(text, "  ", " ");
    const auto first = text.find_first_not_of(' ');
    // Text that is empty or all blanks ends here; substr would throw on npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

uint64_t VolumeRoleFromString(const std::string& role)
{
    // Values from Data upwards are multiples of 64, not single bits: Update (192) equals Data (64)
    // plus BaseBand (128). Roles must therefore be compared with ==, not with a mask. Boot
    // Snapshot has the value that systemRole() returns.
    static constexpr std::pair<const char*, uint64_t> roles[] = {
        {"Boot Snapshot", 0xFFFFFFFFu}, {"System", 1}, {"User", 2},       {"Recovery", 4}, {"VM", 8},
        {"Preboot", 16},               {"Installer", 32}, {"Data", 64}, {"BaseBand", 128}, {"Update", 192},
        {"xART", 256},                 {"Hardware", 320}, {"Backup", 384}};
    // Case is ignored, but the whole name must match; an unknown name gives VolumeRoleNone.
    for (const auto& [name, value] : roles)
        if (strcasecmp(name, role.c_str()) == 0)
            return value;
    return VolumeRoleNone;
}

std::shared_ptr<DiskProperties> DiskProperties::diskPropertiesWithPath(const std::string& path)
{
    return diskPropertiesWithDescription(path, describeVolumeAtMountPoint(path));
}

std::shared_ptr<DiskProperties> DiskProperties::diskPropertiesWithDescription(const std::string& path,
                                                                             const VolumeDescription& volume)
{
    auto properties = std::make_shared<DiskProperties>();
    DiskProperties& p = *properties;
    const BlockDeviceInfo& device = volume.device;
    if (volume.found) {
        p.uniqueID_ = device.fsUUID;
        p.mountPath_ = volume.mount.mountPoint;
        p.isInternal_ = volume.isInternal;
        p.isReadOnly_ = p.isUnderlyingReadOnly_ = volume.isReadOnly;
        p.isNoBrowse_ = !volume.isBrowsable;
    } else {
        // Not a mount point (any more): nothing to offer as a volume.
        p.isNoBrowse_ = path != "/";
    }
    const std::string fsType = volume.fsType;
    std::string fileSystemName = upper(fsType);
    uint64_t type = DiskTypeLocal;

    // The root is settled by its path alone: no file system, bus or Time Machine test runs for it,
    // and isNetwork_ stays false.
    if (path == "/") {
        p.isScannableAsAdmin_ = true;
        type = DiskTypeStartup;
    } else if (volume.found) {
        p.isNetwork_ = volume.isNetwork;
        if (p.isNetwork_)
            p.networkAddress_ = volume.networkAddress;
        const std::string model = upper(device.model);
        bool skipBus = false;

        if (isPosixFileSystem(fsType)) {
            p.isScannableAsAdmin_ = true;
        } else if (startsWith(fsType, "nfs")) {
            type = DiskTypeNFS;
        } else if (fsType == "vfat" || fsType == "msdos" || fsType == "fat" || fsType == "exfat") {
            fileSystemName = fsType == "exfat" ? "exFAT" : "FAT";
            // Card readers are told by their model and before the bus is looked at: a model with
            // both READ and SD in it, such as "SD Reader", gives an SD card even on USB.
            if (contains(model, "READ") && contains(model, "SD"))
                type = DiskTypeSDCard;
            else if (contains(model, "READ") && contains(model, "CF"))
                type = DiskTypeCFCard;
            else if (device.bus.empty()) {
                type = DiskTypeFAT;
                skipBus = true;
            } else if (device.bus == "usb")
                type = device.removable ? DiskTypeUSBFlash : DiskTypeUSBDrive;
            else if (device.bus == "mmc")
                type = DiskTypeSDCard; // the card slot of the machine itself
            else
                type = DiskTypeFAT;
        } else if (fsType == "ntfs" || fsType == "ntfs3" || fsType == "ntfs-3g") {
            fileSystemName = "NTFS";
            const auto startup = startupParentDisks();
            // Boot Camp needs this volume and "/" to lie on the same single disk. If either has no
            // parent disk or several, the volume counts as plain NTFS.
            const bool onStartupDisk = device.parentDisks.size() == 1 && startup.size() == 1
                                       && device.parentDisks.front() == startup.front();
            type = onStartupDisk && upper(device.fsLabel) == "BOOTCAMP" ? DiskTypeBootCamp : DiskTypeNTFS;
        } else if (fsType == "iso9660") {
            type = DiskTypeCD;
        } else if (fsType == "udf") {
            type = DiskTypeDVD;
        } else if (fsType == "cifs" || fsType == "smb3" || fsType == "smb2") {
            type = DiskTypeWindowsShare;
        } else if (fsType == "smbfs") {
            type = DiskTypeSambaShare;
        } else if (fsType == "davfs" || fsType == "fuse.davfs2") {
            type = DiskTypeWebDAV;
        } else if (fsType == "ncpfs") {
            type = DiskTypeNovellNetware;
        } else if (fsType == "afpfs" || fsType == "fuse.afpfs") {
            type = DiskTypeAppleShare;
        } else if (startsWith(fsType, "fuse")) {
            // Tested last, because the prefix would also match fuse.davfs2 and fuse.afpfs, which
            // have types of their own.
            type = DiskTypeFuse;
        }

        if (!skipBus && !device.bus.empty()) {
            // A loop or FireWire bus replaces whatever the file system gave: an ISO image mounted
            // through a loop device becomes a disk image, not a CD. USB only fills in for
            // DiskTypeLocal, so NTFS on USB stays NTFS while ext4 there becomes a USB drive.
            if (device.bus == "loop")
                type = DiskTypeDiskImage;
            else if (device.bus == "ieee1394")
                type = DiskTypeFireWire;
            else if (device.bus == "usb" && type == DiskTypeLocal)
                type = DiskTypeUSBDrive;
        }
        // An optical medium that is still unclassified counts as a DVD, which puts it in the range
        // that supportsOnlySerialScan tests.
        if (device.isOptical && type == DiskTypeLocal)
            type = DiskTypeDVD;

        // Runs last so that a backup volume is marked as such whatever its file system or bus. It
        // needs uniqueID_ from above and applies only while automatic backup is on.
        if (auto timeMachine = TimeMachineProperties::currentProperties();
            timeMachine && timeMachine->autoBackup() && timeMachine->isTimeMachineVolumeWithID(p.uniqueID_))
            type = DiskTypeTimeMachine;
    }

    p.fileSystemName_ = fileSystemName;
    p.partitionBsdName_ = device.name;
    p.parentDisksBsdNames_ = device.parentDisks;
    p.isEncrypted_ = device.isEncrypted;
    // The cast relies on device.kind using the numbers of HardDiskType, since supportsParallelScan
    // switches on the result.
    p.hardDiskType_ = uint64_t(device.kind);
    // The kernel cannot tell whether a USB or card-slot medium spins: its
    // rotational flag there is a default, not a finding. Such removable media
    // are flash in practice, and the disk type decides.
    if (device.removable && (device.bus == "usb" || device.bus == "mmc"))
        p.hardDiskType_ = HardDiskUnknown;
    p.diskType_ = type;
    return properties;
}

std::string DiskProperties::formatTextDescriptionWithFirstSlice(bool isFirstSlice)
{
    // Stored as well as returned: textDescription() keeps the earlier wording after a setter
    // changes a property, until this runs again.
    textDescription_ = TextDescriptionForDiskType(diskType_, isFirstSlice, isEncrypted_, isReadOnly_, isNetwork_,
                                                  fileSystemName_);
    return textDescription_;
}

bool DiskProperties::supportsPurgeable() const
{
    if (isNetwork_)
        return false;
    // A hidden volume is refused unless it is an APFS volume with exactly the Data role.
    if (isNoBrowse_ && !(isFileSystemAPFS() && role_ == VolumeRoleData))
        return false;
    switch (diskType_) {
    case DiskTypeDiskImage:
    case DiskTypeAudioCD:
    case DiskTypeCD:
    case DiskTypeDVD:
    case DiskTypeBD:
    case DiskTypeFuse: return false;
    default: break;
    }
    // These spellings must match the ones set during classification, including the lower-case
    // "ex".
    return fileSystemName_ != "FAT" && fileSystemName_ != "exFAT";
}

// Only the exact name "FAT" is refused, so exFAT passes here although supportsPurgeable refuses
// it.
bool DiskProperties::supportsPhysicalSize() const { return !isNetwork_ && fileSystemName_ != "FAT"; }

bool DiskProperties::supportsParallelScan() const
{
    switch (hardDiskType_) {
    case HardDiskUnknown:
        // With the medium unknown, the disk type decides: exFAT on a removable USB stick is
        // DiskTypeUSBFlash and may be scanned in parallel, while ext4 on the same stick is
        // DiskTypeUSBDrive and may not.
        return isNetwork_ || diskType_ == DiskTypeUSBFlash || diskType_ == DiskTypeSDCard
               || diskType_ == DiskTypeCFCard;
    case HardDiskRotational:
    // Parallel reads make a spinning disk seek back and forth; a mixed disk is treated the same
    // way.
    case HardDiskMixed: return false;
    case HardDiskSolidState: return true;
    default:
        QV_ASSERT(false, "Invalid case for volume source physical type %lu", (unsigned long)hardDiskType_);
        return false;
    }
}

bool DiskProperties::supportsOnlySerialScan() const
{
    // Relies on the four disc types being adjacent in the enum, 9 to 12; a type inserted between
    // them would become serial-only too.
    return diskType_ >= DiskTypeAudioCD && diskType_ <= DiskTypeBD;
}

std::string DiskProperties::printLog() const
{
    std::string parents = "(";
    for (size_t i = 0; i < parentDisksBsdNames_.size(); ++i)
        parents += (i ? ", " : "") + parentDisksBsdNames_[i];
    parents += ")";
    char buffer[4096];
    // Output beyond 4095 characters is cut off, which long paths or many parent disks could reach.
    std::snprintf(buffer, sizeof buffer,
                  "Disk properties:\ndisk type: %lu\nhard disk type: %lu\nuniqueID: %s\nPartition BSD name: %s\n"
                  "Parent disk BSD names: %s\nNetwork address: %s\nMount path: %s\nFile system name: %s\n"
                  "Is internal: %d\nIs readonly: %d\nIs network:%d\nIs no browse: %d\nIs scannable as admin: %d\n"
                  "Is encrypted: %d\nrole: %c",
                  (unsigned long)diskType_, (unsigned long)hardDiskType_, uniqueID_.c_str(),
                  partitionBsdName_.c_str(), parents.c_str(), networkAddress_.c_str(), mountPath_.c_str(),
                  fileSystemName_.c_str(), isInternal_, isReadOnly_, isNetwork_, isNoBrowse_, isScannableAsAdmin_,
                  isEncrypted_, char(role_ & 0xFF));
    return buffer;
}

std::string TextDescriptionForDiskType(uint64_t diskType, bool isFirstSlice, bool isEncrypted, bool isReadOnly,
                                       bool isNetwork, const std::string& fileSystemName)
{
    QV_ASSERT(diskType <= DiskTypeNFS, "Invalid case for disk type %lu in TextDescriptionForDiskType",
              (unsigned long)diskType);
    // Still needed if execution goes on after the assertion, because the key table ends at
    // DiskTypeNFS.
    if (diskType > DiskTypeNFS)
        return {};
    std::string text = localizedString("DiskTypes", diskTypeKey(diskType, isNetwork));
    std::string argument;
    // The first slice is described by its disk, further ones by their file system: a second EXT4
    // slice on a USB drive gets the volume text with EXT4 as its argument. Without a file system
    // name the disk wording stays.
    if (!isFirstSlice && !fileSystemName.empty()) {
        switch (diskType) {
        case DiskTypeUSBDrive:
        case DiskTypeUSBFlash:
        case DiskTypeFAT:
        case DiskTypeNTFS:
        case DiskTypeFireWire:
        case DiskTypeThunderbolt:
        case DiskTypeSDCard:
        case DiskTypeCFCard:
        case DiskTypeNFS:
            text = localizedString("DiskTypes", "DiskType_Volume");
            argument = fileSystemName;
            break;
        case DiskTypeLocal:
            // A network volume of no special kind keeps the network wording that diskTypeKey
            // chose.
            if (!isNetwork) {
                text = localizedString("DiskTypes", "DiskType_Volume");
                argument = fileSystemName;
            }
            break;
        default: break;
        }
    }
    return DiskTypeTextWithAttributes(text, isEncrypted, isReadOnly, argument);
}

std::string DiskTypeTextWithAttributes(const std::string& format, bool isEncrypted, bool isReadOnly,
                                       const std::string& argument)
{
    // An empty key stands for no attribute: its placeholder goes.
    const auto diskTypeText = [](const std::string& key) {
        return key.empty() ? std::string() : localizedString("DiskTypes", key);
    };
    std::string text =
        stringWithFormatReplacingPlaceholder(format, 1, isEncrypted ? "DiskType_Encrypted" : "", diskTypeText);
    text = stringWithFormatReplacingPlaceholder(text, 2, isReadOnly ? "DiskType_ReadOnly" : "", diskTypeText);
    // An attribute that does not apply can leave the blanks around its placeholder behind, so
    // tidying comes after all insertions.
    return tidyBlanks(insertIntoFormat(text, argument));
}

} // namespace qv
