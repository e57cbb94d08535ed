/*
 * Declares the catalog as the delegate of its four lists and the observer interface through which
 * it reports. Calls that only forward are inline here, while those that need a test, a loop or a
 * fallback are in the implementation. An event enters through one of the delegate overrides and
 * leaves through notify() to the observers. The expected order is to install the cloud factory,
 * obtain the catalog, add observers and then run discovery.
 */
#pragma once
// The one object that knows every source: it owns the lists of mounted
// volumes, folders, starred folders and cloud accounts, runs their discovery
// at start-up and their saving at shutdown, forwards the rest of the
// application's requests to the right list, and relays every change of a list
// to its observers (the source page). Main thread only.

#include "platform/core/ObserverManager.h"
#include "sources/CloudSourceListProtocol.h"
#include "sources/DirectorySourceList.h"
#include "sources/FirmLinkedVolume.h"
#include "sources/StarredSource.h"
#include "sources/VolumeSourceList.h"

#include <functional>
#include <memory>

namespace qv {

// Declared ahead because the observer interface names it before the class is defined.
class SourceCatalog;

// All events are pure virtual, so an observer has to answer each one, if only with an empty body.
// Sources arrive as plain pointers: an observer that needs one after the call must get its own
// reference.
class SourceCatalogObserver {
public:
    virtual ~SourceCatalogObserver() = default;
    // The index is the position the volume list reported, passed on unchanged.
    virtual void sourceCatalogDidInsertVolumeSource(SourceCatalog* catalog, VolumeSource* source, size_t index) = 0;
    virtual void sourceCatalogDidRemoveVolumeSource(SourceCatalog* catalog, VolumeSource* source) = 0;
    // Comes without an index, because the volume list reports none for an invisible volume.
    virtual void sourceCatalogDidAddInvisibleVolumeSource(SourceCatalog* catalog, VolumeSource* source) = 0;
    virtual void sourceCatalogDidRemoveInvisibleVolumeSource(SourceCatalog* catalog, VolumeSource* source) = 0;
    virtual void sourceCatalogDidInsertDirectorySource(SourceCatalog* catalog, DirectorySource* source,
                                                       size_t index) = 0;
    virtual void sourceCatalogDidRemoveDirectorySource(SourceCatalog* catalog, DirectorySource* source) = 0;
    // Cloud accounts also come without an index; an observer that needs the position has to look
    // it up in cloudSources().
    virtual void sourceCatalogDidAddCloudSource(SourceCatalog* catalog, CloudSource* source) = 0;
    virtual void sourceCatalogDidRemoveCloudSource(SourceCatalog* catalog, CloudSource* source) = 0;
    virtual void sourceCatalogDidChangeCredentialsOfCloudSource(SourceCatalog* catalog, CloudSource* source) = 0;
    // The error is shared and const, so an observer may keep it without copying.
    virtual void sourceCatalogDidHaveError(SourceCatalog* catalog, const std::shared_ptr<const RequestError>& error)
        = 0;
    virtual void sourceCatalogDidInsertStarredSource(SourceCatalog* catalog, StarredSource* source, size_t index)
        = 0;
    virtual void sourceCatalogDidRemoveStarredSource(SourceCatalog* catalog, StarredSource* source) = 0;
};

// The four public delegate bases let the constructor pass this to each list. As the class is
// final, there is no derived part still unbuilt when a list calls back while the constructor runs.
class SourceCatalog final : public VolumeSourceListDelegate,
                            public DirectorySourceListDelegate,
                            public StarredSourceListDelegate,
                            public CloudSourceListDelegate {
public:
    // The largest size_t, which no real index reaches. Compare with == only: the type is unsigned,
    // so a test for less than zero is never true.
    static constexpr size_t NotFound = size_t(-1);
    using CloudSourceListFactory = std::function<std::unique_ptr<CloudSourceListProtocol>()>;

    // The shared catalog, made on first use.
    static SourceCatalog* singleton();
    // The shared catalog if one exists (never makes one).
    static SourceCatalog* current();
    // Installs a catalog (tests and the source page's fakes); null drops it.
    static void setSingleton(std::shared_ptr<SourceCatalog> catalog);
    // Installed by the cloud sources before the catalog is first made.
    static void setCloudSourceListFactory(CloudSourceListFactory factory);

    // Without lists of its own the catalog makes them (the volume list
    // follows the mount table once discovery runs).
    explicit SourceCatalog(std::shared_ptr<VolumeSourceList> volumes = {},
                           std::unique_ptr<CloudSourceListProtocol> clouds = {});
    ~SourceCatalog() override;
    // The lists point back to one particular catalog. A copy would share the volume list while the
    // list went on reporting to the original.
    SourceCatalog(const SourceCatalog&) = delete;
    SourceCatalog& operator=(const SourceCatalog&) = delete;

    // Observers must be added before discovery: every source found reaches
    // them through the relayed list events.
    void discoverAllSources();
    // Saves the starred folders and then the cloud accounts, from whatever the lists hold at the
    // time of the call.
    void saveAllSources();
    void addObserver(const std::shared_ptr<SourceCatalogObserver>& observer) { observers_.addObserver(observer); }
    void removeObserver(const std::shared_ptr<SourceCatalogObserver>& observer) { observers_.removeObserver(observer); }

    // ----- Volumes
    VolumeSourceList& volumeSourceList() const { return *volumeSourceList_; }
    // Refers to the list's live container, so connecting or removing volumes inside a loop over it
    // can invalidate the iterators; loop over a copy in that case.
    const VolumeSourceList::Sources& volumeSources() const { return volumeSourceList_->sources(); }
    VolumeSource* startupVolumeSource() const { return volumeSourceList_->startupSource(); }
    VolumeSource* parentVolumeSourceFromPath(const std::string& path) const;
    // Use this rather than the plain pointer when the volume must stay alive although the list may
    // drop it.
    std::shared_ptr<VolumeSource> parentVolumeSourceRefFromPath(const std::string& path) const;
    void lockVolumeSource(VolumeSource* source) { volumeSourceList_->lockSource(source); }
    void unlockVolumeSource(VolumeSource* source) { volumeSourceList_->unlockSource(source); }
    std::string logDescriptionsOfAllVolumeSources() const { return volumeSourceList_->logDescriptionsOfAllSources(); }
    VolumeSourceList::Sources visibleAPFSSiblingsForInvisibleVolume(VolumeSource* volume) const;
    VolumeSourceList::Sources invisibleAPFSSiblingsForVisibleVolume(VolumeSource* volume) const;
    // Takes any kind of source, so callers need not check for a volume first.
    bool volumeHasSiblingAPFSVolumes(Source* source) const;
    FirmLinkedVolumeDescriptions invisibleAPFSSiblingVolumeDescriptionsForVolume(VolumeSource* volume) const;

    // ----- Folders
    DirectorySourceList& directorySourceList() { return directorySourceList_; }
    const DirectorySourceList::Sources& directorySources() const { return directorySourceList_.sources(); }
    // Takes the reference by value and moves it into the list; a caller that needs the folder
    // afterwards keeps its own copy.
    void connectDirectorySource(std::shared_ptr<DirectorySource> source, size_t index);
    // The pointer is const, as it serves to find the entry and not to change the folder.
    void disconnectDirectorySource(const DirectorySource* source) { directorySourceList_.disconnectSource(source); }
    void lockDirectorySource(DirectorySource* source) { directorySourceList_.lockSource(source); }
    void unlockDirectorySource(DirectorySource* source) { directorySourceList_.unlockSource(source); }
    void directorySourceDidMount(DirectorySource* source) { directorySourceList_.sourceDidMount(source); }
    void directorySourceDidUnmount(DirectorySource* source) { directorySourceList_.sourceDidUnmount(source); }

    // ----- Starred folders
    StarredSourceList& starredSourceList() { return starredSourceList_; }
    const StarredSourceList::Sources& starredSources() const { return starredSourceList_.sources(); }
    void removeStarredSource(const StarredSource* source) { starredSourceList_.removeSource(source); }
    void saveStarredSourcesToUserDefaults();

    // ----- Cloud accounts (none without a cloud list)
    CloudSourceListProtocol* cloudSourceList() const { return cloudSourceList_.get(); }
    // Valid without a cloud list too: it then refers to a static empty vector. Don't keep the
    // reference, since it does not switch over to a list made later.
    const std::vector<std::shared_ptr<CloudSource>>& cloudSources() const;
    // Does nothing without a cloud list, and tells the caller nothing of it.
    void addCloudAccountWithCloudName(const std::string& cloudName);
    void saveCloudSourcesToUserDefaults();
    std::vector<std::string> cloudSourceSupportedCloudNames() const;

    // ----- List events
    void volumeSourceListDidInsertSource(VolumeSourceList* list, VolumeSource* source, size_t index) override;
    void volumeSourceListDidRemoveSource(VolumeSourceList* list, VolumeSource* source) override;
    void volumeSourceListDidUnmountSource(VolumeSourceList* list, VolumeSource* source) override;
    // The old path comes as an argument because the source has its new one when this is called.
    void volumeSourceListDidRenameSource(VolumeSourceList* list, VolumeSource* source,
                                         const std::string& oldPath) override;
    void volumeSourceListDidAddInvisibleSource(VolumeSourceList* list, VolumeSource* source) override;
    void volumeSourceListDidRemoveInvisibleSource(VolumeSourceList* list, VolumeSource* source) override;
    void directorySourceListDidInsertSource(DirectorySourceList* list, DirectorySource* source, size_t index) override;
    void directorySourceListDidRemoveSource(DirectorySourceList* list, DirectorySource* source) override;
    void starredSourceListDidInsertSource(StarredSourceList* list, StarredSource* source, size_t index) override;
    void starredSourceListDidRemoveSource(StarredSourceList* list, StarredSource* source) override;
    void cloudSourceListDidAddSource(CloudSourceListProtocol* list, CloudSource* source) override;
    void cloudSourceListDidRemoveSource(CloudSourceListProtocol* list, CloudSource* source) override;
    void cloudSourceListDidChangeCredentialsOfSource(CloudSourceListProtocol* list, CloudSource* source) override;
    void cloudSourceListDidHaveError(CloudSourceListProtocol* list,
                                     const std::shared_ptr<const RequestError>& error) override;
    // Ignored on purpose by an empty body: observers do not hear of a change of online status
    // through the catalog.
    void cloudSourceListDidChangeOnlineStatus(CloudSourceListProtocol*) override {}

private:
    void notify(const std::function<void(SourceCatalogObserver&)>& block);

    // Declared before the lists and so destroyed after them, since members go in reverse order.
    ObserverManager<SourceCatalogObserver> observers_;
    // Shared, so that whoever passed the list in can go on using it. It is never null after
    // construction, because the constructor makes one when given none, and the inline calls above
    // depend on that.
    std::shared_ptr<VolumeSourceList> volumeSourceList_;
    DirectorySourceList directorySourceList_;
    StarredSourceList starredSourceList_;
    // Null when neither the constructor's caller nor the factory supplied a list.
    std::unique_ptr<CloudSourceListProtocol> cloudSourceList_;
};

} // namespace qv
