#pragma once
// The folder sources of this run, in display order (they are not saved;
// starred folders are, StarredSourceList.h). A folder that went away is
// removed unless something holds it (locked from removing): then it stays,
// marked unmounted, until it comes back or is unlocked. Names that read the
// same are decorated with where the folders are. Main thread only.

#include "sources/DirectorySource.h"

#include <memory>
#include <vector>

namespace qv {

class DirectorySourceList;

class DirectorySourceListDelegate {
public:
    virtual ~DirectorySourceListDelegate() = default;
    virtual void directorySourceListDidInsertSource(DirectorySourceList* list, DirectorySource* source,
                                                    size_t index) = 0;
    virtual void directorySourceListDidRemoveSource(DirectorySourceList* list, DirectorySource* source) = 0;
};

class DirectorySourceList {
public:
    static constexpr size_t NotFound = size_t(-1);
    using Sources = std::vector<std::shared_ptr<DirectorySource>>;

    const Sources& sources() const { return sources_; }
    DirectorySourceListDelegate* delegate() const { return delegate_; }
    // Weak: the owner clears it before it goes.
    void setDelegate(DirectorySourceListDelegate* delegate) { delegate_ = delegate; }

    // NotFound (or any index past the end) appends.
    void insertSource(std::shared_ptr<DirectorySource> source, size_t index);
    void connectSource(std::shared_ptr<DirectorySource> source, size_t index);
    void removeSourceAtIndex(size_t index);
    void removeSource(const DirectorySource* source);
    void disconnectSource(const DirectorySource* source) { removeSource(source); }
    void tryRemoveSource(DirectorySource* source);
    void reinstateSource(DirectorySource* source);
    void sourceDidMount(DirectorySource* source);
    void sourceDidUnmount(DirectorySource* source);
    void parentVolumeSourceDidUnmount(const VolumeSource* volume);
    void lockSource(DirectorySource* source);
    void unlockSource(DirectorySource* source);
    void updateDecoratedNamePaths();

private:
    size_t indexOf(const DirectorySource* source) const;

    Sources sources_;
    DirectorySourceListDelegate* delegate_ = nullptr;
};

} // namespace qv
