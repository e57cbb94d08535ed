#pragma once
// The one way this process clears a lock (an immutable or append-only flag)
// and puts it back. Each object whose flags it cleared is held open, on the
// process's list of cleared objects (pathsWithClearedFlags) from before its
// flags go until they are back, and, in root's helper, written down in the
// record of cleared flags first (ClearedFlagsRecord.h), so that a helper
// that dies in between leaves a note for the next one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::fs {

class ClearedFlagsRecord;

// The locking flags cleared on one object, held open: put back when this is
// put back or destroyed. Move only.
class ClearedLock {
public:
    ClearedLock() = default;
    ClearedLock(ClearedLock&& other) noexcept;
    ClearedLock& operator=(ClearedLock&& other) noexcept;
    ~ClearedLock() { putBack(); }

    // Clears the immutable and append-only flags of the object open as `fd`
    // (a regular file or a folder, opened for reading), its other flags
    // kept, and only where lifting them opens nothing to a user, neither the
    // object nor its name in the folder open as `parentFD` (any descriptor,
    // O_PATH included) (lockKeepsAUserOut, UnlockRule.h). Where the process keeps a record
    // (setRecord), the object is written down first, and keeps its flags
    // when that fails (logged once until a write succeeds again) or when the
    // process has no record to write to. True when neither flag is left on it: `*out` then holds
    // `fd` (and what it cleared, nothing when no flag was on). False, the
    // flags as they were, leaves `fd` to the caller.
    static bool clear(int fd, int parentFD, ClearedLock* out);

    // Puts the flags back on the very object, unless it is gone (no name
    // left to it), takes it off the list of cleared objects and strikes it
    // in the record, then closes its descriptor. A put-back that fails is
    // logged and stays recorded, for the next helper to try. Holds nothing
    // afterwards.
    void putBack();

    // Whether a descriptor is held (with or without flags cleared).
    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The FileFlag bits cleared; 0 when none was on.
    uint32_t flags() const { return flags_; }

    // For the put-back of what an earlier process left cleared
    // (ClearedFlagsReplay.h): runs `putBack` on the object of `device` and
    // `inode` unless this process has cleared its flags itself and not put
    // them back (its own record line and put-back own it then: false, and
    // nothing is run). No clear of that object reads or sets its flags
    // while `putBack` runs, nor does one put back for another earlier
    // process: each waits for the other.
    static bool putBackForAnEarlierProcess(uint64_t device, uint64_t inode, const std::function<void()>& putBack);

    // Where the locks this process clears are written down. Until this is
    // called (the application), locks are cleared and nothing is written.
    // Root's helper calls it at its start, before any removal: every clear
    // is then written to `record` first; with no record (it could not be
    // opened), no lock is cleared at all.
    static void setRecord(std::shared_ptr<ClearedFlagsRecord> record);
    // Back to clearing without a record, as the application does (tests).
    static void clearWithoutRecord();

private:
    ClearedLock(int fd, uint32_t flags, uint64_t serial) : fd_(fd), flags_(flags), serial_(serial) {}
    int fd_ = -1;
    uint32_t flags_ = 0;
    uint64_t serial_ = 0; // on the list of cleared objects
};

// Where every object whose flags this process cleared and has not put back
// is now, as the system names the descriptor held to it (/proc/self/fd):
// what the process would leave unlocked if it ended now. Folders cleared
// for their entries' removal and locked entries alike, each from before its
// flags went.
std::vector<std::string> pathsWithClearedFlags();

// Where the open `fd` is now, as the system names it; "/proc/self/fd/N"
// when it cannot say.
std::string pathOfDescriptor(int fd);

// From now on this process clears no lock: ClearedLock::clear refuses, the
// lock left on. For an end that waits only for what is cleared already, and
// must not find more of it cleared after it looked.
void stopClearingLocks();
// Clearing as before stopClearingLocks (tests that end a helper in-process).
void resumeClearingLocks();
// Waits, without a bound, until every object this process cleared has its
// flags back (or is gone): the list of cleared objects is empty.
void waitUntilNoLockIsCleared();

} // namespace qv::fs
