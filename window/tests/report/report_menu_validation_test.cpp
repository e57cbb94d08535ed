// Which report-page commands a menu offers for what is selected: a hidden
// page offers none, cloud sources no reveal and no terminal, and of the
// special items only purgeable space and snapshots can be collected.

#include "platform/core/tests/support/EnglishTexts.h"
#include "window/report/ReportMenuValidation.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The defaults describe an ordinary item that can be collected: special type 0 and status 0.
// Preview follows from the type, so an item made here with any other type cannot be previewed.
// Other facts, such as the current folder or a closed package, are set by the tests on the
// returned copy.
ReportMenuItemFacts item(const char* name, uint8_t specialType = 0, int64_t status = 0)
{
    ReportMenuItemFacts facts;
    facts.displayName = QString::fromUtf8(name);
    facts.specialType = specialType;
    facts.collectableStatus = status;
    facts.canPreview = specialType == 0;
    return facts;
}

// Kept by hand: a command has to be listed here for the hidden-page test to look at it.
constexpr ReportCommand AllCommands[] = {
    ReportCommand::GoBack,
    ReportCommand::GoForward,
    ReportCommand::GoUp,
    ReportCommand::ExpandItem,
    ReportCommand::ExpandSmallerObjects,
    ReportCommand::AlwaysExpandSmallerObjects,
    ReportCommand::ShowInFileManager,
    ReportCommand::OpenInTerminal,
    ReportCommand::PreviewPointedItem,
    ReportCommand::MoveToCollector,
    ReportCommand::RemoveFromCollector,
    ReportCommand::MoveAllToCollector,
    ReportCommand::RemoveAllFromCollector,
    ReportCommand::DeleteCollected,
    ReportCommand::SelectAll,
    ReportCommand::ShowPackageContents,
    ReportCommand::RescanSourceAsAdmin,
    ReportCommand::RescanCurrentFolder,
    ReportCommand::ShowMoreInfoForItem,
    ReportCommand::PrintCountOfObjects,
    ReportCommand::PrintAllHardLinks,
};

TEST(ReportMenuValidation, AHiddenPageOffersNothing)
{
    ReportMenuFacts facts;
    facts.pageHidden = true;
    // A way back and a selection are supplied, so that commands are not refused merely for the
    // lack of them.
    facts.hasPreviousDirectory = true;
    facts.selectedItem = item("a");
    facts.anySelectedItem = item("a");
    for (ReportCommand command : AllCommands)
        EXPECT_FALSE(validateReportCommand(command, facts).enabled) << int(command);
}

TEST(ReportMenuValidation, RevealAndTerminalByItemAndSource)
{
    // Being disabled and being hidden are separate. A gone file keeps its entries, greyed out, in
    // a context menu, while a cloud file, free space, snapshots or an empty selection lose them
    // there. The smaller-items group, type 128, is offered both commands like a file.
    struct Case {
        const char* name;
        std::optional<ReportMenuItemFacts> any;
        bool cloud;
        bool available;
        bool enabled;
        bool hiddenInContext;
    } cases[] = {
        {"file", item("a"), false, true, true, false},
        {"cloud file", item("a"), true, true, false, true},
        {"gone file", item("a"), false, false, false, false},
        {"free space", item("Free", 1), false, true, false, true},
        {"snapshots", item("Snapshots", 64), false, true, false, true},
        {"smaller items", item("12 smaller", 128), false, true, true, false},
        {"nothing", std::nullopt, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (ReportCommand command : {ReportCommand::ShowInFileManager, ReportCommand::OpenInTerminal}) {
            ReportMenuFacts facts;
            facts.isCloudSource = c.cloud;
            facts.anySelectedItem = c.any;
            // The row's availability overrides the default from item(); without a selection there
            // is nothing to set it on.
            if (facts.anySelectedItem)
                facts.anySelectedItem->available = c.available;
            EXPECT_EQ(validateReportCommand(command, facts).enabled, c.enabled);
            // Checked before inContextMenu is set: the same facts are validated once for a main
            // menu and once for a context menu, and only the second may hide an entry.
            EXPECT_FALSE(validateReportCommand(command, facts).hidden) << "main menus hide nothing";
            facts.inContextMenu = true;
            EXPECT_EQ(validateReportCommand(command, facts).hidden, c.hiddenInContext);
        }
    }
}

TEST(ReportMenuValidation, CollectingByTypeAndStatus)
{
    // The titles below are compared with English text, so this has to be in force before the first
    // validation.
    test::ScopedEnglishTexts texts;
    struct Case {
        const char* name;
        // Type and status work together. The kernel row has type 0 and status 2: disabled yet
        // visible. The space rows with statuses 8 to 13 are disabled and hidden, and purgeable
        // space and snapshots, with status 0, are offered like a folder.
        ReportMenuItemFacts selected;
        bool enabled;
        bool hiddenInContext;
    } cases[] = {
        {"folder", item("junk"), true, false},
        {"current folder", [] {
             // item() has no parameter for the current folder, so the row is finished in a lambda
             // called on the spot.
             auto facts = item("here", 0, 1);
             facts.isCurrentDirectory = true;
             return facts;
         }(), false, true},
        {"system item", item("kernel", 0, 2), false, false},
        {"free space", item("Free", 1, 8), false, true},
        {"available space", item("Available", 2, 9), false, true},
        {"hidden space", item("Hidden", 4, 10), false, true},
        {"reserved space", item("Reserved", 16, 11), false, true},
        {"unknown space", item("Unknown", 32, 13), false, true},
        {"purgeable space", item("Purgeable", 8, 0), true, false},
        {"snapshots", item("Snapshots", 64, 0), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportMenuFacts facts;
        facts.inContextMenu = true;
        facts.selectedItem = c.selected;
        const auto state = validateReportCommand(ReportCommand::MoveToCollector, facts);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.hidden, c.hiddenInContext);
        // The title names the item even when the command is disabled or hidden, as for the kernel
        // row.
        EXPECT_EQ(state.title, QStringLiteral("Move “%1” to the Collector").arg(c.selected.displayName));
    }
    ReportMenuFacts facts;
    facts.selectedItem = item("junk");
    // The same item was enabled in the "folder" row, so the refusal comes from operationsDisabled.
    facts.operationsDisabled = true;
    EXPECT_FALSE(validateReportCommand(ReportCommand::MoveToCollector, facts).enabled);
    // With no item to name, the title falls back to its short form, although operations are still
    // disabled.
    facts.selectedItem.reset();
    EXPECT_EQ(validateReportCommand(ReportCommand::MoveToCollector, facts).title,
              QStringLiteral("Move to the Collector"));
}

TEST(ReportMenuValidation, CollectorCommandsAndTheRest)
{
    test::ScopedEnglishTexts texts;
    // One set of facts runs through the whole test and each block inherits what the earlier ones
    // set, so the blocks cannot be reordered freely.
    ReportMenuFacts facts;
    facts.inContextMenu = true;
    facts.collectorHasItems = true;
    // In a context menu the two removal commands take turns: a row selected in the collector shows
    // the single removal and hides Remove All, and no selection does the reverse.
    facts.selectedCollectorItem = item("junk");
    EXPECT_TRUE(validateReportCommand(ReportCommand::RemoveFromCollector, facts).enabled);
    EXPECT_TRUE(validateReportCommand(ReportCommand::RemoveAllFromCollector, facts).hidden);
    facts.selectedCollectorItem.reset();
    EXPECT_FALSE(validateReportCommand(ReportCommand::RemoveFromCollector, facts).enabled);
    EXPECT_TRUE(validateReportCommand(ReportCommand::RemoveFromCollector, facts).hidden);
    EXPECT_TRUE(validateReportCommand(ReportCommand::RemoveAllFromCollector, facts).enabled);

    facts.currentDirectoryHasChildren = true;
    facts.anyItemSelected = true;
    EXPECT_TRUE(validateReportCommand(ReportCommand::MoveAllToCollector, facts).hidden);
    // The collector still has items from the facts set above, so it is this flag that turns Delete
    // off.
    facts.deleteDisabled = true;
    EXPECT_FALSE(validateReportCommand(ReportCommand::DeleteCollected, facts).enabled);

    // A closed package offers its contents in every menu, others nowhere.
    facts.inContextMenu = false;
    facts.selectedItem = item("App.app");
    // The name ending in .app counts for nothing; the command appears once hidesChildItems is set.
    EXPECT_TRUE(validateReportCommand(ReportCommand::ShowPackageContents, facts).hidden);
    facts.selectedItem->hidesChildItems = true;
    EXPECT_TRUE(validateReportCommand(ReportCommand::ShowPackageContents, facts).enabled);

    // The rescans and "More about …" are validated from the page's own facts
    // (the report page's menu tests).

    // Preview: none of the special items.
    facts.anySelectedItem = item("Purgeable", 8);
    // item() cleared canPreview for this item because its type is 8 and not 0.
    EXPECT_FALSE(validateReportCommand(ReportCommand::PreviewPointedItem, facts).enabled);
    facts.anySelectedItem = item("a.txt");
    EXPECT_TRUE(validateReportCommand(ReportCommand::PreviewPointedItem, facts).enabled);
    EXPECT_TRUE(validateReportCommand(ReportCommand::PrintCountOfObjects, facts).enabled);
}

} // namespace
} // namespace qv
