// The explanations and actions of special items: hidden space by access
// status and elevation, cloud accounts, snapshots' creators, empty folders.

#include <gtest/gtest.h>

#include "sources/InfoMessageLogic.h"

namespace qv {
namespace {

// Runs one table through both the sidebar button and the menu, which must offer the same action
// for the same inputs.
TEST(InfoMessageLogic, HiddenSpaceActions)
{
    struct Case {
        uint8_t status;
        bool canElevate, isCloud;
        uint64_t action;
    };
    // The cloud flag wins over the rest: status 3 with elevation possible gives a rescan when it
    // is set, but a rescan as administrator when it is not. Elevation decides between the last two
    // rows, which share status 3.
    const Case cases[] = {
        {3, true, true, kSpecialActionRescan},         {0, false, true, kSpecialActionRescan},
        {1, true, false, kSpecialActionOpenFullDiskAccess}, {2, true, false, kSpecialActionRelaunch},
        {3, true, false, kSpecialActionRescanAsAdminHidden}, {3, false, false, kSpecialActionMoreAboutHidden},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarButtonAction(c.status, c.canElevate, c.isCloud), c.action);
        EXPECT_EQ(InfoMessageLogic::unknownSpaceMenuAction(c.status, c.canElevate, c.isCloud), c.action);
    }
}

TEST(InfoMessageLogic, HiddenSpaceMessages)
{
    // Without a text table the keys come back, joined as paragraphs.
    EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarMessage(true, false, false, 2, true, true),
              "Report_Hidden_FullDiskAccess");
    // With 3 in place of 2 and the fifth argument false, a single paragraph comes back and no
    // rescan as administrator is suggested.
    EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarMessage(true, false, false, 3, false, true),
              "Report_Hidden_StillHidden");
    EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarMessage(true, true, true, 3, true, true),
              "Report_Hidden_MobileBackupsOtherUsers\n\nReport_Hidden_RescanAsAdmin");
    // The last four arguments match the case above, so the second paragraph stays and only the
    // first changes.
    EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarMessage(false, false, true, 3, true, true),
              "Report_Hidden_Generic\n\nReport_Hidden_RescanAsAdmin");
}

TEST(InfoMessageLogic, ReservedSpaceIsTheFileSystemsOwnOnEveryVolume)
{
    // Both values of the flag must give the same keys; the second argument alone switches the
    // sidebar text to other users.
    for (const bool manyVolumes : {false, true}) {
        EXPECT_EQ(InfoMessageLogic::reservedSpaceSidebarMessage(manyVolumes, false), "Report_Reserved_FileSystem");
        EXPECT_EQ(InfoMessageLogic::reservedSpaceCollectorMessage(manyVolumes, false),
                  "Report_Collector_Message_FileSystemReserved");
        EXPECT_EQ(InfoMessageLogic::reservedSpaceSidebarMessage(manyVolumes, true), "Report_Reserved_OtherUsers");
    }
}

TEST(InfoMessageLogic, SnapshotCreatorsAndEmptyFolders)
{
    // An identifier in mixed case must still find its own message.
    EXPECT_EQ(InfoMessageLogic::snapshotThirdPartyCollectorMessage("ORG.CloneZilla.CLONEZILLA"),
              "Report_Collector_Message_SnapshotCCC");
    EXPECT_EQ(InfoMessageLogic::snapshotThirdPartyCollectorMessage("com.apple.OS"), "Report_Collector_Message_System");
    EXPECT_EQ(InfoMessageLogic::emptySidebarMessage(true, false, true),
              "Report_Restricted_Folder\n\nReport_Restricted_RescanAsAdmin");
    // The action goes with the rescan paragraph expected above; with the second argument false
    // there is no button action.
    EXPECT_EQ(InfoMessageLogic::emptySidebarButtonAction(true, true), kSpecialActionRescanAsAdminRestricted);
    EXPECT_EQ(InfoMessageLogic::emptySidebarButtonAction(true, false), kSpecialActionNone);
    EXPECT_EQ(InfoMessageLogic::reservedSpaceMenuAction(true), kSpecialActionNone);
    // The general text comes first and the paragraph on deleting follows after a blank line, so
    // the order is checked too.
    EXPECT_EQ(InfoMessageLogic::snapshotsGroupSidebarMessage(false, true, false),
              "Report_Snapshots_General\n\nReport_Snapshots_Delete");
}

} // namespace
} // namespace qv
