/*
 * Chooses the report page's texts and button actions from flags the caller passes in. Each message
 * method maps its flags to text keys, looks them up through one helper and joins several texts as
 * paragraphs; limits and creator names are filled into templates. The methods share no state and
 * can be called in any order, but a sidebar message and its button action agree only when given
 * the same flags.
 */
#include "sources/InfoMessageLogic.h"

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/items/SizeFormatter.h"
#include "engine/streams/ItemSerialization.h"
#include "platform/core/LocalizedText.h"
#include "sources/SourceTexts.h"

#include <strings.h>

namespace qv {

namespace {

std::string text(const char* key) { return localizedString("ReportPageView", key); }

std::string paragraphs(const std::string& first, const std::string& second) { return first + "\n\n" + second; }

// Both access bits must be set; higher bits are ignored.
bool hasBoth(uint8_t status) { return (status & 3) == 3; }

} // namespace

std::string InfoMessageLogic::hiddenSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                        uint8_t fdaStatus, bool canElevateAccess, bool)
{
    // Missing access is reported before anything else, since the later texts assume it. Status 2,
    // access now but not at launch, still gets this text, and the button action for it is a
    // relaunch.
    if (!hasBoth(fdaStatus))
        return text("Report_Hidden_FullDiskAccess");
    if (!canElevateAccess)
        return text("Report_Hidden_StillHidden");
    // Other users are mentioned only on the startup volume; many users on another volume get the
    // same text as a single user.
    const bool startupAndUsers = onStartupVolume && manyUsers;
    const char* first = mobileBackups ? (startupAndUsers ? "Report_Hidden_MobileBackupsOtherUsers"
                                                         : "Report_Hidden_MobileBackups")
                                      : (startupAndUsers ? "Report_Hidden_OtherUsers" : "Report_Hidden_Generic");
    return paragraphs(text(first), text("Report_Hidden_RescanAsAdmin"));
}

uint64_t InfoMessageLogic::hiddenSpaceSidebarButtonAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud)
{
    // The cloud test comes first because neither disk access nor elevation matters to an account:
    // it gets a rescan whatever the status.
    if (isCloud)
        return kSpecialActionRescan;
    // Access now is tested before access at launch, so status 0 and 1 both open the settings, 2
    // asks for a relaunch, and 3 goes on to the elevation choice below.
    if (!(fdaStatus & 2))
        return kSpecialActionOpenFullDiskAccess;
    if (!(fdaStatus & 1))
        return kSpecialActionRelaunch;
    return canElevateAccess ? kSpecialActionRescanAsAdminHidden : kSpecialActionMoreAboutHidden;
}

std::string InfoMessageLogic::hiddenSpaceCollectorMessage() { return text("Report_Collector_Message_ExpandHiddenSpace"); }

std::string InfoMessageLogic::unknownSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                         uint8_t fdaStatus, bool canElevateAccess)
{
    // Unknown space shares the hidden space texts, so a change there shows in both. The last
    // argument is ignored by the callee.
    return hiddenSpaceSidebarMessage(onStartupVolume, mobileBackups, manyUsers, fdaStatus, canElevateAccess, false);
}

std::string InfoMessageLogic::unknownSpaceCollectorMessage(bool canElevateAccess)
{
    return text(canElevateAccess ? "Report_Collector_Message_HiddenSpace" : "Report_Collector_Message_StillHiddenSpace");
}

std::string InfoMessageLogic::purgeableSpaceSidebarMessage(bool, bool mobileBackups, bool, bool)
{
    // Three paragraphs, of which only the first depends on the backups flag. The middle one is
    // added in both cases, although its key mentions backups.
    return paragraphs(paragraphs(text(mobileBackups ? "Report_Purgeable_MobileBackupsAndCaches"
                                                    : "Report_Purgeable_Caches"),
                                 text("Report_Purgeable_MobileBackupsAndCaches_More")),
                      text("Report_Purgeable_Purge"));
}

std::string InfoMessageLogic::purgeableSpaceCollectorMessage() { return text("Report_Collector_Message_PurgeableSpace"); }

// A volume's reserved space here is what its file system keeps for the
// administrator (statvfs: free blocks that ordinary users cannot take), never
// space of sibling volumes: the texts say so whatever else is on the disk.
std::string InfoMessageLogic::reservedSpaceSidebarMessage(bool, bool isCloud)
{
    return text(isCloud ? "Report_Reserved_OtherUsers" : "Report_Reserved_FileSystem");
}

std::string InfoMessageLogic::reservedSpaceCollectorMessage(bool, bool isCloud)
{
    return text(isCloud ? "Report_Collector_Message_OtherUsers" : "Report_Collector_Message_FileSystemReserved");
}

std::string InfoMessageLogic::freeSpaceCollectorMessage() { return text("Report_Collector_Message_FreeSpace"); }

std::string InfoMessageLogic::availableSpaceCollectorMessage()
{
    return text("Report_Collector_Message_AvailableSpace");
}

std::string InfoMessageLogic::snapshotsGroupSidebarMessage(bool, bool anySnapshots, bool)
{
    // Only the presence of snapshots changes the text; the other two flags are ignored.
    return paragraphs(text("Report_Snapshots_General"),
                      text(anySnapshots ? "Report_Snapshots_Delete" : "Report_Snapshots_Empty"));
}

std::string InfoMessageLogic::snapshotThirdPartyCollectorMessage(const std::string& creatorName)
{
    // The known cloning tool is matched first and has a text of its own, without the creator's
    // name. Any other creator, an empty one included, goes into a template.
    if (strcasecmp(creatorName.c_str(), kKnownCloningToolID) == 0)
        return text("Report_Collector_Message_SnapshotCCC");
    const char* key = strcasecmp(creatorName.c_str(), "com.apple.os") == 0
                          ? "Report_Collector_Message_System"
                          : "Report_Collector_Message_SnapshotThirdParty";
    // The creator's name is inserted after the template is split: a "%@" in it stays text.
    return FormatWithArgument(text(key), creatorName);
}

std::string InfoMessageLogic::emptySidebarMessage(bool restricted, bool isVolume, bool canElevateAccess)
{
    // Elevation counts only for a restricted item, the same condition under which
    // emptySidebarButtonAction offers a rescan, so the text and the button go together.
    if (!restricted)
        return text(isVolume ? "Report_Empty_Volume" : "Report_Empty_Folder");
    const std::string first = text(isVolume ? "Report_Restricted_Volume" : "Report_Restricted_Folder");
    return canElevateAccess ? paragraphs(first, text("Report_Restricted_RescanAsAdmin")) : first;
}

std::string InfoMessageLogic::unreadableByAdminScanSidebarMessage(bool isVolume)
{
    // Begins like the restricted text above but never suggests a rescan as administrator, since
    // that scan has already failed to read the item.
    return paragraphs(text(isVolume ? "Report_Restricted_Volume" : "Report_Restricted_Folder"),
                      text("Report_Restricted_UnreadableByAdminScan"));
}

std::string InfoMessageLogic::unreadBelowSidebarMessage() { return text("Report_Restricted_UnreadBelow"); }

std::string InfoMessageLogic::tooLargeForAdminScanSidebarMessage(UnreadReason reason)
{
    // Any reason other than too deep falls through to the item count text. Both figures come from
    // the limit constants themselves, so the message follows when a limit is changed.
    if (reason == UnreadReason::TooDeepForAdminScan)
        return FormatWithArgument(text("Report_Restricted_TooDeepForAdminScan"),
                                  SizeFormatter::groupedCount(kMaxNestingDepth));
    return FormatWithArgument(text("Report_Restricted_TooLargeForAdminScan"),
                              SizeFormatter::groupedCount(kAdminMaxScannedItems));
}

} // namespace qv
