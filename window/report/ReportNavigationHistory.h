#pragma once
// The report page's back and forward history of one source: the folder shown
// now, the folders visited before it (back stack, most recent last) and the
// folders left by going back (forward stack). Entries are compared by
// identity. Around a rescan the entries travel as path stacks and are found
// again in the new tree by exact names; after a deletion the deleted folders
// are dropped. Collected folders are skipped by back and forward because they
// are about to go.
//
// It is the sources' `NavigationHistory`; `installReportNavigationHistory()`
// makes every new source create one. Main thread only.

#include "sources/NavigationHistory.h"

#include <optional>
#include <vector>

namespace qv {

class ReportNavigationHistory final : public NavigationHistory {
public:
    ReportNavigationHistory() = default;

    // The history of a source, when it is one of these (null otherwise).
    static ReportNavigationHistory* of(NavigationHistory* history)
    {
        return dynamic_cast<ReportNavigationHistory*>(history);
    }

    // ---- NavigationHistory
    DirectoryItem* currentDirectory() const override { return currentDirectory_.get(); }
    void savePathStacksToAscendentItem(const Item* ascendant) override;
    void resolveSavedPathStacksFromAscendentItem(Item* ascendant, const SpecialItemMap& specialItems) override;
    void setInitialDirectory(DirectoryItem* directory) override;
    void pruneDeletedDirectories() override;
    void reset() override;

    // ---- Navigation
    // Goes to a folder the user chose: false (nothing changes) when it is the
    // current one; otherwise the forward stack empties.
    bool navigateToDirectory(DirectoryItem* directory);
    DirectoryItem* getPreviousDirectoryByHistory() const;
    DirectoryItem* getNextDirectoryByHistory() const;
    bool navigateBack() { return navigateBackAndSaveInRedoStack(true); }
    bool navigateForward() { return navigateForwardAndSaveInUndoStack(true); }
    bool navigateBackAndSaveInRedoStack(bool save);
    bool navigateForwardAndSaveInUndoStack(bool save);
    // Drops hidden special items from both stacks (the current entry stays).
    void pruneHiddenDirectories();

    double lastViewedTreePieAngle() const { return lastViewedTreePieAngle_; }
    void setLastViewedTreePieAngle(double angle) { lastViewedTreePieAngle_ = angle; }
    bool alwaysExpandSmallerObjects() const { return alwaysExpandSmallerObjects_; }
    void setAlwaysExpandSmallerObjects(bool expand) { alwaysExpandSmallerObjects_ = expand; }

    using Stack = std::vector<Ref<DirectoryItem>>;
    const Stack& undoStack() const { return undoStack_; }
    const Stack& redoStack() const { return redoStack_; }

    // Runs of one folder collapse to one entry.
    static void removeDuplicatesFromStack(Stack& stack);

private:
    DirectoryItem* findReachable(const Stack& stack) const;
    // Drops the entries of both stacks that `drop` names, then repeated runs.
    void pruneStacks(bool (*drop)(const DirectoryItem&));
    static bool navigate(Stack& from, Stack& to, bool save, Ref<DirectoryItem>& current, DirectoryItem* target);
    static void resolvePathStacks(const std::vector<ItemPathStack>& paths, Item* ascendant, Stack& stack,
                                  const SpecialItemMap& specialItems);
    // After a rescan or deletion left no current folder: the most recent
    // reachable back entry, else the topmost folder.
    void fallBack(DirectoryItem* topmost);

    Stack undoStack_;
    Stack redoStack_;
    double lastViewedTreePieAngle_ = 0.0;
    Ref<DirectoryItem> currentDirectory_;
    std::optional<std::vector<ItemPathStack>> undoPathStacks_;
    std::optional<std::vector<ItemPathStack>> redoPathStacks_;
    std::optional<ItemPathStack> currentDirectoryPathStack_;
    bool alwaysExpandSmallerObjects_ = false;
};

// Every source made from now on gets a ReportNavigationHistory.
void installReportNavigationHistory();

} // namespace qv
