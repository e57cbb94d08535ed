#include "sources/GetVolumeSizeSourceVisitor.h"

#include "engine/items/DirectoryItem.h"
#include "sources/CloudSource.h"
#include "sources/Source.h"
#include "sources/VolumeSource.h"

namespace qv {

void GetVolumeSizeSourceVisitor::reset()
{
    isSizeError_ = false;
    sizeInBytes_ = 0;
}

void GetVolumeSizeSourceVisitor::visitItem(const Item* item)
{
    reset();
    if (!item)
        return;
    if (item->topmostDirectory() == item) {
        auto* source = dynamic_cast<Source*>(static_cast<const DirectoryItem*>(item)->parentSource());
        if (auto* volume = dynamic_cast<VolumeSource*>(source)) {
            volume->acceptVisitor(*this);
            return;
        }
        if (auto* cloud = dynamic_cast<CloudSource*>(source)) {
            cloud->acceptVisitor(*this);
            return;
        }
        if (source) {
            // Folder sources do not exist as a class of their own yet; the
            // folder rule is what any non-volume source gets meanwhile.
            visitFolderTree(*source);
            return;
        }
        // A tree without a source (tests, tools): its own size.
    }
    sizeInBytes_ = item->fixedSizeInBytes();
    isSizeError_ = item->isSizeError();
}

void GetVolumeSizeSourceVisitor::visitVolumeSource(VolumeSource* source)
{
    reset();
    if (!source)
        return;
    const DirectoryItem* tree = source->topmostDirectory();
    if (source->isNetwork()) {
        sizeInBytes_ = tree ? tree->sizeInBytes() : 0;
        return;
    }
    const VolumeSpaceSummaryRef& summary = source->spaceSummary();
    if (!summary)
        return;
    if (summary->freeBytes() >= summary->capacityBytes())
        return;
    uint64_t used = summary->capacityBytes() - summary->freeBytes();
    if (tree) {
        const uint64_t original = tree->fixedOriginalSizeInBytes();
        const uint64_t current = tree->sizeInBytes();
        const uint64_t lost = original > current ? original - current : 0;
        used = used > lost ? used - lost : 0;
    }
    sizeInBytes_ = used;
}

void GetVolumeSizeSourceVisitor::visitDirectorySource(DirectorySource*)
{
    // Reached once folder sources dispatch here; they are measured through
    // visitFolderTree until then.
    reset();
}

void GetVolumeSizeSourceVisitor::visitCloudSource(CloudSource* source)
{
    reset();
    if (!source || !source->spaceSummary())
        return;
    // The account's used bytes, less what was collected or deleted since the scan.
    uint64_t used = source->spaceSummary()->usedBytes();
    if (const DirectoryItem* tree = source->topmostDirectory()) {
        const uint64_t original = tree->fixedOriginalSizeInBytes();
        const uint64_t current = tree->sizeInBytes();
        const uint64_t lost = original > current ? original - current : 0;
        used = used > lost ? used - lost : 0;
    }
    sizeInBytes_ = used;
}

void GetVolumeSizeSourceVisitor::visitFolderTree(const Source& source)
{
    const DirectoryItem* tree = source.topmostDirectory();
    sizeInBytes_ = tree ? tree->sizeInBytes() : 0;
}

} // namespace qv
