/*
 * Passes a volume or folder source's current data to its row and words the start and failure of a
 * scan. Nothing is cached: each update reads the source afresh, and each call copes with a missing
 * row.
 */
#include "window/SourceRowController.h"


#include "engine/items/DirectoryItem.h"
#include "engine/items/SizeFormatter.h"
#include "platform/core/LocalizedText.h"
#include "sources/FileSource.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSpaceSummary.h"

namespace qv {

// ----- The controller ---------------------------------------------------------------------

void SourceRowController::updateData()
{
    auto* source = fileSource();
    QVSTItemView* view = sourceView();
    if (!source || !view)
        return;
    std::string description = source->path();
    std::optional<uint64_t> capacity;
    if (source->isVolume()) {
        auto* volume = static_cast<VolumeSource*>(source);
        // The summary may not be there yet; the gauge is then left as it is and the description
        // goes out without a capacity.
        if (const auto& summary = volume->spaceSummary()) {
            capacity = summary->capacityBytes();
            const uint64_t free = summary->freeBytes();
            // Kept at 0 when free space exceeds the capacity, as the unsigned difference would
            // wrap.
            const uint64_t used = summary->capacityBytes() > free ? summary->capacityBytes() - free : 0;
            view->updateGauge(true, summary->capacityBytes(), used, free, summary->reservedBytes(), false);
        }
    }
    view->updateDescription(source->icon(), source->isReadOnly() ? 1 : 0, false, source->displayName(), description,
                            capacity);
    if (DirectoryItem* tree = source->topmostDirectory())
        view->updateScannedBytes(true, tree->sizeInBytes());
    else
        view->updateScannedBytes(false, 0);
    // Ready means that a scanned tree exists, the same test that decides on the size above.
    view->setReady(source->topmostDirectory() != nullptr);
}

void SourceRowController::refreshSourceAsync()
{
    updateData();
}

std::function<std::shared_ptr<const VolumeSpaceSummary>()> SourceRowController::factorySummaryRequest()
{
    FileSource* source = fileSource();
    if (!source || !source->isVolume())
        return {};
    const std::string path = source->path();
    // Holds its own copy of the path, so it may outlive the source.
    return [path] { return VolumeSpaceSummary::fetchForVolumePath(path, false, true); };
}

void SourceRowController::scanningDidStart()
{
    // Sets the message only; it does not switch the row to its progress state.
    if (QVSTItemView* view = sourceView())
        view->updateScanProgressActiveMessage(localizedString("SourcePageView", "Source_Scanning"));
}

std::string SourceRowController::scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>&)
{
    const std::string message = localizedString("SourcePageView", "Source_ScanFailed") + " (" + std::to_string(result)
                                + ")";
    if (QVSTItemView* view = sourceView()) {
        // The state goes first, then the title that explains it; the second argument stays empty
        // because the message already holds the result number.
        view->setErrorState();
        view->updateErrorTitle(message, {});
    }
    return message;
}

} // namespace qv
