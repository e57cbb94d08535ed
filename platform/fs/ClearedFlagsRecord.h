#pragma once
// Root's written note of the locks it cleared and has not put back yet. A
// helper that clears an immutable or append-only flag to remove an entry
// puts it back moments later; if the process dies in between (SIGKILL, a
// crash), the object would stay unlocked for good. So each object is written
// down before its flags go and struck once they are back (or once the
// object is gone), and the next helper puts back what a dead one left
// (ClearedFlagsReplay.h).
//
// The record outlives the process without being synced: each change is one
// write(2) (or ftruncate(2), rename(2)) that the kernel has taken into its
// page cache when the call returns, and the kernel writes it out whether the
// process ends, crashes or is killed. Only a crash of the whole system may
// lose the last changes, and with them the note of a lock still cleared.
//
// It is a log of lines, appended and never edited in place:
//
//     cleared ID MAJOR:MINOR INODE FLAGS HANDLE-TYPE HANDLE-HEX
//     back ID
//
// MAJOR:MINOR and INODE are the object's st_dev and st_ino, FLAGS the
// FileFlag bits cleared (decimal), HANDLE-TYPE and HANDLE-HEX the file
// handle name_to_handle_at gave (its type, and its bytes in hexadecimal),
// which names that very object and no other one made later with its inode
// number. The file is emptied once nothing is left cleared and it has grown
// past 64 KiB (sooner, a truncation would cost more than the lines it
// drops), and written anew with just the objects still cleared when it is
// opened and when it has grown past 256 KiB, three quarters of it struck.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv::fs {

// One object whose locking flags were cleared, as the record holds it.
struct RecordedObject {
    uint32_t deviceMajor = 0; // of st_dev
    uint32_t deviceMinor = 0;
    uint64_t inode = 0;
    uint32_t flags = 0;       // the FileFlag bits cleared: immutable, append-only
    int32_t handleType = 0;   // file_handle.handle_type
    std::string handle;       // file_handle.f_handle, handle_bytes long

    // The object open as `fd` (any descriptor, O_PATH included), whose
    // `flags` are cleared. False, with the reason, where it cannot be
    // described: its file system gives no file handle, or it cannot be read.
    static bool describe(int fd, uint32_t flags, RecordedObject* out, std::string* reason);

    friend bool operator==(const RecordedObject&, const RecordedObject&) = default;
};

class ClearedFlagsRecord {
public:
    // Where root's helper keeps it.
    static constexpr const char* kDefaultPath = "/var/lib/varnholt/cleared-flags";

    // Opens the record at the absolute `path`: its folder is made (mode 0700)
    // where it is missing, the file (mode 0600) too, and both must belong to
    // the user this process runs as (root, in the helper), be closed to
    // everyone else and be no symbolic link. What was recorded there and
    // never struck is kept recorded (leftOver) and the rest of the file is
    // dropped. Nothing, with the reason, when the record cannot be opened or
    // read.
    static std::unique_ptr<ClearedFlagsRecord> open(const std::string& path, std::string* reason);
    ~ClearedFlagsRecord();
    ClearedFlagsRecord(const ClearedFlagsRecord&) = delete;
    ClearedFlagsRecord& operator=(const ClearedFlagsRecord&) = delete;

    // Writes `object` down, before its flags are cleared: true with its
    // identifier for `strike`; false, with the reason, when it could not be
    // written (the file is then as it was before the call). Any thread.
    bool add(const RecordedObject& object, uint64_t* id, std::string* reason);
    // Strikes the object `id`: its flags are back, or it is gone. Any
    // thread; an identifier not in the record (struck already) is ignored.
    void strike(uint64_t id);

    // What was recorded and never struck when the record was opened (left
    // by a process before this one), with each identifier; each stays
    // recorded until it is struck.
    const std::vector<std::pair<uint64_t, RecordedObject>>& leftOver() const { return leftOver_; }
    const std::string& path() const { return path_; }

    // What the file at `path` holds recorded and not struck, read without
    // changing it and without the checks of `open`: a look at the record
    // of another process.
    static std::vector<RecordedObject> recordedAt(const std::string& path);

private:
    ClearedFlagsRecord(int folderFD, int fd, std::string path, std::string name);
    // Each expects mutex_ held; the reason when they fail.
    bool append(const std::string& line, std::string* reason);
    bool rewrite(std::string* reason);
    void rewriteIfLarge();

    std::mutex mutex_;
    int folderFD_ = -1;
    int fd_ = -1;
    std::string path_;
    std::string name_; // in the folder
    uint64_t size_ = 0; // the end of the last whole line
    uint64_t nextID_ = 1;
    std::map<uint64_t, std::string> cleared_; // id -> its line, for objects not struck
    uint64_t clearedBytes_ = 0;
    std::vector<std::pair<uint64_t, RecordedObject>> leftOver_;
};

} // namespace qv::fs
