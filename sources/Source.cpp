/*
 * Implements what all kinds of sources share: setup in two steps, setters that notify observers
 * only on a real change, replacement of the scanned tree, and the stored record. createSource()
 * constructs the object and then calls initWithPath(), which must run before other use because
 * reset() and several accessors dereference the members it makes. Trees are swapped in
 * setTopmostDirectory(), whether they come from a reader or go away in reset(). A record is
 * written as marker, path and tree; deserializeSource() reads the first two, picks the class by
 * the marker and lets the new source read the rest.
 */
#include "sources/Source.h"

#include "engine/streams/ByteReaderProtocol.h"
#include "engine/streams/ByteWriterProtocol.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/items/XString.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "sources/VolumeSource.h"

#include <chrono>

namespace qv {
namespace {

// A local static is built on first use, so it exists even for a registration made while other
// files' globals are being initialized.
Source::DirectorySourceFactory& directorySourceFactory()
{
    static Source::DirectorySourceFactory factory;
    return factory;
}

// These bytes begin stored records, so changing one would make existing records unreadable.
constexpr uint8_t kVolumeMarker = 'V';
constexpr uint8_t kDirectoryMarker = 'S';

} // namespace

// Follows the system clock, so it can jump when the clock is set. A Unix time of 978307260 s gives
// 60.0.
double CurrentAbsoluteTime()
{
    // 978307200 s lie between 1970-01-01 and 2001-01-01.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
}

void Source::initWithPath(const std::string& path)
{
    path_ = path;
    restrictedDirectoriesCache_ = std::make_unique<RestrictedDirectoriesCache>();
    collector_ = std::make_unique<Collector>();
    navigationHistory_ = NavigationHistory::create();
    // The virtual factories reach the subclass here because the object is fully constructed.
    // pathDidSet() comes last, so an override finds every member in place.
    hardLinks_ = factoryHardLinks();
    clones_ = factoryClones();
    pathDidSet(true, true);
}

Source::~Source()
{
    // Observers are not told about a source that is going away: the tree is
    // let go of quietly.
    observerManager_.beginTransaction();
    // The subclass part is already destroyed, so the resetSpecialItems() call made on this path
    // runs the empty base version.
    reset();
}

void Source::setPath(const std::string& path)
{
    if (path == path_)
        return;
    path_ = path;
    // The root folder carries the last path component as its name, so moving to /data/photos
    // renames it to photos.
    if (topmostDirectory_)
        topmostDirectory_->setName(LastPathComponent(path_));
    pathDidSet(false, false);
}

void Source::pathDidSet(bool iconDidChange, bool displayNameDidChange)
{
    notifyIconDidChange(iconDidChange, displayNameDidChange);
}

void Source::setTopmostDirectory(Ref<DirectoryItem> directory)
{
    // This also covers null replacing null, so resetting a source without a tree sends no
    // notification.
    if (directory == topmostDirectory_)
        return;
    // Declared before previous, so it is destroyed after it: the old tree is released while the
    // change is still open, and the colours are computed only once that is done.
    const SourceTreeColoring::Change change = treeChange();
    // Something else may still hold a reference to the old tree, which must not go on pointing at
    // this source.
    if (topmostDirectory_)
        topmostDirectory_->setParentSource(nullptr);
    // The old tree lives until the special items have left it: they still
    // name it as their parent.
    const Ref<DirectoryItem> previous = std::move(topmostDirectory_);
    topmostDirectory_ = std::move(directory);
    if (topmostDirectory_)
        topmostDirectory_->setParentSource(this);
    // Runs once the new tree is in place, and before the observers are told, so they find the
    // special items already reset.
    resetSpecialItems();
    notifyTopmostDirectoryDidChange();
}

// Empties what belongs to the scan but keeps the path, names and flags. The tree goes last, after
// the caches and link tables that go with it.
void Source::reset()
{
    restrictedDirectoriesCache_->reset();
    if (navigationHistory_)
        navigationHistory_->reset();
    collector_->reset();
    hardLinks_->reset();
    clones_->reset();
    setTopmostDirectory(nullptr);
}

void Source::setDisplayName(const std::string& displayName)
{
    if (displayName == displayName_)
        return;
    displayName_ = displayName;
    notifyDisplayNameDidChange();
}

// Path and host changes are announced as display name changes because decoratedName() is put
// together from all three.
void Source::setDecoratedNamePath(const std::string& decoratedNamePath)
{
    if (decoratedNamePath == decoratedNamePath_)
        return;
    decoratedNamePath_ = decoratedNamePath;
    notifyDisplayNameDidChange();
}

void Source::setDecoratedNameHost(const std::string& decoratedNameHost)
{
    if (decoratedNameHost == decoratedNameHost_)
        return;
    decoratedNameHost_ = decoratedNameHost;
    notifyDisplayNameDidChange();
}

// The path part is appended without a separator and must bring its own: "Docs", "/work" and "nas"
// give "Docs/work (nas)".
std::string Source::decoratedName() const
{
    const bool hasPath = !decoratedNamePath_.empty(), hasHost = !decoratedNameHost_.empty();
    if (hasPath && hasHost)
        return displayName_ + decoratedNamePath_ + " (" + decoratedNameHost_ + ")";
    if (hasPath)
        return displayName_ + decoratedNamePath_;
    if (hasHost)
        return displayName_ + " (" + decoratedNameHost_ + ")";
    return displayName_;
}

void Source::setUnmounted(bool unmounted)
{
    if (unmounted == isUnmounted_)
        return;
    isUnmounted_ = unmounted;
    notifyUnmountedDidChange();
}

void Source::setStarred(bool starred)
{
    if (starred == isStarred_)
        return;
    isStarred_ = starred;
    // The time is stamped only when the star changes, so starring twice keeps the first time. To
    // restore a saved time, call setStarredTime() after setStarred(true), which would otherwise
    // overwrite it.
    starredTime_ = starred ? CurrentAbsoluteTime() : 0;
    notifyStarredDidChange();
}

// ----- Abstract operations: a programming error, then a neutral answer

void Source::acceptVisitor(SourceVisitor&) { QV_ABSTRACT_METHOD("Source", "acceptVisitor:"); }

// deserializeTree() casts this table to FileHardLinkTable; a subclass that returns an unrelated
// type gets no hard link table passed to the reader.
std::unique_ptr<LinkTableProtocol> Source::factoryHardLinks()
{
    // The tree's owner needs a table in any case; files count alike.
    return std::make_unique<FileHardLinkTable>();
}

std::unique_ptr<FileLinkTable> Source::factoryClones() { return std::make_unique<FileCloneTable>(); }

int Source::itemExistsAtPath(const std::string&, const Item*) const
{
    QV_ABSTRACT_METHOD("Source", "itemExistsAtPath:item:");
    return 0;
}

std::string Source::volumePath() const
{
    QV_ABSTRACT_METHOD("Source", "volumePath");
    return {};
}

bool Source::isVolume() const
{
    QV_ABSTRACT_METHOD("Source", "isVolume");
    return false;
}

bool Source::isReadOnly() const
{
    QV_ABSTRACT_METHOD("Source", "isReadOnly");
    return false;
}

bool Source::isReadOnlyPhysically() const
{
    QV_ABSTRACT_METHOD("Source", "isReadOnlyPhysically");
    return false;
}

std::string Source::displayNameAtPath(const std::string& path) const { return LastPathComponent(path); }

// ----- The source record

uint64_t Source::calculateSerializationLength() const
{
    QV_ABSTRACT_METHOD("Source", "calculateSerializationLength");
    return 0;
}

bool Source::serialize(ByteWriterProtocol&) const
{
    QV_ABSTRACT_METHOD("Source", "serialize:");
    return false;
}

bool Source::deserialize(ByteReaderProtocol&)
{
    QV_ABSTRACT_METHOD("Source", "deserialize:");
    return false;
}

bool Source::serializeWithMarker(uint8_t marker, ByteWriterProtocol& writer) const
{
    XString* xPath = XStringCreate(path_);
    // The chain stops at the first failure and fixes the order that deserializeSource() reads
    // back. After a failure the writer may already hold part of the record.
    const bool written = xPath && writer.writeUInt8(marker) && writer.writeXString(xPath);
    XStringFree(xPath);
    if (!written)
        return false;
    // A source without a tree writes just its marker and path, and that counts as success.
    return !topmostDirectory_ || serializeFull(*topmostDirectory_, writer);
}

bool Source::deserializeTree(ByteReaderProtocol& reader)
{
    ItemStreamFullOptions options;
    options.basePath = path_;
    // The reader gets this source's own link tables, so they must be ready before the read begins.
    options.hardLinks = dynamic_cast<FileHardLinkTable*>(hardLinks_.get());
    options.clones = dynamic_cast<FileCloneTable*>(clones_.get());
    options.calculateIfNoLinks = true;
    std::vector<Ref<DirectoryItem>> restricted;
    options.outRestricted = &restricted;
    std::string error;
    Ref<Item> root = deserializeFull(reader, options, &error);
    Ref<DirectoryItem> directory = refCast<DirectoryItem>(root);
    // The cast yields null both when the read failed and when the root is not a folder; a special
    // folder is refused as a root as well. The current topmost directory is left as it was.
    if (!directory || directory->isSpecial()) {
        QV_LOG("Cannot read the tree of the source at %s: %s", path_.c_str(),
               error.empty() ? "the record holds no folder" : error.c_str());
        return false;
    }
    // Marked before it is installed, so observers told by setTopmostDirectory() already see it as
    // the root.
    directory->setIsTopmostDirectory(true);
    setTopmostDirectory(std::move(directory));
    return true;
}

std::shared_ptr<Source> Source::deserializeSource(ByteReaderProtocol& reader, std::string* outError)
{
    uint8_t marker = 0;
    XStringBuffer xPath;
    if (!reader.readUInt8(marker) || !reader.readNewXString(xPath)) {
        if (outError)
            *outError = reader.error().empty() ? "the source record ends early" : reader.error();
        return nullptr;
    }
    // Checked before the factory is called, because the factory treats an unknown marker as a
    // programming error and asserts.
    if (marker != kVolumeMarker && marker != kDirectoryMarker) {
        // Bytes from a file: a damaged record, not a programming error.
        if (outError)
            *outError = "unknown source record marker " + std::to_string(marker);
        return nullptr;
    }
    const std::string path(XStringView(xPath.get()));
    std::shared_ptr<Source> source = factoryWithSerializationMarker(marker, path);
    if (!source) {
        if (outError)
            *outError = "no kind of source reads records with marker " + std::to_string(marker);
        return nullptr;
    }
    // The virtual call lets the chosen class read its own part. On failure the only reference is
    // dropped, so the partly filled source goes with it.
    if (!source->deserialize(reader)) {
        if (outError)
            *outError = reader.error().empty() ? "the source's tree cannot be read" : reader.error();
        return nullptr;
    }
    return source;
}

std::shared_ptr<Source> Source::factoryWithSerializationMarker(uint8_t marker, const std::string& path)
{
    switch (marker) {
    case kVolumeMarker: return VolumeSource::create(path);
    // Calling an empty std::function throws, so without a registered factory the result is null
    // and deserializeSource() reports it as an error.
    case kDirectoryMarker: return directorySourceFactory() ? directorySourceFactory()(path) : nullptr;
    default:
        QV_ASSERT(false, "Invalid case for item serialization marker %d", int(marker));
        return nullptr;
    }
}

// Replaces the earlier factory; passing an empty one makes folder records unreadable again.
void Source::setDirectorySourceFactory(DirectorySourceFactory factory)
{
    directorySourceFactory() = std::move(factory);
}

// ----- Notifications

void Source::notifyIconDidChange(bool iconDidChange, bool displayNameDidChange)
{
    observerManager_.notifyObserversWithBlock(
        [this, iconDidChange, displayNameDidChange](SourceObserver& observer) {
            observer.sourcePathDidChange(this, iconDidChange, displayNameDidChange);
        });
}

void Source::notifyTopmostDirectoryDidChange()
{
    observerManager_.notifyObserversWithBlock(
        [this](SourceObserver& observer) { observer.sourceTopmostDirectoryDidChange(this); });
}

void Source::notifyDisplayNameDidChange()
{
    observerManager_.notifyObserversWithBlock(
        [this](SourceObserver& observer) { observer.sourceDisplayNameDidChange(this); });
}

void Source::notifyUnmountedDidChange()
{
    observerManager_.notifyObserversWithBlock(
        [this](SourceObserver& observer) { observer.sourceIsUnmountedDidChange(this); });
}

// setStarred() calls this after storing the time, so observers read the new starredTime().
// setStarredTime() alone notifies no one.
void Source::notifyStarredDidChange()
{
    observerManager_.notifyObserversWithBlock(
        [this](SourceObserver& observer) { observer.sourceIsStarredDidChange(this); });
}

} // namespace qv
