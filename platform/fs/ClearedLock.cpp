#include "platform/fs/ClearedLock.h"

#include "platform/core/Log.h"
#include "platform/fs/ClearedFlagsRecord.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/UnlockRule.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::fs {
namespace {

// An object as the system tells it apart: its device and inode.
using ObjectID = std::pair<uint64_t, uint64_t>;

struct Cleared {
    int fd = -1;
    ObjectID object;
    std::shared_ptr<ClearedFlagsRecord> record; // where it is written down, if anywhere
    uint64_t recordID = 0;
};

// The process's way of clearing and what it has cleared; never destroyed,
// as a lock may be put back while the process ends.
struct Clearing {
    std::mutex mutex;
    bool recorded = false; // root's helper: nothing cleared that is not written down
    std::shared_ptr<ClearedFlagsRecord> record;
    std::map<uint64_t, Cleared> cleared; // by serial
    uint64_t nextSerial = 1;
    // Objects whose flags are being cleared here, or put back for an earlier
    // process: one at a time for each object, so that neither sets flags on
    // it from what it read before the other changed them.
    std::set<ObjectID> claimed;
    std::condition_variable released;
    std::atomic<bool> writeFailing{false};
    bool stopped = false; // stopClearingLocks
    std::condition_variable unlisted; // an object left `cleared`
};

Clearing& clearing()
{
    static auto* state = new Clearing;
    return *state;
}

// Writes the object down where the process keeps a record; false when it
// must keep its flags.
bool writeDown(int fd, uint32_t flags, std::shared_ptr<ClearedFlagsRecord>* record, uint64_t* id)
{
    Clearing& state = clearing();
    {
        std::lock_guard lock(state.mutex);
        if (!state.recorded)
            return true;
        *record = state.record;
    }
    if (!*record)
        return false; // its opening failed, and was logged then
    RecordedObject object;
    std::string reason;
    if (!RecordedObject::describe(fd, flags, &object, &reason) || !(*record)->add(object, id, &reason)) {
        // Once for a spell of failures, not for each lock that stays.
        if (!state.writeFailing.exchange(true))
            QV_LOG("Helper leaves locks on while it cannot write them down: %s", reason.c_str());
        return false;
    }
    state.writeFailing = false;
    return true;
}

// The object's claim, taken once no one else holds it, for as long as this
// lives.
class Claim {
public:
    explicit Claim(ObjectID object) : object_(object)
    {
        Clearing& state = clearing();
        std::unique_lock lock(state.mutex);
        state.released.wait(lock, [&] { return !state.claimed.count(object_); });
        state.claimed.insert(object_);
    }
    ~Claim()
    {
        Clearing& state = clearing();
        {
            std::lock_guard lock(state.mutex);
            state.claimed.erase(object_);
        }
        state.released.notify_all();
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    ObjectID object_;
};

} // namespace

ClearedLock::ClearedLock(ClearedLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), flags_(std::exchange(other.flags_, 0)), serial_(std::exchange(other.serial_, 0))
{
}

ClearedLock& ClearedLock::operator=(ClearedLock&& other) noexcept
{
    if (this != &other) {
        putBack();
        fd_ = std::exchange(other.fd_, -1);
        flags_ = std::exchange(other.flags_, 0);
        serial_ = std::exchange(other.serial_, 0);
    }
    return *this;
}

bool ClearedLock::clear(int fd, int parentFD, ClearedLock* out)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    const ObjectID object{uint64_t(status.st_dev), uint64_t(status.st_ino)};
    // Its flags read once a put-back of an earlier process's is done with it.
    Claim claim(object);
    uint32_t flags = 0;
    if (getFileFlagsAt(fd, "", &flags) != 0)
        return false;
    const uint32_t locking = flags & kLockingFileFlags;
    if (!locking) {
        *out = ClearedLock(fd, 0, 0);
        return true;
    }
    // A lock that is all that keeps some user out stays: the moment it is
    // off is one that user could stretch at will (UnlockRule.h).
    if (lockKeepsAUserOut(fd, parentFD))
        return false;
    std::shared_ptr<ClearedFlagsRecord> record;
    uint64_t recordID = 0;
    if (!writeDown(fd, locking, &record, &recordID))
        return false;
    // Listed before the flags go: whatever holds this thread from here on
    // (a file system that stopped answering), the object is named.
    Clearing& state = clearing();
    uint64_t serial = 0;
    bool stopped = false;
    {
        std::lock_guard lock(state.mutex);
        stopped = state.stopped;
        if (!stopped) {
            serial = state.nextSerial++;
            state.cleared.emplace(serial, Cleared{fd, object, record, recordID});
        }
    }
    if (stopped || setFileFlagsAt(fd, "", flags & ~kLockingFileFlags) != 0) {
        {
            std::lock_guard lock(state.mutex);
            state.cleared.erase(serial);
        }
        state.unlisted.notify_all();
        if (record)
            record->strike(recordID);
        return false;
    }
    *out = ClearedLock(fd, locking, serial);
    return true;
}

void ClearedLock::putBack()
{
    if (fd_ < 0)
        return;
    if (flags_) {
        struct stat status;
        uint32_t current = 0;
        // Gone (no name left to it): nothing to lock.
        const bool back = (fstat(fd_, &status) == 0 && status.st_nlink == 0)
            || (getFileFlagsAt(fd_, "", &current) == 0 && setFileFlagsAt(fd_, "", current | flags_) == 0);
        if (!back)
            QV_LOG("Cannot put back the locking flags of %s", pathOfDescriptor(fd_).c_str());
        Cleared cleared;
        {
            std::lock_guard lock(clearing().mutex);
            const auto found = clearing().cleared.find(serial_);
            if (found != clearing().cleared.end()) {
                cleared = std::move(found->second);
                clearing().cleared.erase(found);
            }
        }
        clearing().unlisted.notify_all();
        if (back && cleared.record)
            cleared.record->strike(cleared.recordID);
    }
    close(fd_);
    fd_ = -1;
    flags_ = 0;
    serial_ = 0;
}

bool ClearedLock::putBackForAnEarlierProcess(uint64_t device, uint64_t inode, const std::function<void()>& putBack)
{
    const ObjectID object{device, inode};
    {
        // Claimed before it is looked for, so that no clear lists it between.
        Claim claim(object);
        {
            std::lock_guard lock(clearing().mutex);
            for (const auto& [serial, cleared] : clearing().cleared)
                if (cleared.object == object)
                    return false;
        }
        putBack();
    }
    return true;
}

void ClearedLock::setRecord(std::shared_ptr<ClearedFlagsRecord> record)
{
    std::lock_guard lock(clearing().mutex);
    clearing().recorded = true;
    clearing().record = std::move(record);
}

void ClearedLock::clearWithoutRecord()
{
    std::lock_guard lock(clearing().mutex);
    clearing().recorded = false;
    clearing().record = nullptr;
}

std::vector<std::string> pathsWithClearedFlags()
{
    std::vector<std::string> paths;
    std::lock_guard lock(clearing().mutex);
    for (const auto& [serial, cleared] : clearing().cleared)
        paths.push_back(pathOfDescriptor(cleared.fd));
    return paths;
}

std::string pathOfDescriptor(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char path[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : link;
}

void stopClearingLocks()
{
    std::lock_guard lock(clearing().mutex);
    clearing().stopped = true;
}

void resumeClearingLocks()
{
    std::lock_guard lock(clearing().mutex);
    clearing().stopped = false;
}

void waitUntilNoLockIsCleared()
{
    std::unique_lock lock(clearing().mutex);
    clearing().unlisted.wait(lock, [] { return clearing().cleared.empty(); });
}

} // namespace qv::fs
