#pragma once
// The back and forward history of the report page, one per source and owned
// by it. The main window's subsystem implements it and installs a factory at
// start-up; the sources only keep it, reset it with the tree and hand it the
// tree around rescans and deletions. Without a factory a source has no
// history (navigationHistory() is null), which is what tests of the source
// model and the privileged parts need.

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemPathStack.h"

#include <functional>
#include <memory>

namespace qv {

class NavigationHistory {
public:
    virtual ~NavigationHistory() = default;

    virtual DirectoryItem* currentDirectory() const = 0;
    // Before a rescan replaces the tree below `ascendant`: keep the entries as paths.
    virtual void savePathStacksToAscendentItem(const Item* ascendant) = 0;
    // After it: find them again below the new tree, dropping what is gone.
    virtual void resolveSavedPathStacksFromAscendentItem(Item* ascendant, const SpecialItemMap& specialItems) = 0;
    // Sets the current directory only when there is none.
    virtual void setInitialDirectory(DirectoryItem* directory) = 0;
    virtual void pruneDeletedDirectories() = 0;
    // Empties both stacks and drops the current entry.
    virtual void reset() = 0;

    using Factory = std::function<std::unique_ptr<NavigationHistory>()>;
    static void setFactory(Factory factory);
    // A new, empty history from the installed factory; null without one.
    static std::unique_ptr<NavigationHistory> create();
};

} // namespace qv
