#pragma once
// Which report-page commands a menu offers: enabled or not, hidden in a
// context menu or not, and the title of those whose title names the item.
// The page gathers what it knows about the menu's item (ReportMenuFacts) and
// asks once per menu item; the menus validate on aboutToShow. Titles come
// from the "ReportPageView" table.

#include <QString>

#include <cstdint>
#include <optional>

namespace qv {

enum class ReportCommand {
    GoBack,
    GoForward,
    GoUp,
    ExpandItem,
    ExpandSmallerObjects,
    AlwaysExpandSmallerObjects,
    ShowInFileManager,
    OpenInTerminal,
    PreviewPointedItem,
    MoveToCollector,
    RemoveFromCollector,
    MoveAllToCollector,
    RemoveAllFromCollector,
    DeleteCollected,
    SelectAll,
    ShowPackageContents,
    RescanSourceAsAdmin,
    RescanCurrentFolder,
    ShowMoreInfoForItem,
    PrintCountOfObjects,
    PrintAllHardLinks,
};

// What an item looks like to the menus.
struct ReportMenuItemFacts {
    QString displayName;
    // 0 ordinary; 1 free, 2 available, 4 hidden, 8 purgeable, 16 reserved,
    // 32 unknown space, 64 snapshots, 128 smaller items.
    uint8_t specialType = 0;
    bool isCurrentDirectory = false;
    bool isDirectory = false;
    // The collect visitor's answer for the current directory (0 collectable).
    int64_t collectableStatus = 0;
    // checkItemAvailable answered non-zero.
    bool available = true;
    bool canPreview = false;
    // A closed package.
    bool hidesChildItems = false;
    // The click visitor: a folder to open that is neither the current one nor up.
    bool opensOtherDirectory = false;
    bool isExpandable = false;
};

struct ReportMenuFacts {
    bool pageHidden = false;
    bool inContextMenu = false;
    bool inSummaryContextMenu = false;
    bool operationsDisabled = false;
    bool deleteDisabled = false;
    bool checkingEnabled = false;
    bool isCloudSource = false;

    bool hasPreviousDirectory = false;
    bool hasNextDirectory = false;
    bool titleIsCurrentDirectory = true;
    bool currentDirectoryHasParent = false;
    bool currentDirectoryHasChildren = false;
    bool collectorHasItems = false;
    bool anyItemSelected = false;

    // The chart's or summary's selection (on the summary's title row, the
    // current directory); none when nothing is selected.
    std::optional<ReportMenuItemFacts> selectedItem;
    // The same with the collector's selection included (outside a context
    // menu, the current directory when nothing is selected).
    std::optional<ReportMenuItemFacts> anySelectedItem;
    std::optional<ReportMenuItemFacts> selectedCollectorItem;

    bool titleItemIsDirectory = false;
    bool titleExpandsSmallerObjects = false;
    bool alwaysExpandSmallerObjects = false;
    bool summaryHasSmallerItemsGroup = false;
    // Whether the summary has a row Select All would check.
    bool summaryHasActionableRows = false;

    // The special-item command of the selected item: its action's name and title.
    std::optional<QString> specialCommandAction;
    QString specialCommandTitle;
};

struct ReportMenuItemState {
    bool enabled = true;
    bool hidden = false;
    // A new title, or keep the menu's.
    std::optional<QString> title;
    std::optional<bool> checked;
};

ReportMenuItemState validateReportCommand(ReportCommand command, const ReportMenuFacts& facts);

// Special types whose items the user may collect although they are special.
bool isCollectableSpecialType(uint8_t specialType);

// Whether a row of this special type stands for something the user can
// collect and act on: an ordinary item or a collectable special one, not a
// space row (free, available, hidden, reserved, ...) nor the smaller items'
// group. Only such rows are checked, by Select All as by a click.
bool isActionableRow(uint8_t specialType);

} // namespace qv
