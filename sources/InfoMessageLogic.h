#pragma once
// Which explanatory text the report page's summary shows for a special item
// (hidden, unknown, purgeable, reserved, free and available space, snapshots)
// or for an empty or unreadable folder, which text the collector shows when
// such an item is dropped on it, and which action the summary's button and
// the item's context menu offer. Stateless; texts come from the
// "ReportPageView" table. An empty text means no message.

#include <cstdint>
#include <string>

namespace qv {

// The actions a special-item button or menu entry can take.
enum SpecialItemButtonAction : uint64_t {
    SpecialItemButtonActionNone = 0,
    SpecialItemButtonActionRescanAsAdminHidden = 1,
    SpecialItemButtonActionRescanAsAdminRestricted = 2,
    SpecialItemButtonActionRescan = 3,
    SpecialItemButtonActionHowToRevealHidden = 4,
    SpecialItemButtonActionHowToRevealRestricted = 5,
    SpecialItemButtonActionHowToPurge = 6,
    SpecialItemButtonActionMoreInfoHidden = 7,
    SpecialItemButtonActionMoreInfoRestricted = 8,
    SpecialItemButtonActionMoreInfoPurgeable = 9,
    SpecialItemButtonActionMoreInfoReserved = 10,
    SpecialItemButtonActionMoreInfoSnapshots = 11,
    SpecialItemButtonActionOpenFDA = 12,
    SpecialItemButtonActionRelaunch = 13,
};

// Full Disk Access status bits: 1 = granted at launch, 2 = granted now. On
// Linux the status is always 3.
inline constexpr uint8_t kFDAGrantedAtLaunch = 1;
inline constexpr uint8_t kFDAGrantedNow = 2;

class InfoMessageLogic {
public:
    // ---- Hidden and unknown space
    static std::string hiddenSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                 uint8_t fdaStatus, bool canElevateAccess, bool canExpand);
    static uint64_t hiddenSpaceSidebarButtonAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud);
    static uint64_t hiddenSpaceMenuAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud);
    static uint64_t unknownSpaceMenuAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud);
    static std::string hiddenSpaceCollectorMessage();
    static std::string unknownSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                  uint8_t fdaStatus, bool canElevateAccess);
    static std::string unknownSpaceCollectorMessage(bool canElevateAccess);

    // ---- Purgeable space
    static std::string purgeableSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool canElevateAccess,
                                                    bool canExpand);
    static uint64_t purgeableSpaceSidebarButtonAction() { return SpecialItemButtonActionNone; }
    static uint64_t purgeableSpaceMenuAction() { return SpecialItemButtonActionMoreInfoPurgeable; }
    static std::string purgeableSpaceCollectorMessage();

    // ---- Reserved space (other volumes of the container; other users of a cloud account)
    static std::string reservedSpaceSidebarMessage(bool manyVolumes, bool isCloud);
    static uint64_t reservedSpaceMenuAction(bool isCloud);
    static std::string reservedSpaceCollectorMessage(bool manyVolumes, bool isCloud);

    // ---- Free and available space
    static std::string freeSpaceSidebarMessage() { return {}; }
    static uint64_t freeSpaceMenuAction() { return SpecialItemButtonActionNone; }
    static std::string freeSpaceCollectorMessage();
    static uint64_t availableSpaceMenuAction() { return SpecialItemButtonActionMoreInfoPurgeable; }
    static std::string availableSpaceCollectorMessage();

    // ---- Snapshots
    static std::string snapshotsGroupSidebarMessage(bool canExpand, bool anySnapshots, bool afterScript);
    static uint64_t snapshotsGroupSidebarButtonAction(bool, bool) { return SpecialItemButtonActionMoreInfoSnapshots; }
    static uint64_t snapshotsGroupSidebarSecondaryButtonAction() { return SpecialItemButtonActionNone; }
    static uint64_t snapshotsGroupMenuAction() { return SpecialItemButtonActionMoreInfoSnapshots; }
    static uint64_t snapshotMenuAction() { return SpecialItemButtonActionMoreInfoSnapshots; }
    // The creator's name goes in as text, never as a format. No snapshot
    // tool of another vendor is singled out on Linux.
    static std::string snapshotThirdPartyCollectorMessage(const std::string& creatorName);

    // ---- Empty or unreadable folder
    static std::string emptySidebarMessage(bool restricted, bool isVolume, bool canElevateAccess);
    static uint64_t emptySidebarButtonAction(bool restricted, bool canElevateAccess);
    static uint64_t emptyMenuAction(bool restricted, bool canElevateAccess);
};

} // namespace qv
