#pragma once
// What a helper that died left unlocked, put back by the next one at its
// start. Each object its record names (ClearedFlagsRecord::leftOver) is
// opened by its file handle, on a mount of the recorded device found in
// /proc/self/mountinfo, and must still be that object (the same device and
// inode, a regular file or a folder, with a name left to it): only then are
// the recorded flags put back on it, added to those it has now. One that is
// gone (its handle is stale, it has no name left, another object answers)
// is struck without being touched, and so is one this helper has cleared
// itself meanwhile (on its list of cleared objects, ClearedLock.h): its own
// record line and put-back own it. Each is logged. No object's put-back
// waits on another's: each has a thread of its own (up to 32 held at once;
// the rest wait for one of those), so that a user who holds one object's
// inode lock in the kernel holds only that one.

#include <memory>
#include <string>

namespace qv::fs {

class ClearedFlagsRecord;

// Puts back what `record` holds left over, striking each object as its
// flags are back or as it is found gone or cleared by this process; one that
// cannot be reached now (no mount of its device, an error) or whose flags
// cannot be set stays recorded for a later start. Returns once each was
// dealt with; a put-back may wait on a lock a process holds in the kernel,
// and a clear of the same object by this process waits for it
// (ClearedLock::putBackForAnEarlierProcess). Needs root (open_by_handle_at).
void replayLeftOver(ClearedFlagsRecord& record);

// The same on a thread of its own (detached), so that a put-back held in the
// kernel does not hold up the caller; on the caller's thread when the system
// refuses a thread (logged). No thread when nothing is left over.
void startReplayingLeftOver(std::shared_ptr<ClearedFlagsRecord> record);

// What root's helper does at its start: opens the record at `path` and
// makes it the one every clear is written to (ClearedLock::setRecord), then
// starts putting back what an earlier helper left in it. When the record
// cannot be opened, that is logged and no lock is cleared at all: root
// clears no lock it cannot write down.
void startClearedFlagsRecord(const std::string& path);

} // namespace qv::fs
