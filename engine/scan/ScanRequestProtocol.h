#pragma once
// The common shape of scan requests, local and cloud alike, as the source
// controllers drive them: start, stop with a reason, poll progress and
// activity, and hear the outcome once, on the main thread, through a weak
// delegate.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/RequestError.h"

namespace qv {

class DirectoryItem;
class LinkTableProtocol;
class FileCloneTable;
class Item;
class VolumeSpaceSummary;

// Result codes shared by every file request; the first non-zero code set on a
// request wins.
enum FileRequestResult : uint64_t {
    kFileRequestResultNone = 0,
    kFileRequestResultStopped = 1,
    kFileRequestResultVolumeGone = 2,
    kFileRequestResultFolderGone = 3,
    kFileRequestResultHelperUnavailable = 4,
    kFileRequestResultTimedOut = 5,
};

class ScanRequestProtocol;

class ScanRequestDelegate {
public:
    virtual ~ScanRequestDelegate() = default;
    // One output per input directory, in order; null for a folder that was
    // not found. `hardLinks` is the request's own table of the source's kind
    // (file hard links, or the cloud link table). `snapshots` is null when snapshots were not looked for.
    virtual void scanRequestDidFinish(ScanRequestProtocol* request,
                                      const std::vector<Ref<Item>>& outputDirectories,
                                      const std::vector<Ref<DirectoryItem>>& restrictedDirectories,
                                      const std::shared_ptr<LinkTableProtocol>& hardLinks,
                                      const std::shared_ptr<FileCloneTable>& clones,
                                      const std::shared_ptr<const VolumeSpaceSummary>& spaceSummary,
                                      const Ref<Item>& snapshots, double elapsedTime)
        = 0;
    // File requests report a null error.
    virtual void scanRequestDidFail(ScanRequestProtocol* request, uint64_t result,
                                    const std::shared_ptr<const RequestError>& error)
        = 0;
};

class ScanRequestProtocol {
public:
    virtual ~ScanRequestProtocol() = default;
    // All called on the main thread.
    virtual void start() = 0;
    virtual void stopWithResult(uint64_t result) = 0;
    virtual void logRunningTasks() = 0;
    // Weak: the owner clears it before it dies (or lets the request die first).
    virtual ScanRequestDelegate* delegate() const = 0;
    virtual void setDelegate(ScanRequestDelegate* delegate) = 0;
    // A fraction from 0 (normally up to 1); -1 when an absolute total is unknown.
    virtual double progress() = 0;
    // Seconds on the steady clock (dispatch::Clock) of the last sign of life.
    virtual double lastActivityTime() = 0;
    virtual bool isFinished() const = 0;
    virtual uint64_t result() const = 0;
    virtual bool isBusyProcessing() const = 0;
    virtual bool isTopmostDirectory() const = 0;
    virtual const std::vector<Ref<Item>>& inputDirectories() const = 0;
    virtual bool adminQuick() const = 0;
};

} // namespace qv
