#pragma once
// What the report page says about special items (hidden, unknown, purgeable,
// reserved, free and available space, snapshots) and about an empty or
// unreadable folder: the sidebar's explanation, the collector's message when
// such an item is dropped on it, and the action its button and context menu
// offer. No state; texts from table "ReportPageView".
//
// Full Disk Access status: bit 2 = access now, bit 1 = access at launch. On
// Linux there is no such permission and the application passes 3 (granted
// both times), so the actions 12 and 13 never arise there.

#include "engine/items/DirectoryItem.h"

#include <cstdint>
#include <string>

namespace qv {

enum SpecialItemButtonAction : uint64_t {
    kSpecialActionNone = 0,
    kSpecialActionRescanAsAdminHidden = 1,
    kSpecialActionRescanAsAdminRestricted = 2,
    kSpecialActionRescan = 3,
    kSpecialActionHowToRevealHidden = 4,
    kSpecialActionHowToRevealRestricted = 5,
    kSpecialActionHowToPurge = 6,
    kSpecialActionMoreAboutHidden = 7,
    kSpecialActionMoreAboutRestricted = 8,
    kSpecialActionMoreAboutPurgeable = 9,
    kSpecialActionMoreAboutReserved = 10,
    kSpecialActionMoreAboutSnapshots = 11,
    kSpecialActionOpenFullDiskAccess = 12,
    kSpecialActionRelaunch = 13,
};

constexpr uint8_t kFullDiskAccessGranted = 3;

class InfoMessageLogic {
public:
    // Hidden and unknown space.
    static std::string hiddenSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                 uint8_t fdaStatus, bool canElevateAccess, bool canExpand);
    static uint64_t hiddenSpaceSidebarButtonAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud);
    static uint64_t hiddenSpaceMenuAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud)
    {
        return hiddenSpaceSidebarButtonAction(fdaStatus, canElevateAccess, isCloud);
    }
    static uint64_t unknownSpaceMenuAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud)
    {
        return hiddenSpaceSidebarButtonAction(fdaStatus, canElevateAccess, isCloud);
    }
    static std::string hiddenSpaceCollectorMessage();
    static std::string unknownSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                  uint8_t fdaStatus, bool canElevateAccess);
    static std::string unknownSpaceCollectorMessage(bool canElevateAccess);

    // Purgeable space.
    static std::string purgeableSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool canElevateAccess,
                                                    bool canExpand);
    static uint64_t purgeableSpaceSidebarButtonAction() { return kSpecialActionNone; }
    static uint64_t purgeableSpaceMenuAction() { return kSpecialActionMoreAboutPurgeable; }
    static std::string purgeableSpaceCollectorMessage();

    // Reserved space: what the file system keeps for the administrator, or the
    // space of other users of a cloud account. `manyVolumes` (siblings on the
    // disk) changes nothing: no file system here reserves space for another.
    static std::string reservedSpaceSidebarMessage(bool manyVolumes, bool isCloud);
    static uint64_t reservedSpaceMenuAction(bool isCloud)
    {
        return isCloud ? kSpecialActionNone : kSpecialActionMoreAboutReserved;
    }
    static std::string reservedSpaceCollectorMessage(bool manyVolumes, bool isCloud);

    // Free and available space.
    static std::string freeSpaceSidebarMessage() { return {}; }
    static uint64_t freeSpaceMenuAction() { return kSpecialActionNone; }
    static std::string freeSpaceCollectorMessage();
    static uint64_t availableSpaceMenuAction() { return kSpecialActionMoreAboutPurgeable; }
    static std::string availableSpaceCollectorMessage();

    // Snapshots.
    static std::string snapshotsGroupSidebarMessage(bool canExpand, bool anySnapshots, bool afterScript);
    static uint64_t snapshotsGroupSidebarButtonAction(bool, bool) { return kSpecialActionMoreAboutSnapshots; }
    static uint64_t snapshotsGroupSidebarSecondaryButtonAction() { return kSpecialActionNone; }
    static uint64_t snapshotsGroupMenuAction() { return kSpecialActionMoreAboutSnapshots; }
    static uint64_t snapshotMenuAction() { return kSpecialActionMoreAboutSnapshots; }
    // The creator of a local snapshot, compared without case.
    static std::string snapshotThirdPartyCollectorMessage(const std::string& creatorName);

    // An empty or unreadable folder.
    static std::string emptySidebarMessage(bool restricted, bool isVolume, bool canElevateAccess);
    // A restricted folder the administrator's scan did not read because it
    // passed `reason`'s bound, more entries than one such scan reads or
    // folders nested deeper than it sends (DirectoryItem::isTooLargeForAdminScan):
    // no rescan as administrator would read it either, so none is offered.
    static std::string tooLargeForAdminScanSidebarMessage(UnreadReason reason);
    // A restricted folder the administrator's scan could not read either
    // (DirectoryItem::unreadReason): never called empty.
    static std::string unreadableByAdminScanSidebarMessage(bool isVolume);
    // Below the figure of a folder that holds a folder no scan read.
    static std::string unreadBelowSidebarMessage();
    static uint64_t emptySidebarButtonAction(bool restricted, bool canElevateAccess)
    {
        return restricted && canElevateAccess ? kSpecialActionRescanAsAdminRestricted : kSpecialActionNone;
    }
    static uint64_t emptyMenuAction(bool restricted, bool canElevateAccess)
    {
        return emptySidebarButtonAction(restricted, canElevateAccess);
    }

    // The reverse-DNS identifier of the one known disk-cloning tool whose
    // snapshots get their own text.
    static constexpr const char* kKnownCloningToolID = "org.clonezilla.clonezilla";
};

} // namespace qv
