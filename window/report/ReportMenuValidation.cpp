/*
 * Works out the state of one report command from a set of facts, without asking the page and
 * without keeping anything between calls. validateReportCommand() starts from an enabled, visible
 * entry that keeps its title, and the command's own case then changes what differs. A last step
 * decides whether the entry may be hidden outside a context menu. The small helpers on special
 * types keep the commands agreed on which rows are ordinary, collectable or mere space.
 */
#include "window/report/ReportMenuValidation.h"

#include "platform/core/LocalizedText.h"

namespace qv {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("ReportPageView", key));
}

QString titled(const char* key, const QString& name)
{
    QString format = text(key);
    // Only the first placeholder is replaced, and a text without one comes back unchanged. "Open
    // %@" with the name "Music" gives "Open Music".
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    if (at >= 0)
        format.replace(at, 2, name);
    return format;
}

// Types 1 to 64: the spaces and the snapshots group, not the smaller items.
bool isSpaceOrSnapshots(uint8_t type)
{
    return type != 0 && type <= 64;
}

} // namespace

bool isCollectableSpecialType(uint8_t specialType)
{
    // The type is compared as a whole value, not tested bit by bit: 8 and 64 qualify, a combined
    // 72 would not.
    return specialType == 8 || specialType == 64;
}

bool isActionableRow(uint8_t specialType)
{
    return specialType == 0 || isCollectableSpecialType(specialType);
}

ReportMenuItemState validateReportCommand(ReportCommand command, const ReportMenuFacts& facts)
{
    ReportMenuItemState state;
    // Leaving here keeps hidden false and the title unset, so on a hidden page each command stays
    // visible but greyed, whatever the other facts say.
    if (facts.pageHidden) {
        state.enabled = false;
        return state;
    }
    const bool context = facts.inContextMenu;
    const auto& selected = facts.selectedItem;
    const auto& any = facts.anySelectedItem;
    switch (command) {
    case ReportCommand::GoBack:
        state.enabled = facts.hasPreviousDirectory;
        break;
    case ReportCommand::GoForward:
        state.enabled = facts.hasNextDirectory;
        break;
    case ReportCommand::GoUp:
        // The parent matters only while the title is the current folder; with another title the
        // command is enabled even at the top. A context menu shows it just on the current folder's
        // own row.
        state.enabled = facts.titleIsCurrentDirectory ? facts.currentDirectoryHasParent : true;
        if (context)
            state.hidden = !(selected && selected->isCurrentDirectory && facts.currentDirectoryHasParent);
        break;
    case ReportCommand::ExpandItem:
        // A row that is merely expandable counts only in the summary's context menu; a folder that
        // opens another directory counts in each menu.
        state.enabled = selected
                        && (selected->opensOtherDirectory || (selected->isExpandable && facts.inSummaryContextMenu));
        state.title = selected ? titled("Report_Menu_Expand", selected->displayName) : text("Report_Menu_Expand_Disabled");
        if (context)
            state.hidden = !state.enabled;
        break;
    case ReportCommand::ExpandSmallerObjects:
        // Collapsing needs a title that is already expanded, expanding needs a smaller items'
        // group in the summary. The "always" setting disables the command in both cases, though
        // the title still follows the present state.
        state.enabled = facts.titleItemIsDirectory && !facts.alwaysExpandSmallerObjects
                        && (facts.titleExpandsSmallerObjects || facts.summaryHasSmallerItemsGroup);
        if (facts.titleItemIsDirectory)
            state.title = text(facts.titleExpandsSmallerObjects ? "Report_Menu_CollapseSmallerObjects"
                                                                 : "Report_Menu_ExpandSmallerObjects");
        break;
    case ReportCommand::AlwaysExpandSmallerObjects:
        state.checked = facts.alwaysExpandSmallerObjects;
        break;
    case ReportCommand::ShowInFileManager:
    case ReportCommand::OpenInTerminal:
        // An item that is not available is greyed but stays in the context menu; a cloud source or
        // a space row removes the entry there. The smaller items' group, type 128, is not caught
        // by the type test.
        state.enabled = !facts.isCloudSource && any && !isSpaceOrSnapshots(any->specialType) && any->available;
        if (context)
            state.hidden = !any || isSpaceOrSnapshots(any->specialType) || facts.isCloudSource;
        break;
    case ReportCommand::PreviewPointedItem:
        state.enabled = any && any->specialType == 0 && any->available && any->canPreview;
        if (context)
            state.hidden = !any || any->specialType != 0;
        break;
    case ReportCommand::MoveToCollector:
        // A non-zero status only greys the command. In a context menu it disappears for rows that
        // could not be collected by their kind, and for the current folder.
        state.enabled = selected && !facts.operationsDisabled && selected->collectableStatus == 0;
        state.title = selected ? titled("Report_Menu_Collect", selected->displayName)
                               : text("Report_Menu_Collect_Disabled");
        if (context)
            state.hidden = !(selected && isActionableRow(selected->specialType) && !selected->isCurrentDirectory);
        break;
    case ReportCommand::RemoveFromCollector: {
        const auto& item = facts.selectedCollectorItem;
        state.enabled = item && !facts.operationsDisabled;
        state.title = item ? titled("Report_Menu_Uncollect", item->displayName) : text("Report_Menu_Uncollect_Disabled");
        if (context)
            state.hidden = !item || !isActionableRow(item->specialType);
        break;
    }
    case ReportCommand::RemoveAllFromCollector:
        state.enabled = facts.collectorHasItems && !facts.operationsDisabled;
        // With no collector item selected, RemoveFromCollector hides itself in a context menu and
        // this command shows instead.
        if (context)
            state.hidden = facts.selectedCollectorItem.has_value();
        break;
    case ReportCommand::MoveAllToCollector:
        state.enabled = facts.currentDirectoryHasChildren && !facts.operationsDisabled;
        if (context)
            state.hidden = facts.anyItemSelected;
        break;
    case ReportCommand::DeleteCollected:
        state.enabled = !facts.deleteDisabled;
        break;
    case ReportCommand::SelectAll:
        state.enabled = facts.checkingEnabled && facts.summaryHasActionableRows;
        break;
    case ReportCommand::ShowPackageContents:
        // Hidden follows enabled in the menu bar as well, because the check at the end exempts
        // this command.
        state.enabled = selected && selected->hidesChildItems;
        state.hidden = !state.enabled;
        break;
    case ReportCommand::RescanSourceAsAdmin: {
        // An empty optional equals no string, so without a special command this is false and the
        // entry is hidden.
        const bool matches = facts.specialCommandAction == QStringLiteral("rescanSourceAsAdmin");
        state.enabled = matches && !facts.operationsDisabled;
        if (matches)
            state.title = facts.specialCommandTitle;
        state.hidden = !matches;
        break;
    }
    case ReportCommand::RescanCurrentFolder: {
        const bool current = selected && selected->isCurrentDirectory;
        state.enabled = current && !facts.operationsDisabled;
        state.hidden = !current;
        break;
    }
    case ReportCommand::ShowMoreInfoForItem: {
        const auto& action = facts.specialCommandAction;
        // The action is tested before it is dereferenced. The names listed here are the ones that
        // open help; another action, such as the rescan, hides the entry.
        const bool help = action
                          && (*action == QStringLiteral("openHelpForHiddenSpace")
                              || *action == QStringLiteral("openHelpForPurgeableSpace")
                              || *action == QStringLiteral("openHelpForReservedSpace")
                              || *action == QStringLiteral("openHelpForSnapshots"));
        state.enabled = help;
        if (help)
            state.title = facts.specialCommandTitle;
        state.hidden = !help;
        break;
    }
    case ReportCommand::PrintCountOfObjects:
    case ReportCommand::PrintAllHardLinks:
        break;
    }
    // Outside a context menu entries keep their place and are at most greyed; the four commands
    // named here may vanish. A new case that sets hidden for each kind of menu has to be added to
    // this list, or its choice is undone here.
    if (!context && command != ReportCommand::ShowPackageContents && command != ReportCommand::RescanSourceAsAdmin
        && command != ReportCommand::RescanCurrentFolder && command != ReportCommand::ShowMoreInfoForItem)
        state.hidden = false;
    return state;
}

} // namespace qv
