#pragma once
// Unmounting and ejecting, the stand-in for the disk arbitration service.
// The system operator asks the desktop's disk service (udisks2) first; when
// that cannot be reached and the process runs as root, it unmounts with
// umount2 itself (and detaches loop devices, ejects optical media). Refusals
// come back as results with the reason, never only as log lines.
// Calls block (a busy unmount can take long): call them off the main thread.

#include <memory>
#include <string>

namespace qv {

struct DiskOperationResult {
    enum class Status { Done, Refused, Unavailable };
    Status status = Status::Done;
    int code = 0;         // errno-style reason when known (EBUSY, EPERM, EINVAL...)
    std::string message;  // for the user and the log

    bool ok() const { return status == Status::Done; }
    static DiskOperationResult done() { return {}; }
    static DiskOperationResult refused(int code, std::string message)
    {
        return {Status::Refused, code, std::move(message)};
    }
    static DiskOperationResult unavailable(std::string message)
    {
        return {Status::Unavailable, 0, std::move(message)};
    }
};

class DiskOperator {
public:
    virtual ~DiskOperator() = default;

    // The whole disk that holds the mounted volume ("sdb" for /media/u/STICK on
    // sdb1); empty when the volume has no single disk (network, virtual,
    // spread over several disks) or is not mounted.
    virtual std::string wholeDiskOfVolume(const std::string& mountPoint) = 0;
    virtual DiskOperationResult unmountVolume(const std::string& mountPoint) = 0;
    // Unmounts every volume that still lies on the whole disk.
    virtual DiskOperationResult unmountWholeDisk(const std::string& wholeDisk) = 0;
    virtual DiskOperationResult ejectDisk(const std::string& wholeDisk) = 0;

    // The operator in use; the system one unless a test installed another.
    static std::shared_ptr<DiskOperator> current();
    static void setCurrent(std::shared_ptr<DiskOperator> diskOperator);
};

class SystemDiskOperator final : public DiskOperator {
public:
    std::string wholeDiskOfVolume(const std::string& mountPoint) override;
    DiskOperationResult unmountVolume(const std::string& mountPoint) override;
    DiskOperationResult unmountWholeDisk(const std::string& wholeDisk) override;
    DiskOperationResult ejectDisk(const std::string& wholeDisk) override;
};

} // namespace qv
