/*
 * Keeps the trail of visited folders as an undo and a redo stack around the current folder, newest
 * entry last. Collected folders stay in the stacks and are skipped: a search finds the nearest
 * reachable entry, and navigate() then unwinds the stack down to it. When the tree is replaced,
 * the trail is first saved as paths below an ascendant and afterwards resolved against the new
 * tree, in that order. Pruning removes deleted or hidden entries, and fallBack() finds another
 * folder when the current one is lost.
 */
#include "window/report/ReportNavigationHistory.h"

#include "platform/core/Assert.h"

#include <algorithm>

namespace qv {
namespace {

bool isReachable(const DirectoryItem* entry, const DirectoryItem* current)
{
    // A folder inside a collected one is as unreachable as the collected one itself. The current
    // folder is excluded because going "back" to it would change nothing.
    return !entry->isCollected() && !entry->isAscenderCollected() && entry != current;
}

DirectoryItem* asDirectory(Item* item)
{
    return item && item->isDirectory() ? static_cast<DirectoryItem*>(item) : nullptr;
}

} // namespace

void ReportNavigationHistory::reset()
{
    undoStack_.clear();
    redoStack_.clear();
    currentDirectory_ = nullptr;
    undoPathStacks_.reset();
    redoPathStacks_.reset();
    currentDirectoryPathStack_.reset();
}

void ReportNavigationHistory::setInitialDirectory(DirectoryItem* directory)
{
    // Only the first call takes effect until reset() clears the current folder, so a later call
    // cannot displace where the user has gone.
    if (!currentDirectory_)
        currentDirectory_ = Ref<DirectoryItem>(directory);
}

bool ReportNavigationHistory::navigateToDirectory(DirectoryItem* directory)
{
    // This test comes before the redo stack is cleared, so opening the current folder again does
    // not cost the user the way forward.
    if (directory == currentDirectory_.get())
        return false;
    QV_ASSERT(currentDirectory_, "Navigation history has no current directory");
    // A new move ends the old way forward: after A, B and back to A, opening C drops B from redo
    // and puts A on undo.
    redoStack_.clear();
    if (currentDirectory_)
        undoStack_.push_back(currentDirectory_);
    currentDirectory_ = Ref<DirectoryItem>(directory);
    return true;
}

DirectoryItem* ReportNavigationHistory::findReachable(const Stack& stack) const
{
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (isReachable(it->get(), currentDirectory_.get()))
            return it->get();
    return nullptr;
}

DirectoryItem* ReportNavigationHistory::getPreviousDirectoryByHistory() const { return findReachable(undoStack_); }

DirectoryItem* ReportNavigationHistory::getNextDirectoryByHistory() const { return findReachable(redoStack_); }

bool ReportNavigationHistory::navigate(Stack& from, Stack& to, bool save, Ref<DirectoryItem>& current,
                                       DirectoryItem* target)
{
    if (!target)
        return false;
    Ref<DirectoryItem> passed = current;
    // Each entry passed over moves to the other stack, so the way back stays complete. With undo
    // [A, B, C], current D and C collected, the target is B: D and then C are pushed, redo becomes
    // [D, C], undo keeps [A] and B becomes current. Without save the passed entries are dropped.
    while (!from.empty()) {
        Ref<DirectoryItem> entry = from.back();
        if (save && passed)
            to.push_back(passed);
        from.pop_back();
        if (entry.get() == target)
            break;
        passed = entry;
    }
    current = Ref<DirectoryItem>(target);
    return true;
}

bool ReportNavigationHistory::navigateBackAndSaveInRedoStack(bool save)
{
    // The target is looked up in the same stack before navigate() pops anything, so the unwinding
    // is sure to meet it.
    return navigate(undoStack_, redoStack_, save, currentDirectory_, getPreviousDirectoryByHistory());
}

bool ReportNavigationHistory::navigateForwardAndSaveInUndoStack(bool save)
{
    return navigate(redoStack_, undoStack_, save, currentDirectory_, getNextDirectoryByHistory());
}

void ReportNavigationHistory::removeDuplicatesFromStack(Stack& stack)
{
    // Only neighbours are merged: [A, A, B, A] becomes [A, B, A], since returning to A later is a
    // separate step.
    stack.erase(std::unique(stack.begin(), stack.end(),
                            [](const Ref<DirectoryItem>& a, const Ref<DirectoryItem>& b) { return a.get() == b.get(); }),
                stack.end());
}

// The stacks themselves are left as they are; only their paths relative to the ascendant are
// recorded. The current folder's old path is cleared first, so none is left over when there is no
// current folder.
void ReportNavigationHistory::savePathStacksToAscendentItem(const Item* ascendant)
{
    auto paths = [ascendant](const Stack& stack) {
        std::vector<Ref<Item>> items(stack.begin(), stack.end());
        return ItemPathStack::pathStacksForItems(items, ascendant);
    };
    undoPathStacks_ = paths(undoStack_);
    redoPathStacks_ = paths(redoStack_);
    currentDirectoryPathStack_.reset();
    if (currentDirectory_)
        currentDirectoryPathStack_ = ItemPathStack::pathStackForItem(currentDirectory_.get(), ascendant);
}

void ReportNavigationHistory::resolvePathStacks(const std::vector<ItemPathStack>& paths, Item* ascendant, Stack& stack,
                                                const SpecialItemMap& specialItems)
{
    stack.clear();
    // A path that leads nowhere in the new tree, or to something that is not a directory, is left
    // out. This can bring equal folders together, hence the removal of duplicates afterwards.
    for (const ItemPathStack& path : paths)
        if (DirectoryItem* directory = asDirectory(path.resolveFromAscendentItem(ascendant, true, specialItems)))
            stack.push_back(Ref<DirectoryItem>(directory));
}

void ReportNavigationHistory::resolveSavedPathStacksFromAscendentItem(Item* ascendant,
                                                                      const SpecialItemMap& specialItems)
{
    // An unset optional means that nothing was saved; a saved empty stack is an empty list and
    // passes.
    if (!undoPathStacks_ || !redoPathStacks_) {
        QV_ASSERT(false, "Cannot resolve path stacks, because they have not been saved previously.");
        return;
    }
    resolvePathStacks(*undoPathStacks_, ascendant, undoStack_, specialItems);
    resolvePathStacks(*redoPathStacks_, ascendant, redoStack_, specialItems);
    removeDuplicatesFromStack(undoStack_);
    removeDuplicatesFromStack(redoStack_);
    // The stacks are resolved before this point because fallBack() may take the new current folder
    // from the undo stack.
    if (currentDirectory_ && currentDirectoryPathStack_) {
        DirectoryItem* resolved =
            asDirectory(currentDirectoryPathStack_->resolveFromAscendentItem(ascendant, true, specialItems));
        // An ordinary folder is accepted even when hidden; a special one must be visible to become
        // current again.
        if (resolved && (resolved->specialType() == SpecialType::None || !resolved->hidden())) {
            currentDirectory_ = Ref<DirectoryItem>(resolved);
        } else {
            // The old folder must not stay current: it belongs to the replaced tree.
            currentDirectory_ = nullptr;
            fallBack(asDirectory(ascendant) ? asDirectory(ascendant)->topmostDirectory() : nullptr);
        }
    }
    // The saved paths are used up, so another resolve needs another save.
    undoPathStacks_.reset();
    redoPathStacks_.reset();
    currentDirectoryPathStack_.reset();
}

void ReportNavigationHistory::pruneStacks(bool (*drop)(const DirectoryItem&))
{
    for (Stack* stack : {&undoStack_, &redoStack_}) {
        std::erase_if(*stack, [drop](const Ref<DirectoryItem>& entry) { return drop(*entry); });
        // Removing an entry can make equal ones adjacent: [A, B, A] without B would offer A twice.
        removeDuplicatesFromStack(*stack);
    }
}

void ReportNavigationHistory::pruneDeletedDirectories()
{
    pruneStacks([](const DirectoryItem& entry) { return entry.isDeleted(); });
    if (currentDirectory_ && currentDirectory_->isDeleted()) {
        // The topmost folder is reached through the current one, so it is fetched before that
        // reference is given up.
        DirectoryItem* topmost = currentDirectory_->topmostDirectory();
        currentDirectory_ = nullptr;
        fallBack(topmost);
    }
}

void ReportNavigationHistory::fallBack(DirectoryItem* topmost)
{
    // Nothing is saved for redo, since the folder being left is gone from view. Only the undo
    // stack is searched, and if the topmost folder is null or deleted as well, the current folder
    // stays as it was on entry.
    if (navigateBackAndSaveInRedoStack(false) && currentDirectory_)
        return;
    // Data, not code, can leave nothing to go back to (an ancestor of the
    // current folder collected after going up): the topmost folder always exists.
    if (topmost && !topmost->isDeleted())
        currentDirectory_ = Ref<DirectoryItem>(topmost);
}

void ReportNavigationHistory::pruneHiddenDirectories()
{
    // Only the stacks are pruned; a hidden folder that is current stays current.
    pruneStacks([](const DirectoryItem& entry) { return entry.hidden(); });
}

void installReportNavigationHistory()
{
    // This runs during static initialisation, so code added here must not count on globals of
    // other source files being initialised already.
    NavigationHistory::setFactory([] { return std::make_unique<ReportNavigationHistory>(); });
}

} // namespace qv

namespace qv {
namespace {

// Sources can be made before any window exists (the volume list is read at
// start-up): the history must be in place as soon as this code is linked in.
[[maybe_unused]] const bool installedAtStart = (installReportNavigationHistory(), true);

} // namespace
} // namespace qv
