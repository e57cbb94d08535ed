#pragma once
// Gathers the space summary of a volume (and of sibling volumes folded into
// it) off the main thread: made, extended and started on the main thread, the
// work runs on the default global queue, and one answer comes back to the
// delegate on the main queue unless the request was stopped first.

#include "sources/VolumeSpaceSummary.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class VolumeSummaryRequest;

class VolumeSummaryRequestDelegate {
public:
    virtual ~VolumeSummaryRequestDelegate() = default;
    // `icon` is an icon-theme name, empty when none was asked for or found.
    virtual void volumeSummaryRequestDidComplete(VolumeSummaryRequest* request, const std::string& icon,
                                                 const VolumeSpaceSummaryRef& spaceSummary) = 0;
    virtual void volumeSummaryRequestDidFail(VolumeSummaryRequest* request) = 0;
};

struct VolumeSummaryRequestItem {
    bool supportsPurgeable = false;
    bool supportsReserved = false;
    bool mounted = false;
    std::string path;
    std::string bsdName;
};

class VolumeSummaryRequest : public std::enable_shared_from_this<VolumeSummaryRequest> {
public:
    // The role is accepted for the callers' sake and not kept.
    VolumeSummaryRequest(const std::string& requestedPath, const std::string& bsdName, bool supportsPurgeable,
                         bool supportsReserved, uint64_t role, bool shouldRequestIcon);

    void addRequestedPath(const std::string& path, const std::string& bsdName, bool supportsPurgeable,
                          bool supportsReserved, uint64_t role, bool mounted);
    void start();
    // The summary of all items, on the calling thread (nullptr when none
    // could be read).
    VolumeSpaceSummaryRef runSync() const;
    void stop() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

    std::weak_ptr<VolumeSummaryRequestDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<VolumeSummaryRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<VolumeSummaryRequestItem>& items() const { return items_; }

private:
    std::vector<VolumeSummaryRequestItem> items_;
    bool shouldRequestIcon_ = false;
    bool started_ = false;
    std::atomic<bool> stopped_{false};
    std::weak_ptr<VolumeSummaryRequestDelegate> delegate_;
};

} // namespace qv
