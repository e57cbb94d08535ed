#pragma once
// Unmounts a mounted volume and, when asked, every other volume of its disk
// and then ejects (or powers off) the disk. Fire-and-forget: the caller keeps
// no reference; the request keeps itself alive until its last step is done.
// Each step runs on a global queue (the disk service may take long) and its
// answer comes back on the main queue, where the next step starts. A refused
// step is logged and the next is tried anyway, as the disk service would; the
// optional completion hears every refusal, so the user can be told why the
// volume is still there.

#include "platform/disks/DiskOperator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

struct EjectionResult {
    DiskOperationResult volumeUnmount;
    std::optional<DiskOperationResult> wholeDiskUnmount; // only when ejecting
    std::optional<DiskOperationResult> diskEject;        // only when ejecting

    bool ok() const
    {
        return volumeUnmount.ok() && (!wholeDiskUnmount || wholeDiskUnmount->ok()) && (!diskEject || diskEject->ok());
    }
    // The first refusal's text, empty when everything went through.
    std::string firstRefusal() const;
};

class EjectionRequest : public std::enable_shared_from_this<EjectionRequest> {
public:
    enum Phase : uint64_t { UnmountingVolume = 0, UnmountingWholeDisk = 1, EjectingDisk = 2 };
    using Completion = std::function<void(const EjectionResult&)>;

    // Main thread. The completion (may be empty) runs on the main queue once
    // the request is done, or at once when the path is not a mounted volume.
    static void unmountVolumeAtPath(const std::string& volumePath, bool shouldEject, Completion completion = {});

    EjectionRequest(std::string volumePath, bool shouldEject, Completion completion = {});
    ~EjectionRequest();

    // False when the path is not a mounted volume; nothing happens then.
    bool start();
    void reset();

    uint64_t phase() const { return currPhase_; }
    const std::string& volumePath() const { return volumePath_; }

private:
    void runStep(std::function<DiskOperationResult(DiskOperator&)> step);
    void callbackDidArriveWithError(const DiskOperationResult& result);
    void finish();

    std::string volumePath_;
    uint64_t currPhase_ = UnmountingVolume;
    bool shouldEject_ = false;
    std::shared_ptr<DiskOperator> session_; // the disk service, set while started
    std::string disk_;                      // the whole disk, when ejecting
    EjectionResult result_;
    Completion completion_;
};

} // namespace qv
