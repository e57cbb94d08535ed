#include "sources/GetVolumeSizeSourceVisitor.h"

#include "engine/items/DirectoryItem.h"
#include "sources/Source.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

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
    if (item->isDirectory()) {
        const auto* directory = static_cast<const DirectoryItem*>(item);
        if (directory->isTopmostDirectory()) {
            if (auto* source = dynamic_cast<Source*>(directory->parentSource())) {
                source->acceptVisitor(*this);
                return;
            }
        }
    }
    sizeInBytes_ = item->fixedSizeInBytes();
    isSizeError_ = item->isSizeError();
}

void GetVolumeSizeSourceVisitor::takeTreeSize(const Source& source)
{
    const DirectoryItem* tree = source.topmostDirectory();
    sizeInBytes_ = tree ? tree->sizeInBytes() : 0;
}

void GetVolumeSizeSourceVisitor::visitVolumeSource(VolumeSource* source)
{
    reset();
    if (!source)
        return;
    if (source->isNetwork()) {
        takeTreeSize(*source);
        return;
    }
    const VolumeSpaceSummaryRef& summary = source->spaceSummary();
    if (!summary || summary->freeBytes() >= summary->capacityBytes())
        return;
    uint64_t used = summary->capacityBytes() - summary->freeBytes();
    if (const DirectoryItem* tree = source->topmostDirectory()) {
        const uint64_t original = tree->fixedOriginalSizeInBytes();
        const uint64_t current = tree->sizeInBytes();
        const uint64_t lost = original > current ? original - current : 0;
        used = used > lost ? used - lost : 0;
    }
    sizeInBytes_ = used;
}

// Folder and cloud sources have no class of their own in this build yet, so
// nothing visits these: a folder will answer its tree's current size
// (takeTreeSize), a cloud account its summary's used bytes less the tree's
// original size plus its current one.
void GetVolumeSizeSourceVisitor::visitDirectorySource(DirectorySource*)
{
    reset();
}

void GetVolumeSizeSourceVisitor::visitCloudSource(CloudSource*)
{
    reset();
}

} // namespace qv
