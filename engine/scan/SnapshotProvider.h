#pragma once
// Local snapshots of a volume: read-only copies that the file system keeps and
// that no folder shows. Which file systems have them, and how they are listed
// and measured, sits behind this interface; the default provider lists none
// (Linux has no common source for them), so a scan makes no snapshot tasks.
// Tests install a fake to drive the snapshot tasks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Two parallel lists of equal length, in the order the file system lists
// them; entries without a name are left out of both.
struct LocalSnapshotList {
    std::vector<std::string> names;
    std::vector<uint32_t> objIDs;
};

class SnapshotProvider {
public:
    virtual ~SnapshotProvider() = default;
    // The paths whose snapshots belong to the volume at `volumePath`.
    virtual std::vector<std::string> snapshotPathsFromVolumePath(const std::string& volumePath);
    // An unreadable path gives an empty list; a failing listing ends with
    // what was read.
    virtual LocalSnapshotList listLocalSnapshotsAtPath(const std::string& path) = 0;
    // Bytes held by the snapshots from `from` to `to`, both included; 0 and
    // `*outError` true when the file system cannot say.
    virtual uint64_t snapshotRangeSizeAtPath(const std::string& path, uint64_t from, uint64_t to,
                                             bool* outError)
        = 0;
    // Deletes the local snapshot `name` of the volume at `volumePath`; the
    // exit status of the command that did it, -1 when there is none (the
    // default: no snapshots to delete). Blocks while it runs.
    virtual int deleteLocalSnapshotNamed(const std::string& volumePath, const std::string& name);
    // Frees as much snapshot space as possible on the volume; the same answers.
    virtual int thinLocalSnapshots(const std::string& volumePath);

    // The process's provider: the one installed, else one that lists none.
    static std::shared_ptr<SnapshotProvider> current();
    static void setCurrent(std::shared_ptr<SnapshotProvider> provider);
};

// The date part ("yyyy-mm-dd-hhmmss") of a snapshot name: of its components
// separated by ".", the last one with that form; empty when none has it. A
// provider that deletes snapshots by date passes only this to its command.
std::string SnapshotDateComponentForName(const std::string& name);

// Runs `arguments[0]` (looked up in PATH when it has no slash) with the given
// argument vector, never through a shell, and waits for it: its exit status,
// 128 + the signal that ended it, or -1 when it could not be started. The
// commands of snapshot and purge providers run through this.
int RunCommandWithArguments(const std::vector<std::string>& arguments);

// The process's provider, as plain functions.
std::vector<std::string> ListLocalSnapshotsAtPath(const std::string& path,
                                                  std::vector<uint32_t>* outObjIDs = nullptr);
uint64_t SnapshotRangeSizeAtPath(const std::string& path, uint64_t from, uint64_t to,
                                 bool* outError);

} // namespace qv
