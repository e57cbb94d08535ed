#include "platform/core/tests/support/EnglishTexts.h"
#include "sources/InfoMessageLogic.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(InfoMessageLogicTest, HiddenSpaceButtonFollowsCloudAndAccess)
{
    struct Case {
        uint8_t status;
        bool elevate, cloud;
        uint64_t action;
    } cases[] = {
        {3, true, true, SpecialItemButtonActionRescan},          {0, true, true, SpecialItemButtonActionRescan},
        {1, true, false, SpecialItemButtonActionOpenFDA},        {2, true, false, SpecialItemButtonActionRelaunch},
        {3, true, false, SpecialItemButtonActionRescanAsAdminHidden},
        {3, false, false, SpecialItemButtonActionMoreInfoHidden},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarButtonAction(c.status, c.elevate, c.cloud), c.action);
        EXPECT_EQ(InfoMessageLogic::hiddenSpaceMenuAction(c.status, c.elevate, c.cloud), c.action);
    }
}

TEST(InfoMessageLogicTest, MessagesJoinTheirParagraphs)
{
    test::ScopedEnglishTexts texts;
    EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarMessage(false, false, false, 2, true, false),
              localizedString("ReportPageView", "Report_Hidden_FullDiskAccess"));
    EXPECT_EQ(InfoMessageLogic::hiddenSpaceSidebarMessage(true, false, true, 3, true, false),
              localizedString("ReportPageView", "Report_Hidden_OtherUsers") + "\n\n" +
                  localizedString("ReportPageView", "Report_Hidden_RescanAsAdmin"));
    EXPECT_EQ(InfoMessageLogic::emptySidebarMessage(true, false, false),
              localizedString("ReportPageView", "Report_Restricted_Folder"));
    EXPECT_EQ(InfoMessageLogic::emptySidebarButtonAction(true, true), SpecialItemButtonActionRescanAsAdminRestricted);
    EXPECT_EQ(InfoMessageLogic::emptySidebarButtonAction(false, true), SpecialItemButtonActionNone);
    EXPECT_EQ(InfoMessageLogic::reservedSpaceMenuAction(true), SpecialItemButtonActionNone);
    EXPECT_TRUE(InfoMessageLogic::freeSpaceSidebarMessage().empty());
}

TEST(InfoMessageLogicTest, ACreatorNameIsNeverReadAsAFormat)
{
    test::ScopedEnglishTexts texts;
    const std::string message = InfoMessageLogic::snapshotThirdPartyCollectorMessage("%@ tool");
    EXPECT_NE(message.find("%@ tool"), std::string::npos);
}

} // namespace
} // namespace qv
