#pragma once
// Reads one directory of a local volume into the item tree. One task per
// directory: it reads its folder in batches into the branch's buffer, makes a
// FileItem per file or symbolic link and a DirectoryItem plus a child task per
// subdirectory, records hard links in the request's tables, and reports
// progress. When its last child task completes, the directory sums its size
// and sorts its children (bottom-up) and tells its own parent task.
//
// A folder the user may not read is handed to a restricted scan task, which
// asks the privileged helper to read it (or keeps it marked restricted).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/scan/FileScanConcurrentTaskContext.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/utilities/FolderPath.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;
class FileLinkTableRecord;
class ProgressCounterProtocol;

namespace fs {
struct FileStat;
}

class FileScanConcurrentTask final : public FileScanConcurrentTaskProtocol,
                                     public std::enable_shared_from_this<FileScanConcurrentTask> {
public:
    // The branch buffer size every batch is read into.
    static constexpr size_t kRecommendedAttributeBufferSize = 16384;
    // The attributes a scan asks for each entry (platform/fs EntryAttribute bits).
    static uint32_t makeAttributeList(bool supportsPhysicalSize);
    // A folder's own size in the scan's measure (`attributes`: the list
    // above): allocated or logical, as the entries of its listing are read.
    static uint64_t ownSizeOf(const fs::FileStat& folder, uint32_t attributes);

    // The task of the folder `folder` names (FolderPath: the first folder's
    // path, or a name and the parent's link).
    static std::shared_ptr<FileScanConcurrentTask> create(
        std::weak_ptr<FileScanConcurrentTaskContext> context, FolderPathRef folder, Ref<DirectoryItem> currDir,
        std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask, FirmLinkNodeRef firmLinks);
    // A first task of a request: copies the path; the directory's own
    // hard-link state is read again before it is scanned.
    static std::shared_ptr<FileScanConcurrentTask> createWithFullPath(
        std::weak_ptr<FileScanConcurrentTaskContext> context, const char* fullPath,
        size_t fullPathLength, Ref<DirectoryItem> currDir, bool shouldRefreshCurrDirHardlinkedness,
        FirmLinkNodeRef firmLinks);

    ~FileScanConcurrentTask() override;

    // Tests only: runs on a task's thread before it reads its folder, with
    // the folder's path, so that a test can hold a scan at a point it knows
    // (a task waiting there reads nothing). Empty: none.
    static void setBeforeFolderReadHookForTesting(std::function<void(const char* path)> hook);

    // Reads the folder through `fd` (an open directory the caller opened
    // without following links) instead of opening its path; takes it over.
    void adoptDirectoryDescriptor(int fd);

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;

    void childTaskDidComplete(FileScanConcurrentTaskProtocol* child) override;
    void completeCurrentTask() override;
    bool notFound() const override { return notFound_; }
    bool hasLinks() const override { return hasLinks_.load(std::memory_order_acquire); }
    void setHasLinks(bool hasLinks);
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

    // The folder's own link count, as its parent read it: on most Linux
    // file systems 2 plus the number of subfolders.
    void setFolderLinkCount(uint64_t linkCount);

    // The link to the parent task, handed over (LetGoOfParentTasks).
    std::shared_ptr<FileScanConcurrentTaskProtocol> takeParentTask() override;

    DirectoryItem* currDir() const { return currDir_.get(); }
    // The folder's whole path, joined now.
    std::string path() const;

    struct Private; // construction only

private:
    FileScanConcurrentTask() = default;

    // Reads the open directory; returns 0 or the errno that ended the read.
    int readDirectory(FileScanConcurrentTaskContext& context, void* buffer,
                      std::vector<ConcurrentTaskRef>& childTasks);
    void handOverToRestrictedTask(std::vector<ConcurrentTaskRef>& childTasks);
    // An entry of the folder whose attributes nobody could read.
    void addUnexaminedEntry(FileScanConcurrentTaskContext& context, const DirectoryEntryAttributes& entry);
    // While the folder is still being read: hands the child tasks found so
    // far to idle branches, if there are any.
    void startChildTasksEarly(ProgressCounterProtocol* progress, std::vector<ConcurrentTaskRef>& childTasks);
    // At the end of the read: shares the progress and sets up completion
    // for children of which some were started early.
    void finishAfterEarlyStarts(ProgressCounterProtocol* progress, std::vector<ConcurrentTaskRef>& childTasks);
    // Opens this task's folder relative to its parent's open descriptor while
    // the parent still holds it: no path walk from the root, and no ancestor
    // swapped for a symbolic link can lead the scan elsewhere. Bounded by a
    // process-wide budget of descriptors; beyond it the task opens its path.
    void preopen(int parentFD, const char* name);

    std::weak_ptr<FileScanConcurrentTaskContext> context_;
    int directoryFD_ = -1; // opened by the parent task, or -1
    int openError_ = 0;    // the parent's open failed with this
    // The folder's name and its parent's link: its path is joined only
    // where one is needed, so that a chain of tasks holds names, not paths.
    FolderPathRef folder_;
    Ref<DirectoryItem> currDir_;
    std::atomic<uint64_t> refCount_{0};
    std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask_;
    bool taskWasReplacedWithRestrictedTask_ = false;
    bool shouldRefreshCurrDirHardlinkedness_ = false;
    std::shared_ptr<FileLinkTableRecord> hardLinksTableRecord_;
    FirmLinkNodeRef firmLinks_;
    bool notFound_ = false;
    std::atomic<bool> hasLinks_{false};
    long double relProgressFactor_ = 0.0L;
    // Subfolders the folder's link count promises (0: unknown); it lets
    // children started before the read ends get their even share at once.
    uint32_t expectedSubfolders_ = 0;
    // Children started on idle branches before the read ended.
    uint32_t earlyStartedChildren_ = 0;
    bool hasStartedChildrenEarly_ = false;
};

} // namespace qv
