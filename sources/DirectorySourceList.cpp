/*
 * Keeps an ordered list of folder sources, refreshes the duplicate-name decorations after an
 * insertion or removal, and only then tells the delegate. Mount and unmount reports end in a
 * removal or in a change of the unmounted flag, depending on the removal lock. Every removal
 * passes through removeSourceAtIndex, which resets the source before the delegate hears of it.
 */
#include "sources/DirectorySourceList.h"

#include "sources/DuplicateNameBubble.h"

namespace qv {

size_t DirectorySourceList::indexOf(const DirectorySource* source) const
{
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].get() == source)
            return i;
    return NotFound;
}

void DirectorySourceList::insertSource(std::shared_ptr<DirectorySource> source, size_t index)
{
    if (!source)
        return;
    // Clamped so that the delegate is told the real position: with two sources in the list,
    // NotFound becomes 2.
    if (index >= sources_.size())
        index = sources_.size();
    DirectorySource* raw = source.get();
    sources_.insert(sources_.begin() + std::ptrdiff_t(index), std::move(source));
    // Done before the delegate call, which can then read the new names; the decorations of the
    // other sources can change too.
    updateDecoratedNamePaths();
    if (delegate_)
        delegate_->directorySourceListDidInsertSource(this, raw, index);
}

void DirectorySourceList::connectSource(std::shared_ptr<DirectorySource> source, size_t index)
{
    insertSource(std::move(source), index < sources_.size() ? index : NotFound);
}

void DirectorySourceList::removeSourceAtIndex(size_t index)
{
    if (index >= sources_.size())
        return;
    // This copy keeps the source alive through reset and the delegate call, as the list may have
    // held the last reference.
    std::shared_ptr<DirectorySource> source = sources_[index];
    sources_.erase(sources_.begin() + std::ptrdiff_t(index));
    updateDecoratedNamePaths();
    source->reset();
    if (delegate_)
        delegate_->directorySourceListDidRemoveSource(this, source.get());
}

void DirectorySourceList::removeSource(const DirectorySource* source)
{
    const size_t index = indexOf(source);
    if (index != NotFound)
        removeSourceAtIndex(index);
}

void DirectorySourceList::tryRemoveSource(DirectorySource* source)
{
    if (!source)
        return;
    if (source->isLockedFromRemoving())
        source->setUnmounted(true);
    else
        removeSource(source);
}

void DirectorySourceList::reinstateSource(DirectorySource* source)
{
    if (source)
        source->setUnmounted(false);
}

void DirectorySourceList::sourceDidMount(DirectorySource* source)
{
    if (source && source->isUnmounted())
        reinstateSource(source);
}

void DirectorySourceList::sourceDidUnmount(DirectorySource* source)
{
    if (source && !source->isUnmounted())
        tryRemoveSource(source);
}

void DirectorySourceList::parentVolumeSourceDidUnmount(const VolumeSource* volume)
{
    // Over a copy: removing a folder changes the list.
    const Sources copy = sources_;
    for (const auto& source : copy) {
        if (source->parentVolumeSource() != volume)
            continue;
        // Set before the removal attempt, so a locked folder that stays in the list also carries
        // the state of its volume.
        source->setParentVolumeSourceUnmounted(true);
        sourceDidUnmount(source.get());
    }
}

void DirectorySourceList::lockSource(DirectorySource* source)
{
    if (source)
        source->setLockedFromRemoving(true);
}

void DirectorySourceList::unlockSource(DirectorySource* source)
{
    if (!source)
        return;
    source->setLockedFromRemoving(false);
    // Completes the removal that tryRemoveSource put off while the lock was held; the source may
    // be destroyed by this.
    if (source->isUnmounted())
        removeSource(source);
}

void DirectorySourceList::updateDecoratedNamePaths()
{
    std::vector<std::shared_ptr<const NamedHierarchyItem>> items;
    items.reserve(sources_.size());
    for (const auto& source : sources_)
        items.push_back(std::make_shared<SimpleNamedHierarchyItem>(source->path()));
    // One decoration comes back per item in the same order, so index i fits both lists. An empty
    // string clears a decoration that is no longer needed.
    const auto decorations = DecorateDuplicateNames(items);
    for (size_t i = 0; i < sources_.size(); ++i)
        sources_[i]->setDecoratedNamePath(decorations[i].value_or(std::string()));
}

} // namespace qv
