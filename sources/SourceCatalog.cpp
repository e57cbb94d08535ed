/*
 * Holds the one shared catalog and joins the source lists to the observers. Requests go down from
 * the catalog to the list concerned. Changes come back up through the delegate callbacks, which
 * notify the observers, except that the unmount or rename of a volume is passed on to the folder
 * list instead. The callbacks compare the sending list with the catalog's own and drop events of a
 * foreign one. The cloud list is optional, so it is tested before each call into it. The factory
 * must be set before a catalog is constructed, because only the constructor calls it.
 */
#include "sources/SourceCatalog.h"

namespace qv {

namespace {

// A function-local static is built on the first call, so code that runs during static
// initialisation can use it too. It is returned by reference because singleton() and
// setSingleton() assign to the slot.
std::shared_ptr<SourceCatalog>& sharedCatalog()
{
    static std::shared_ptr<SourceCatalog> catalog;
    return catalog;
}

// An unset factory is an empty std::function, which tests false; the constructor relies on that to
// tell that no cloud sources are installed.
SourceCatalog::CloudSourceListFactory& cloudFactory()
{
    static SourceCatalog::CloudSourceListFactory factory;
    return factory;
}

} // namespace

SourceCatalog* SourceCatalog::singleton()
{
    // An empty slot is filled on demand, so after setSingleton(nullptr) the next call builds a
    // fresh catalog. The test and the assignment are separate steps, which is enough only because
    // one thread uses the catalog.
    if (!sharedCatalog())
        sharedCatalog() = std::make_shared<SourceCatalog>();
    return sharedCatalog().get();
}

// The pointer is borrowed and may be null. Don't keep it across setSingleton(), which can destroy
// the catalog behind it.
SourceCatalog* SourceCatalog::current() { return sharedCatalog().get(); }

// Assigning gives up this slot's reference to the previous catalog; if that was the last one, its
// destructor runs here and detaches its lists.
void SourceCatalog::setSingleton(std::shared_ptr<SourceCatalog> catalog) { sharedCatalog() = std::move(catalog); }

// Affects catalogs constructed later; one that exists already keeps the cloud list it has.
void SourceCatalog::setCloudSourceListFactory(CloudSourceListFactory factory) { cloudFactory() = std::move(factory); }

SourceCatalog::SourceCatalog(std::shared_ptr<VolumeSourceList> volumes, std::unique_ptr<CloudSourceListProtocol> clouds)
    : volumeSourceList_(volumes ? std::move(volumes) : std::make_shared<VolumeSourceList>())
{
    // Each list gets a plain pointer back to the catalog, and the destructor takes it away again.
    // Discovery does not run here, so observers can still be added before the first source
    // arrives.
    volumeSourceList_->setDelegate(this);
    directorySourceList_.setDelegate(this);
    starredSourceList_.setDelegate(this);
    // A list passed in wins over the factory, and without either the catalog has no cloud list.
    // The factory may return null as well, hence the test after it.
    cloudSourceList_ = clouds ? std::move(clouds) : (cloudFactory() ? cloudFactory()() : nullptr);
    if (cloudSourceList_)
        cloudSourceList_->setDelegate(this);
}

SourceCatalog::~SourceCatalog()
{
    // The volume list is shared and may outlive this catalog. If a second catalog was built on the
    // same list, that one is the delegate by now, and clearing it without the test would cut it
    // off from its events.
    if (volumeSourceList_->delegate() == this)
        volumeSourceList_->setDelegate(nullptr);
    // These lists are members and are destroyed after this body ends. With the delegate gone,
    // nothing they report while going down can reach a catalog that is already half destroyed.
    directorySourceList_.setDelegate(nullptr);
    starredSourceList_.setDelegate(nullptr);
    if (cloudSourceList_)
        cloudSourceList_->setDelegate(nullptr);
}

// The callers' blocks capture their arguments by reference, so the observers must be called before
// this returns; a deferred block would read dead stack variables.
void SourceCatalog::notify(const std::function<void(SourceCatalogObserver&)>& block)
{
    observers_.notifyObserversWithBlock(block);
}

void SourceCatalog::discoverAllSources()
{
    volumeSourceList_->discoverSources();
    starredSourceList_.loadSourcesFromUserDefaults();
    if (cloudSourceList_)
        cloudSourceList_->loadSourcesFromUserDefaults();
}

// Volumes are not saved: discoverAllSources() finds them anew.
void SourceCatalog::saveAllSources()
{
    saveStarredSourcesToUserDefaults();
    saveCloudSourcesToUserDefaults();
}

// ----- Volumes

VolumeSource* SourceCatalog::parentVolumeSourceFromPath(const std::string& path) const
{
    return volumeSourceList_->parentVolumeFromPath(path);
}

std::shared_ptr<VolumeSource> SourceCatalog::parentVolumeSourceRefFromPath(const std::string& path) const
{
    // The lookup by path gives a plain pointer, so the entry that owns it is searched for to
    // obtain a counted reference. The result is null when the volume found is not among sources().
    VolumeSource* volume = parentVolumeSourceFromPath(path);
    for (const auto& each : volumeSourceList_->sources())
        if (each.get() == volume)
            return each;
    return nullptr;
}

VolumeSourceList::Sources SourceCatalog::visibleAPFSSiblingsForInvisibleVolume(VolumeSource* volume) const
{
    return volumeSourceList_->visibleAPFSSiblingsForInvisibleVolume(volume);
}

VolumeSourceList::Sources SourceCatalog::invisibleAPFSSiblingsForVisibleVolume(VolumeSource* volume) const
{
    return volumeSourceList_->invisibleAPFSSiblingsForVisibleVolume(volume);
}

bool SourceCatalog::volumeHasSiblingAPFSVolumes(Source* source) const
{
    // The isVolume() test is what makes the static_cast below valid; null and other kinds of
    // source answer false.
    if (!source || !source->isVolume())
        return false;
    return volumeSourceList_->volumeHasVisibleSiblingAPFSVolumes(static_cast<VolumeSource*>(source));
}

FirmLinkedVolumeDescriptions SourceCatalog::invisibleAPFSSiblingVolumeDescriptionsForVolume(VolumeSource* volume) const
{
    FirmLinkedVolumeDescriptions descriptions;
    for (const auto& sibling : invisibleAPFSSiblingsForVisibleVolume(volume)) {
        // A sibling without disk properties is still listed, with role 0 and no group ID, so the
        // result has one entry for each sibling.
        const auto& properties = sibling->diskProperties();
        descriptions.push_back(FirmLinkedVolumeDescription::firmLinkedVolumeDesciptionWithPath(
            sibling->path(), properties ? properties->role() : 0, properties ? properties->groupID() : std::string()));
    }
    return descriptions;
}

// ----- Folders and starred folders

void SourceCatalog::connectDirectorySource(std::shared_ptr<DirectorySource> source, size_t index)
{
    directorySourceList_.connectSource(std::move(source), index);
}

void SourceCatalog::saveStarredSourcesToUserDefaults()
{
    // The connected folders are handed over with the request, so the result can depend on which
    // folders are connected at this moment.
    starredSourceList_.saveSourcesToUserDefaults(directorySourceList_.sources());
}

// ----- Cloud accounts

const std::vector<std::shared_ptr<CloudSource>>& SourceCatalog::cloudSources() const
{
    // The method returns a reference, so the empty case needs a vector that outlives the call; a
    // temporary would dangle.
    static const std::vector<std::shared_ptr<CloudSource>> none;
    return cloudSourceList_ ? cloudSourceList_->sources() : none;
}

void SourceCatalog::addCloudAccountWithCloudName(const std::string& cloudName)
{
    if (cloudSourceList_)
        cloudSourceList_->addAccountWithCloudName(cloudName);
}

void SourceCatalog::saveCloudSourcesToUserDefaults()
{
    if (cloudSourceList_)
        cloudSourceList_->saveSourcesToUserDefaults();
}

std::vector<std::string> SourceCatalog::cloudSourceSupportedCloudNames() const
{
    return cloudSourceList_ ? cloudSourceList_->supportedCloudNames() : std::vector<std::string>();
}

// ----- Relayed list events: only from the catalog's own lists

void SourceCatalog::volumeSourceListDidInsertSource(VolumeSourceList* list, VolumeSource* source, size_t index)
{
    if (list == volumeSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidInsertVolumeSource(this, source, index); });
}

void SourceCatalog::volumeSourceListDidRemoveSource(VolumeSourceList* list, VolumeSource* source)
{
    if (list == volumeSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidRemoveVolumeSource(this, source); });
}

void SourceCatalog::volumeSourceListDidUnmountSource(VolumeSourceList* list, VolumeSource* source)
{
    // The unmount itself is not relayed to the observers; the folder list is told, so that it can
    // deal with the folders on that volume.
    if (list == volumeSourceList_.get())
        directorySourceList_.parentVolumeSourceDidUnmount(source);
}

void SourceCatalog::volumeSourceListDidRenameSource(VolumeSourceList* list, VolumeSource* source,
                                                    const std::string& oldPath)
{
    // The source carries its new path already, and oldPath is the only record of the former one.
    // With oldPath /Volumes/A and the new path /Volumes/B, a folder /Volumes/A/Docs becomes
    // /Volumes/B/Docs, while /Volumes/AB/Docs would not match.
    if (list != volumeSourceList_.get() || !source)
        return;
    // Only the leading volume path moves, and only on a component boundary.
    for (const auto& folder : directorySourceList_.sources()) {
        if (folder->parentVolumeSource() != source)
            continue;
        if (auto moved = RewriteLeadingPath(folder->path(), oldPath, source->path())) {
            folder->setPath(*moved);
            // Follows setPath(), so that the name is worked out with the new path in place.
            folder->updateDisplayName();
        }
    }
    // Runs once after the loop, when the paths of all folders are final.
    directorySourceList_.updateDecoratedNamePaths();
}

void SourceCatalog::volumeSourceListDidAddInvisibleSource(VolumeSourceList* list, VolumeSource* source)
{
    if (list == volumeSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidAddInvisibleVolumeSource(this, source); });
}

void SourceCatalog::volumeSourceListDidRemoveInvisibleSource(VolumeSourceList* list, VolumeSource* source)
{
    if (list == volumeSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidRemoveInvisibleVolumeSource(this, source); });
}

void SourceCatalog::directorySourceListDidInsertSource(DirectorySourceList* list, DirectorySource* source,
                                                       size_t index)
{
    // The folder list is a member held by value, so its address identifies it.
    if (list == &directorySourceList_)
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidInsertDirectorySource(this, source, index); });
}

void SourceCatalog::directorySourceListDidRemoveSource(DirectorySourceList* list, DirectorySource* source)
{
    if (list == &directorySourceList_)
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidRemoveDirectorySource(this, source); });
}

void SourceCatalog::starredSourceListDidInsertSource(StarredSourceList* list, StarredSource* source, size_t index)
{
    if (list == &starredSourceList_)
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidInsertStarredSource(this, source, index); });
}

void SourceCatalog::starredSourceListDidRemoveSource(StarredSourceList* list, StarredSource* source)
{
    if (list == &starredSourceList_)
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidRemoveStarredSource(this, source); });
}

void SourceCatalog::cloudSourceListDidAddSource(CloudSourceListProtocol* list, CloudSource* source)
{
    if (list == cloudSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidAddCloudSource(this, source); });
}

void SourceCatalog::cloudSourceListDidRemoveSource(CloudSourceListProtocol* list, CloudSource* source)
{
    if (list == cloudSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidRemoveCloudSource(this, source); });
}

void SourceCatalog::cloudSourceListDidChangeCredentialsOfSource(CloudSourceListProtocol* list, CloudSource* source)
{
    if (list == cloudSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidChangeCredentialsOfCloudSource(this, source); });
}

void SourceCatalog::cloudSourceListDidHaveError(CloudSourceListProtocol* list,
                                                const std::shared_ptr<const RequestError>& error)
{
    if (list == cloudSourceList_.get())
        notify([&](SourceCatalogObserver& o) { o.sourceCatalogDidHaveError(this, error); });
}

} // namespace qv
