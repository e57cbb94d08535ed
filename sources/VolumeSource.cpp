/*
 * Represents a mounted volume as a source: its disk properties, its space figures and the special
 * items that show those figures in the scanned tree. A summary request delivers the figures, and
 * setSpaceSummary() stores them, rebuilds the special items and tells observers if the figures
 * differ. Laying out the tree always starts from a full reset, in which all special items are
 * hidden; those with something to show are then given sizes and revealed. Starting a request stops
 * the previous one, and results are accepted only from the current request.
 */
#include "sources/VolumeSource.h"

#include "engine/streams/ByteReaderProtocol.h"
#include "engine/streams/ByteWriterProtocol.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/items/XString.h"
#include "platform/disks/FileSystemKinds.h"
#include "sources/SourceSpecialItems.h"
#include "sources/SourceVisitor.h"

#include <cstdio>
#include <strings.h>

namespace qv {
namespace {

constexpr uint8_t kVolumeMarker = 'V';

// Yields 0 where an unsigned subtraction would wrap: 3 less 5 gives 0, not a huge number.
uint64_t saturatingSubtract(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

} // namespace

std::shared_ptr<VolumeSource> VolumeSource::create(const std::string& path)
{
    return createSource<VolumeSource>(path);
}

VolumeSource::~VolumeSource() { stopSummaryRequest(); }

void VolumeSource::queryDiskProperties()
{
    // The first reading takes the mount's read-only flag; later readings keep
    // what the owners have set since.
    const bool hadProperties = diskProperties_ != nullptr;
    const bool wasReadOnly = hadProperties && diskProperties_->isReadOnly();
    diskProperties_ = DiskProperties::diskPropertiesWithPath(path());
    if (hadProperties)
        diskProperties_->setReadOnly(wasReadOnly);
    updateDecoratedNameHost();
}

void VolumeSource::setFirstSlice(bool isFirstSlice, bool isLastSlice)
{
    // Both flags are stored before the single notification, so observers see a consistent pair.
    const bool changed = isFirstSlice != isFirstSlice_ || isLastSlice != isLastSlice_;
    isFirstSlice_ = isFirstSlice;
    isLastSlice_ = isLastSlice;
    if (changed)
        notifySliceDidChange();
}

std::string VolumeSource::bsdName() const { return diskProperties_ ? diskProperties_->partitionBsdName() : ""; }

std::string VolumeSource::bestAvailablePersistentUniqueID() const
{
    if (!diskProperties_)
        return {};
    // The disk's own ID is preferred; a network volume without one is identified by its address,
    // and any other gives an empty string.
    if (!diskProperties_->uniqueID().empty())
        return diskProperties_->uniqueID();
    return diskProperties_->isNetwork() ? diskProperties_->networkAddress() : std::string();
}

std::string VolumeSource::bestAvailableParentDiskName() const
{
    if (!diskProperties_)
        return {};
    // A network volume without parent disks uses its host instead, so volumes from one server
    // share a parent name.
    if (!diskProperties_->parentDisksBsdNames().empty())
        return diskProperties_->parentDisksBsdNames().front();
    return diskProperties_->isNetwork() ? hostOfNetworkAddress(diskProperties_->networkAddress()) : std::string();
}

std::string VolumeSource::textDescription() const
{
    return diskProperties_ ? diskProperties_->formatTextDescriptionWithFirstSlice(isFirstSlice_) : std::string();
}

bool VolumeSource::isReadOnlyPhysically() const
{
    if (!diskProperties_)
        return false;
    const uint64_t type = diskProperties_->diskType();
    // The range test relies on the disk type constants from DiskTypeDiskImage to DiskTypeBD being
    // consecutive in meaning; a type added between them is included.
    return type >= DiskTypeDiskImage && type <= DiskTypeBD && diskProperties_->isReadOnly();
}

void VolumeSource::unmount(EjectionRequest::Completion completion)
{
    // The flag is true only when this volume is both the first and the last slice.
    EjectionRequest::unmountVolumeAtPath(path(), isFirstSlice_ && isLastSlice_, std::move(completion));
}

// ----- Space

void VolumeSource::startSummaryRequestWithInvisibleVolumes(
    const std::vector<std::shared_ptr<VolumeSource>>& invisibleVolumes)
{
    stopSummaryRequest();
    summaryRequest_ = makeSummaryRequestWithInvisibleVolumes(invisibleVolumes);
    auto self = std::static_pointer_cast<VolumeSource>(shared_from_this());
    // This pointer shares ownership with the source itself but points to its delegate interface,
    // so no second reference count arises.
    summaryRequest_->setDelegate(std::shared_ptr<VolumeSummaryRequestDelegate>(self, self.get()));
    summaryRequest_->start();
}

void VolumeSource::stopSummaryRequest()
{
    if (!summaryRequest_)
        return;
    summaryRequest_->stop();
    // The delegate is cleared before the request is released, as others may still hold the request
    // and it must no longer report here.
    summaryRequest_->setDelegate({});
    summaryRequest_.reset();
}

std::shared_ptr<VolumeSummaryRequest> VolumeSource::makeSummaryRequestWithInvisibleVolumes(
    const std::vector<std::shared_ptr<VolumeSource>>& invisibleVolumes) const
{
    // May be null before the properties are read; the request then covers this path alone, as the
    // loop below skips every invisible volume.
    const DiskProperties* p = diskProperties_.get();
    // Every Linux file system reports what it keeps back for root through
    // statvfs: reserved space is asked for everywhere, not only on one type.
    auto request = std::make_shared<VolumeSummaryRequest>(
        path(), bsdName(), p && p->supportsPurgeable() && !p->isUnderlyingReadOnly(), true, p ? p->role() : 0,
        spaceSummary_ == nullptr);
    for (const auto& volume : invisibleVolumes) {
        const DiskProperties* q = volume ? volume->diskProperties().get() : nullptr;
        if (!q || !p || q->role() == DiskProperties::systemRole())
            continue;
        // An empty group ID on either side counts as a match; otherwise the IDs are compared
        // ignoring case.
        const bool groupsMatch = p->groupID().empty() || q->groupID().empty()
                                 || strcasecmp(p->groupID().c_str(), q->groupID().c_str()) == 0;
        // The startup volume takes in matching volumes of any role but the system one, other
        // volumes only those with the data role.
        if (!groupsMatch || !(isStartupVolume() || q->role() == VolumeRoleData))
            continue;
        request->addRequestedPath(volume->path(), volume->bsdName(), q->supportsPurgeable() && !q->isReadOnly(), true,
                                  q->role(), true);
    }
    return request;
}

void VolumeSource::volumeSummaryRequestDidComplete(VolumeSummaryRequest* request, const std::string& icon,
                                                   const VolumeSpaceSummaryRef& spaceSummary)
{
    // Compared by address to turn away a replaced request. The request is not used after
    // stopSummaryRequest(), which may release it.
    if (request != summaryRequest_.get())
        return;
    stopSummaryRequest();
    // An icon is taken with the first summary or while there is none; an empty one never replaces
    // what is set.
    if (!spaceSummary_ || (this->icon().empty() && !icon.empty()))
        if (!icon.empty())
            setIcon(icon);
    if (!isUnmounted())
        setSpaceSummary(spaceSummary);
}

void VolumeSource::volumeSummaryRequestDidFail(VolumeSummaryRequest* request)
{
    if (request != summaryRequest_.get())
        return;
    // Only the request ends; an earlier summary and its figures stay.
    stopSummaryRequest();
}

void VolumeSource::setSpaceSummary(VolumeSpaceSummaryRef summary)
{
    // Both comparisons need the old summary, so they come before the move.
    const bool same = spaceSummary_ && summary && spaceSummary_->isEqualToSummary(*summary);
    const bool first = !spaceSummary_;
    spaceSummary_ = std::move(summary);
    {
        // Stays alive to the end of the block and so spans the tree update. The update runs even
        // for equal figures; only the notification is skipped.
        const SourceTreeColoring::Change change = spaceFiguresChange(first);
        updateTopmostDirectoryOnSpaceSummaryChange();
    }
    if (!same)
        notifySpaceSummaryDidChange();
}

SpecialItem* VolumeSource::specialItem(SpecialType type) const
{
    return sourceSpecialItem(specialItems_, type);
}

void VolumeSource::resetSpecialItems()
{
    DirectoryItem* topmost = topmostDirectory();
    if (topmost)
        topmost->makeChildItems();

    const auto make = [this](SpecialType type) {
        // Items already made are used again, so pointers to them stay valid across resets.
        // Snapshots have a factory function of their own.
        return sourceSpecialItemMadeIfMissing(specialItems_, type, [](SpecialType made) {
            return made == SpecialType::Snapshots ? SpecialItemFactory::factorySnapshotsItem()
                                                  : SpecialItemFactory::factorySpecialItemByType(made);
        });
    };

    SpecialItem* freeSpace = make(SpecialType::FreeSpace);
    // Taken out of its old folder first, so that a repeated reset does not list it twice.
    freeSpace->remove();
    if (topmost)
        topmost->insertObject(Ref<Item>(freeSpace), 0);

    make(SpecialType::AvailableSpace);

    // Asked before make() adds the item, since only a new Hidden Space needs its child list
    // created.
    const bool hadHidden = specialItems_.count(SpecialType::HiddenSpace) > 0;
    SpecialItem* hidden = make(SpecialType::HiddenSpace);
    hidden->remove();
    if (topmost)
        topmost->addObjectToChildItems(Ref<Item>(hidden));
    if (!hadHidden)
        hidden->makeChildItems();

    for (SpecialType type : {SpecialType::PurgeableSpace, SpecialType::Snapshots, SpecialType::UnknownSpace}) {
        // An item already in the map was put under Hidden Space by an earlier reset and must not
        // be added again.
        if (specialItems_.count(type))
            continue;
        hidden->addObjectToChildItems(Ref<Item>(make(type)));
    }
    // Reserved space is free blocks that only root may write: it lies inside
    // the free space, not the hidden one, and like the available space it
    // is kept here only and listed beside the tree.
    make(SpecialType::ReservedSpace);

    for (auto& [type, item] : specialItems_) {
        auto* special = static_cast<SpecialItem*>(item.get());
        // Snapshots keep their size, which the layout below replaces only when it is marked as an
        // error.
        if (type != SpecialType::Snapshots)
            special->resetAllSizes();
        special->setHidden(true);
    }
}

void VolumeSource::updateTopmostDirectoryOnSpaceSummaryChange()
{
    resetSpecialItems();
    DirectoryItem* topmost = topmostDirectory();
    // Checked after the reset, so without a summary, or on a network volume, the special items
    // stay hidden.
    if (!topmost || !spaceSummary_ || isNetwork())
        return;
    // Must follow the reset, or sizes left from the previous layout could count as scanned.
    topmost->calculateSizeInBytesWithoutCollected();
    const uint64_t scanned = topmost->fixedOriginalSizeInBytes();
    const VolumeSpaceSummary& summary = *spaceSummary_;
    const uint64_t capacity = summary.capacityBytes(), free = summary.freeBytes();

    SpecialItem* freeSpace = specialItem(SpecialType::FreeSpace);
    freeSpace->setBothSizesInBytesToBytes(free);
    freeSpace->setHidden(false);

    // Guards the unsigned subtraction; if free space reaches the capacity, Free Space alone is
    // shown.
    if (capacity > free) {
        // Used: every block that is not free (du's and df's figure), so
        // the hidden space is what is used and was not scanned.
        const uint64_t used = capacity - free;
        // With capacity 100, free 30 and scanned 50, used is 70 and hidden is 20. A scan that
        // found more than is used gives 0.
        const uint64_t hiddenBytes = used < scanned ? 0 : used - scanned;
        const uint64_t reserved = summary.reservedBytes();
        uint64_t purgeable = summary.purgeableBytes();
        if (!isAPFS() && purgeable > 0) {
            // This folder was scanned, so its bytes are already in the scanned total and would
            // count twice if they stayed in the purgeable figure.
            if (Item* backups = topmost->findChildItemByName(".MobileBackups", true))
                purgeable = saturatingSubtract(purgeable, backups->fixedOriginalSizeInBytes());
        }
        SpecialItem* hidden = specialItem(SpecialType::HiddenSpace);
        hidden->setFixedSizeInBytes(hiddenBytes);
        const uint64_t known = purgeable;

        if (purgeable > 0) {
            SpecialItem* item = specialItem(SpecialType::PurgeableSpace);
            item->setBothSizesInBytesToBytes(purgeable);
            item->setFixedSizeInBytes(purgeable);
            item->setHidden(false);
        }
        // Reserved space is shown wherever the file system keeps some (ext4
        // keeps 5% by default), not only on one file-system type: free less
        // available.
        if (reserved > 0) {
            SpecialItem* item = specialItem(SpecialType::ReservedSpace);
            item->setBothSizesInBytesToBytes(reserved);
            item->setFixedSizeInBytes(reserved);
            item->setHidden(false);
        }
        if (hasSnapshots()) {
            SpecialItem* snapshots = specialItem(SpecialType::Snapshots);
            snapshots->setHidden(false);
            // Fills in the purgeable figure only where no valid size is known.
            if (snapshots->isSizeError())
                snapshots->setFixedSizeInBytes(purgeable);
        }
        // Continuing with hidden 20 and purgeable 5, unknown is 15.
        if (hiddenBytes > known) {
            const uint64_t unknownBytes = hiddenBytes - known;
            SpecialItem* unknown = specialItem(SpecialType::UnknownSpace);
            unknown->setBothSizesInBytesToBytes(unknownBytes);
            unknown->setFixedSizeInBytes(unknownBytes);
            // Unknown space is shown only beside a known part and from 1% of it: 5 against 1000
            // stays hidden, 15 against 5 appears. With nothing known it would merely equal the
            // whole hidden space; the first test also prevents a division by zero.
            if (known > 0 && double(unknownBytes) / double(known) >= 0.01 && hidden->childCount() > 0)
                unknown->setHidden(false);
        }
        hidden->setHidden(false);
        // Needs the sizes of the children, so it comes after they are set.
        hidden->calculateSizeInBytesRecursively();

        SpecialItem* available = specialItem(SpecialType::AvailableSpace);
        available->setBothSizesInBytesToBytes(summary.availableBytes());
        available->setHidden(false);
    }
    // Repeated because the special items now have sizes that the first calculation could not
    // include.
    topmost->calculateSizeInBytesWithoutCollected();
    // The special items joined the folder before they had a size: sorted
    // now, Hidden Space stands where its size puts it, not among the
    // smallest items.
    topmost->sortChildItemsBySizeNonRecursively();
}

std::string VolumeSource::logSummary() const
{
    if (!spaceSummary_)
        return {};
    const VolumeSpaceSummary& s = *spaceSummary_;
    uint64_t scanned = 0;
    // Sums the direct children without the special ones, so free and hidden space do not count as
    // scanned. Without a tree the sum is 0 and all used space is reported as hidden.
    if (const DirectoryItem* topmost = topmostDirectory())
        for (const Ref<Item>& child : topmost->childItems())
            if (!child->isSpecial())
                scanned += child->fixedOriginalSizeInBytes();
    const uint64_t used = saturatingSubtract(s.capacityBytes(), s.freeBytes());
    const uint64_t totalHidden = saturatingSubtract(used, scanned);
    // With used 70, scanned 50 and purgeable 5, total hidden is 20 and left hidden 15.
    const uint64_t leftHidden = saturatingSubtract(totalHidden, s.purgeableBytes());
    const auto gb = [](uint64_t bytes) { return double(bytes) * 1e-9; };
    char text[1024];
    // The size limit cuts off text that is too long but still terminates it, so printing and
    // returning it both work.
    std::snprintf(text, sizeof text,
                  "Capacity:\t%llu\t%.02f\nFree:\t%llu\t%.02f\nReserved:\t%llu\t%.02f\nPurgeable:\t%llu\t%.02f\n"
                  "Scanned:\t%llu\t%.02f\n\n"
                  "Used:\t%llu\t%.02f\nTotal Hidden:\t%llu\t%.02f\nLeft Hidden:\t%llu\t%.02f\nAvailable:\t%llu\t%.02f\n"
                  "Used without purgeable:\t%llu\t%.02f\n\n",
                  (unsigned long long)s.capacityBytes(), gb(s.capacityBytes()), (unsigned long long)s.freeBytes(),
                  gb(s.freeBytes()), (unsigned long long)s.reservedBytes(), gb(s.reservedBytes()),
                  (unsigned long long)s.purgeableBytes(), gb(s.purgeableBytes()), (unsigned long long)scanned,
                  gb(scanned), (unsigned long long)used, gb(used), (unsigned long long)totalHidden, gb(totalHidden),
                  (unsigned long long)leftHidden, gb(leftHidden),
                  (unsigned long long)s.availableBytes(), gb(s.availableBytes()),
                  (unsigned long long)saturatingSubtract(used, s.purgeableBytes()),
                  gb(saturatingSubtract(used, s.purgeableBytes())));
    std::fputs(text, stdout);
    return text;
}

void VolumeSource::acceptVisitor(SourceVisitor& visitor) { visitor.visitVolumeSource(this); }

uint64_t VolumeSource::calculateSerializationLength() const
{
    XString* xPath = XStringCreate(path());
    // The 1 is the marker byte. This sum has to agree with what serialize() writes, so a change to
    // one needs the other.
    uint64_t length = 1 + XStringSize(xPath);
    XStringFree(xPath);
    if (const DirectoryItem* topmost = topmostDirectory())
        length += calculateSerializationLengthFull(*topmost);
    return length;
}

bool VolumeSource::serialize(ByteWriterProtocol& writer) const { return serializeWithMarker(kVolumeMarker, writer); }

bool VolumeSource::deserialize(ByteReaderProtocol& reader) { return deserializeTree(reader); }

void VolumeSource::notifySliceDidChange()
{
    observerManager_.notifyObserversWithBlock([this](SourceObserver& observer) {
        // The manager holds observers of sources in general; those that do not watch volumes are
        // passed over.
        if (auto* volumeObserver = dynamic_cast<VolumeSourceObserver*>(&observer))
            volumeObserver->volumeSourceSliceDidChange(this);
    });
}

void VolumeSource::notifySpaceSummaryDidChange()
{
    observerManager_.notifyObserversWithBlock([this](SourceObserver& observer) {
        if (auto* volumeObserver = dynamic_cast<VolumeSourceObserver*>(&observer))
            volumeObserver->volumeSourceSpaceSummaryDidChange(this);
    });
}

} // namespace qv
