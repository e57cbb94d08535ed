#pragma once
// The long work of the helper: scanning a folder, deleting the items named in
// a tree under a folder, deleting a whole folder. Each request is filed in its
// registry under the client's identifier while it runs, and reports progress
// through AdminProgressingRequestProtocol.
//
// The requests do not work yet: they stand in for the scanning and deletion
// engine's tasks, touch nothing and answer "nothing done" (no data and the
// result kAdminResultNothingDone), so that the application keeps its tree as
// it was.

#include "engine/AdminHelperProtocol.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace qv {

class AdminProgressingRequestProtocol {
public:
    virtual ~AdminProgressingRequestProtocol() = default;
    virtual uint64_t absProgressCount() const = 0;
    virtual double relProgress() const = 0;
    virtual double lastActivityTime() const = 0;
};

// What the three requests share: the stop flag, the activity time, the result.
class AdminRequestBase : public AdminProgressingRequestProtocol {
public:
    AdminRequestBase(std::string path, bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                     uint64_t maxConcurrentTaskCount);

    // Runs the whole request on the calling thread.
    virtual AdminData startOutResult(uint64_t& result) = 0;
    void stop() { isStopped_ = true; }
    bool isStopped() const { return isStopped_; }

    uint64_t absProgressCount() const override { return absProgressCount_; }
    double relProgress() const override { return relProgress_; }
    double lastActivityTime() const override { return lastActivityTime_; }
    uint64_t maxConcurrentTaskCount() const { return maxConcurrentTaskCount_; }
    const std::string& path() const { return path_; }

protected:
    std::string path_;
    bool supportsPhysicalSize_;
    bool useAbsoluteProgress_;
    double relProgressFactor_;
    uint64_t maxConcurrentTaskCount_;
    std::atomic<bool> isStopped_{false};
    std::atomic<uint64_t> absProgressCount_{0};
    std::atomic<double> relProgress_{0};
    std::atomic<double> lastActivityTime_{0};
};

class AdminScanRequest final : public AdminRequestBase {
public:
    AdminScanRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize, bool useAbsoluteProgress,
                     double relProgressFactor, uint64_t maxConcurrentTaskCount);
    AdminData startOutResult(uint64_t& result) override;

private:
    FirmLinkNodeRef firmLinks_;
};

class AdminScanDeletionRequest final : public AdminRequestBase {
public:
    AdminScanDeletionRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize,
                             bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount);
    AdminData startOutResult(uint64_t& result) override;
    uint64_t deletedBytes() const { return deletedBytes_; }

private:
    FirmLinkNodeRef firmLinks_;
    std::atomic<uint64_t> deletedBytes_{0};
};

class AdminModelDeletionRequest final : public AdminRequestBase {
public:
    AdminModelDeletionRequest(std::string path, AdminData namesData, bool supportsPhysicalSize,
                              bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount);
    AdminData startOutResult(uint64_t& result) override;
    uint64_t deletedBytes() const { return deletedBytes_; }

private:
    AdminData namesData_;
    std::atomic<uint64_t> deletedBytes_{0};
};

} // namespace qv
