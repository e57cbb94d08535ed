/*
 * Reads the space of a list of volumes on a background queue and merges the figures into one
 * answer for the delegate. The list is filled first and frozen by start(), so the worker can walk
 * it without a lock; the stop flag, which may change while it runs, is atomic. The delegate is
 * looked up on the main queue just before the answer.
 */
#include "sources/VolumeSummaryRequest.h"

#include "platform/core/Assert.h"
#include "platform/dispatch/Queue.h"
#include "sources/FileIcon.h"

namespace qv {

VolumeSummaryRequest::VolumeSummaryRequest(const std::string& requestedPath, const std::string& bsdName,
                                           bool supportsPurgeable, bool supportsReserved, uint64_t /*role*/,
                                           bool shouldRequestIcon)
    : shouldRequestIcon_(shouldRequestIcon)
{
    items_.push_back({supportsPurgeable, supportsReserved, true, requestedPath, bsdName});
}

void VolumeSummaryRequest::addRequestedPath(const std::string& path, const std::string& bsdName,
                                            bool supportsPurgeable, bool supportsReserved, uint64_t /*role*/,
                                            bool mounted)
{
    QV_ASSERT(!started_, "Can't be called after start");
    // A late item is dropped, because the worker may be walking items_ by then.
    if (started_)
        return;
    items_.push_back({supportsPurgeable, supportsReserved, mounted, path, bsdName});
}

void VolumeSummaryRequest::start()
{
    QV_ASSERT(!started_, "Can't be called after start");
    if (started_ || items_.empty())
        return;
    started_ = true;
    // The blocks hold the request until the answer is out, so it must already be owned by a
    // shared_ptr when it starts.
    auto self = shared_from_this();
    dispatch::Queue::global().async([self] {
        const std::string icon = self->shouldRequestIcon_ ? FileIconAtPath(self->items_.front().path) : std::string();
        VolumeSpaceSummaryRef summary = self->runSync();
        if (self->stopped_)
            return;
        dispatch::Queue::main().async([self, icon, summary] {
            // Stopped meanwhile on the main thread: no answer.
            if (self->stopped_)
                return;
            auto delegate = self->delegate_.lock();
            if (!delegate)
                return;
            if (summary)
                delegate->volumeSummaryRequestDidComplete(self.get(), icon, summary);
            else
                delegate->volumeSummaryRequestDidFail(self.get());
        });
    });
}

VolumeSpaceSummaryRef VolumeSummaryRequest::runSync() const
{
    VolumeSpaceSummaryRef result;
    for (const auto& item : items_) {
        // A stop takes effect between volumes; a read under way runs to its end.
        if (stopped_)
            break;
        auto summary = VolumeSpaceSummary::fetchForVolumePath(item.path, item.supportsPurgeable, item.supportsReserved);
        if (!summary)
            continue;
        // The first readable volume sets capacity and free space. Later ones add purgeable bytes
        // and lower the reserve, and only when mounted.
        if (!result)
            result = std::move(summary);
        else if (item.mounted)
            result = result->combineSummary(*summary);
    }
    return result;
}

} // namespace qv
