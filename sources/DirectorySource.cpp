/*
 * Represents a folder as a source and keeps its path, icon, restrictions and mount state current.
 * A summary request copies the source's state, examines the folder on a background queue and
 * returns a summary to the main queue, where the source applies it and tells the catalog when the
 * folder has appeared or vanished. The setters store a value before they notify, so observers read
 * the new state. What concerns the disk itself, such as read-only or scan support, is asked of the
 * parent volume.
 */
#include "sources/DirectorySource.h"

#include "engine/utilities/FileUtilities.h"
#include "platform/core/LocalizedText.h"
#include "platform/dispatch/Queue.h"
#include "sources/BookmarkData.h"
#include "sources/DiskProperties.h"
#include "sources/FileIcon.h"
#include "sources/SourceCatalog.h"
#include "sources/SourceVisitor.h"

namespace qv {

namespace {

constexpr uint8_t kDirectoryMarker = 'S';

// Folder sources are read back from records through the base's factory.
const bool registered = [] {
    // Runs during static initialisation; the lambda returns a value merely so that a constant can
    // hold the call.
    Source::setDirectorySourceFactory([](const std::string& path) -> std::shared_ptr<Source> {
        return DirectorySource::create(path);
    });
    return true;
}();

} // namespace

// ----- The request

DirectorySummaryRequest::DirectorySummaryRequest(std::string path, bool wasRestricted, bool wasLocked,
                                                 std::optional<std::string> lastBookmarkData, bool hasRequestedBefore)
    : path_(std::move(path)), wasRestricted_(wasRestricted), wasLocked_(wasLocked),
      lastBookmarkData_(std::move(lastBookmarkData)), hasRequestedBefore_(hasRequestedBefore)
{
}

// Reads nothing but the values copied at construction, so it can run off the main thread without
// touching the source.
DirectorySummary DirectorySummaryRequest::run() const
{
    DirectorySummary summary;
    ResolvedBookmark resolved = ResolveBookmarkedPath(path_, lastBookmarkData_);
    summary.updatedPath = resolved.path;
    summary.bookmarkData = resolved.newBookmarkData;
    // If the bookmark leads to a new place, the checks below look there. A folder moved from
    // "/a/Docs" to "/b/Docs" is examined at "/b/Docs"; without a resolved path the stored one is
    // used.
    const std::string examined = resolved.path ? *resolved.path : path_;
    // Zero means absent, and 2 means present but fully restricted. Other values count as present
    // and not fully restricted.
    const int existence = ItemExistsAtPath(examined);
    summary.pathExists = existence != 0;
    summary.isFullyRestricted = existence == 2;
    summary.isRestricted = IsPartiallyRestrictedItemAtPath(examined);
    summary.isLocked = PathIsImmutable(examined.c_str());
    // The icon is read on the first request or when a flag differs from the copied one. With
    // wasLocked_ false and the folder now locked it is read again; with both flags unchanged it
    // stays empty, which means no news.
    if (!hasRequestedBefore_ || summary.isRestricted != wasRestricted_ || summary.isLocked != wasLocked_)
        summary.icon = FileIconAtPath(examined);
    return summary;
}

void DirectorySummaryRequest::start(Completion completion)
{
    // The blocks hold the request, so it lives until they finish even if the source lets go of it.
    auto self = shared_from_this();
    dispatch::Queue::global().async([self, completion = std::move(completion)] {
        DirectorySummary summary = self->run();
        // A stop seen here saves the trip to the main queue. The second check there catches one
        // that came in between.
        if (self->isStopped_)
            return;
        dispatch::Queue::main().async([self, completion, summary = std::move(summary)] {
            if (!self->isStopped_ && completion)
                completion(self.get(), summary);
        });
    });
}

// ----- The source

std::shared_ptr<DirectorySource> DirectorySource::create(const std::string& path)
{
    (void)registered;
    return createSource<DirectorySource>(path);
}

DirectorySource::~DirectorySource() { stopSummaryRequest(); }

void DirectorySource::notify(void (DirectorySourceObserver::*call)(DirectorySource*))
{
    // The manager holds observers of the base type, so those that do not implement the directory
    // interface are skipped.
    observerManager_.notifyObserversWithBlock([this, call](SourceObserver& observer) {
        if (auto* directoryObserver = dynamic_cast<DirectorySourceObserver*>(&observer))
            (directoryObserver->*call)(this);
    });
}

void DirectorySource::setParentVolumeSource(std::shared_ptr<VolumeSource> volume)
{
    if (volume == parentVolumeSource_)
        return;
    parentVolumeSource_ = std::move(volume);
    // A source without a volume counts as having a mounted one. The decorated name is updated
    // after both fields are set.
    isParentVolumeSourceUnmounted_ = parentVolumeSource_ && parentVolumeSource_->isUnmounted();
    updateDecoratedNameHost();
}

void DirectorySource::setParentVolumeSourceUnmounted(bool unmounted)
{
    // Notifies on every call, even when the value is the same, unlike the setters below.
    isParentVolumeSourceUnmounted_ = unmounted;
    notify(&DirectorySourceObserver::directorySourceIsParentVolumeSourceUnmountedDidChange);
}

void DirectorySource::setRestricted(bool restricted)
{
    // An unchanged value causes no notification, so callers may set it freely.
    if (restricted == isRestricted_)
        return;
    isRestricted_ = restricted;
    notify(&DirectorySourceObserver::directorySourceIsRestrictedDidChange);
}

void DirectorySource::setFullyRestricted(bool fullyRestricted)
{
    if (fullyRestricted == isFullyRestricted_)
        return;
    isFullyRestricted_ = fullyRestricted;
    notify(&DirectorySourceObserver::directorySourceIsFullyRestrictedDidChange);
}

void DirectorySource::setDirectoryLocked(bool locked)
{
    if (locked == isDirectoryLocked_)
        return;
    isDirectoryLocked_ = locked;
    notify(&DirectorySourceObserver::directorySourceIsDirectoryLockedDidChange);
}

// Worked out from the path on each call, so it needs no parent volume and follows a changed path.
std::string DirectorySource::volumePath() const { return VolumeRootPathForPath(path()); }

// Without a parent volume the answer is false, as in the three queries that follow.
bool DirectorySource::isReadOnly() const { return parentVolumeSource_ && parentVolumeSource_->isReadOnly(); }

bool DirectorySource::isReadOnlyPhysically() const
{
    return parentVolumeSource_ && parentVolumeSource_->isReadOnlyPhysically();
}

bool DirectorySource::supportsParallelScan() const
{
    return parentVolumeSource_ && parentVolumeSource_->supportsParallelScan();
}

bool DirectorySource::supportsOnlySerialScan() const
{
    return parentVolumeSource_ && parentVolumeSource_->supportsOnlySerialScan();
}

std::string DirectorySource::textDescription() const
{
    // A folder whose volume is not known is described as local.
    const bool network = parentVolumeSource_ && parentVolumeSource_->isNetwork();
    return DiskTypeTextWithAttributes(
        localizedString("DiskTypes", network ? "DiskType_NetworkFolder" : "DiskType_LocalFolder"), false, isReadOnly());
}

void DirectorySource::acceptVisitor(SourceVisitor& visitor) { visitor.visitDirectorySource(this); }

bool DirectorySource::serialize(ByteWriterProtocol& writer) const
{
    return serializeWithMarker(kDirectoryMarker, writer);
}

bool DirectorySource::deserialize(ByteReaderProtocol& reader) { return deserializeTree(reader); }

void DirectorySource::startSummaryRequest()
{
    // At most one request is current. The earlier one is stopped, so its result cannot overwrite
    // the newer one.
    stopSummaryRequest();
    // The current flags go along so that run() can tell whether they changed. Until a first
    // summary has arrived, hasSummary_ is false and makes it read the icon.
    summaryRequest_ = std::make_shared<DirectorySummaryRequest>(path(), isRestricted_, isDirectoryLocked_,
                                                                bookmarkData_, hasSummary_);
    // A pending request must not keep the source alive. If the source is gone, the cast of the
    // null pointer gives null and the result is dropped.
    std::weak_ptr<Source> weakSelf = weak_from_this();
    summaryRequest_->start([weakSelf](DirectorySummaryRequest* request, const DirectorySummary& summary) {
        if (auto self = std::static_pointer_cast<DirectorySource>(weakSelf.lock()))
            self->directorySummaryRequestDidComplete(request, summary);
    });
}

void DirectorySource::stopSummaryRequest()
{
    if (summaryRequest_) {
        summaryRequest_->stop();
        summaryRequest_.reset();
    }
}

void DirectorySource::directorySummaryRequestDidComplete(DirectorySummaryRequest* request,
                                                         const DirectorySummary& summary)
{
    // Drops the result of a request that has since been replaced or stopped.
    if (request != summaryRequest_.get())
        return;
    // The source may go while the catalog hears of it.
    auto keepAlive = shared_from_this();
    // Clears the current request before the catalog is told. The summary stays valid because the
    // block that calls this owns it.
    stopSummaryRequest();
    // Read before the catalog is called, as that call may change the mount state.
    const bool wasUnmounted = isUnmounted();
    SourceCatalog* catalog = SourceCatalog::current();
    if (summary.pathExists) {
        // A folder that exists is not reported as mounted while its parent volume is marked
        // unmounted.
        if (wasUnmounted && !isParentVolumeSourceUnmounted_ && catalog)
            catalog->directorySourceDidMount(this);
        // After the first summary, an icon is taken here just to fill an empty one.
        if (!hasSummary_ || (summary.icon && icon().empty()))
            setIcon(summary.icon.value_or(std::string()));
        if (summary.bookmarkData)
            bookmarkData_ = summary.bookmarkData;
        if (summary.updatedPath && *summary.updatedPath != path())
            setPath(*summary.updatedPath);
        // run() reads a new icon on the same comparison of flags, so the icon is set together with
        // them. On the first summary the setters still notify only of values that differ.
        if (!hasSummary_ || summary.isRestricted != isRestricted_ || summary.isLocked != isDirectoryLocked_) {
            setIcon(summary.icon.value_or(std::string()));
            setRestricted(summary.isRestricted);
            setDirectoryLocked(summary.isLocked);
        }
        if (!hasSummary_ || summary.isFullyRestricted != isFullyRestricted_)
            setFullyRestricted(summary.isFullyRestricted);
    } else if (!wasUnmounted && catalog) {
        // Reported once, when a mounted folder is found missing. The path, bookmark, icon and
        // flags are not updated from such a summary.
        catalog->directorySourceDidUnmount(this);
    }
    hasSummary_ = true;
}

} // namespace qv
