#include "sources/InfoMessageLogic.h"

#include "platform/core/LocalizedText.h"

#include <algorithm>
#include <cctype>

namespace qv {
namespace {

std::string text(std::string_view key)
{
    return localizedString("ReportPageView", key);
}

std::string paragraphs(std::initializer_list<std::string> parts)
{
    std::string result;
    for (const std::string& part : parts) {
        if (!result.empty())
            result += "\n\n";
        result += part;
    }
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Puts the argument where the format's first placeholder stands; the
// argument itself is never read as a format.
std::string insertArgument(const std::string& format, const std::string& argument)
{
    for (std::string_view placeholder : {"%1$@", "%@"}) {
        const size_t at = format.find(placeholder);
        if (at != std::string::npos)
            return format.substr(0, at) + argument + format.substr(at + placeholder.size());
    }
    return format;
}

} // namespace

std::string InfoMessageLogic::hiddenSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                        uint8_t fdaStatus, bool canElevateAccess, bool /*canExpand*/)
{
    if ((fdaStatus & (kFDAGrantedAtLaunch | kFDAGrantedNow)) != (kFDAGrantedAtLaunch | kFDAGrantedNow))
        return text("Report_Hidden_FullDiskAccess");
    if (!canElevateAccess)
        return text("Report_Hidden_StillHidden");
    const bool others = onStartupVolume && manyUsers;
    const char* first = mobileBackups ? (others ? "Report_Hidden_MobileBackupsOtherUsers" : "Report_Hidden_MobileBackups")
                                      : (others ? "Report_Hidden_OtherUsers" : "Report_Hidden_Generic");
    return paragraphs({text(first), text("Report_Hidden_RescanAsAdmin")});
}

uint64_t InfoMessageLogic::hiddenSpaceSidebarButtonAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud)
{
    if (isCloud)
        return SpecialItemButtonActionRescan;
    if (!(fdaStatus & kFDAGrantedNow))
        return SpecialItemButtonActionOpenFDA;
    if (!(fdaStatus & kFDAGrantedAtLaunch))
        return SpecialItemButtonActionRelaunch;
    return canElevateAccess ? SpecialItemButtonActionRescanAsAdminHidden : SpecialItemButtonActionMoreInfoHidden;
}

uint64_t InfoMessageLogic::hiddenSpaceMenuAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud)
{
    return hiddenSpaceSidebarButtonAction(fdaStatus, canElevateAccess, isCloud);
}

uint64_t InfoMessageLogic::unknownSpaceMenuAction(uint8_t fdaStatus, bool canElevateAccess, bool isCloud)
{
    return hiddenSpaceSidebarButtonAction(fdaStatus, canElevateAccess, isCloud);
}

std::string InfoMessageLogic::hiddenSpaceCollectorMessage() { return text("Report_Collector_Message_ExpandHiddenSpace"); }

std::string InfoMessageLogic::unknownSpaceSidebarMessage(bool onStartupVolume, bool mobileBackups, bool manyUsers,
                                                         uint8_t fdaStatus, bool canElevateAccess)
{
    return hiddenSpaceSidebarMessage(onStartupVolume, mobileBackups, manyUsers, fdaStatus, canElevateAccess, false);
}

std::string InfoMessageLogic::unknownSpaceCollectorMessage(bool canElevateAccess)
{
    return text(canElevateAccess ? "Report_Collector_Message_HiddenSpace" : "Report_Collector_Message_StillHiddenSpace");
}

std::string InfoMessageLogic::purgeableSpaceSidebarMessage(bool, bool mobileBackups, bool, bool)
{
    return paragraphs({text(mobileBackups ? "Report_Purgeable_MobileBackupsAndCaches" : "Report_Purgeable_Caches"),
                       text("Report_Purgeable_MobileBackupsAndCaches_More"), text("Report_Purgeable_Purge")});
}

std::string InfoMessageLogic::purgeableSpaceCollectorMessage() { return text("Report_Collector_Message_PurgeableSpace"); }

std::string InfoMessageLogic::reservedSpaceSidebarMessage(bool manyVolumes, bool isCloud)
{
    if (isCloud)
        return text("Report_Reserved_OtherUsers");
    return text(manyVolumes ? "Report_Reserved_OtherVolumes_ManyVolumes" : "Report_Reserved_OtherVolumes_OneVolume");
}

uint64_t InfoMessageLogic::reservedSpaceMenuAction(bool isCloud)
{
    return isCloud ? SpecialItemButtonActionNone : SpecialItemButtonActionMoreInfoReserved;
}

std::string InfoMessageLogic::reservedSpaceCollectorMessage(bool manyVolumes, bool isCloud)
{
    if (isCloud)
        return text("Report_Collector_Message_OtherUsers");
    return text(manyVolumes ? "Report_Collector_Message_OtherVolumes_ManyVolumes"
                            : "Report_Collector_Message_OtherVolumes_OneVolume");
}

std::string InfoMessageLogic::freeSpaceCollectorMessage() { return text("Report_Collector_Message_FreeSpace"); }

std::string InfoMessageLogic::availableSpaceCollectorMessage() { return text("Report_Collector_Message_AvailableSpace"); }

std::string InfoMessageLogic::snapshotsGroupSidebarMessage(bool, bool anySnapshots, bool)
{
    return paragraphs({text("Report_Snapshots_General"),
                       text(anySnapshots ? "Report_Snapshots_Delete" : "Report_Snapshots_Empty")});
}

std::string InfoMessageLogic::snapshotThirdPartyCollectorMessage(const std::string& creatorName)
{
    const char* key = equalsIgnoringCase(creatorName, "com.apple.os") ? "Report_Collector_Message_System"
                                                                       : "Report_Collector_Message_SnapshotThirdParty";
    return insertArgument(text(key), creatorName);
}

std::string InfoMessageLogic::emptySidebarMessage(bool restricted, bool isVolume, bool canElevateAccess)
{
    if (!restricted)
        return text(isVolume ? "Report_Empty_Volume" : "Report_Empty_Folder");
    const std::string first = text(isVolume ? "Report_Restricted_Volume" : "Report_Restricted_Folder");
    return canElevateAccess ? paragraphs({first, text("Report_Restricted_RescanAsAdmin")}) : first;
}

uint64_t InfoMessageLogic::emptySidebarButtonAction(bool restricted, bool canElevateAccess)
{
    return restricted && canElevateAccess ? SpecialItemButtonActionRescanAsAdminRestricted
                                          : SpecialItemButtonActionNone;
}

uint64_t InfoMessageLogic::emptyMenuAction(bool restricted, bool canElevateAccess)
{
    return emptySidebarButtonAction(restricted, canElevateAccess);
}

} // namespace qv
