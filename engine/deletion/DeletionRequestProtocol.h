#pragma once
// The common shape of deletion requests, local and cloud alike, as the source
// controllers drive them: start, stop with a reason, poll progress, phase and
// activity, and hear the outcome once, on the main thread, through a weak
// delegate. Result codes are those of every file request
// (ScanRequestProtocol.h); unlike a scan, a deletion reports every result,
// "stopped" (1) included.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/deletion/DeletionFailure.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class DeletionRequestProtocol;

// Phases a deletion shows beside its progress.
enum DeletionProgressPhase : uint8_t {
    kDeletionPhaseDeleting = 0,
    kDeletionPhasePurging = 1,              // a volume without snapshots
    kDeletionPhasePurgingWithSnapshots = 2, // a volume with snapshots
    kDeletionPhaseMeasuringSnapshots = 3,
};

struct DeletionOutcome {
    uint64_t result = kFileRequestResultNone;
    // Collected items the deletion processed and could not delete wholly
    // (their subtrees say what went: deleted items carry isDeleted). Items a
    // stop left unprocessed are not listed.
    std::vector<Ref<Item>> inputSurvivedItems;
    // The survivors read again from the disk after their rescan-deletion, one
    // entry per survivor in order: a fresh tree holding only what still
    // exists (with sizes and link records), the unchanged survivor (a folder
    // the helper was refused for), or null for a folder that is gone. After a
    // stop or a failure: the survivors themselves, unchanged.
    std::vector<Ref<Item>> outputItems;
    std::vector<Ref<DirectoryItem>> outputRestrictedDirectories;
    // The request's own table of the source's kind, or null.
    std::shared_ptr<LinkTableProtocol> outputHardLinks;
    std::shared_ptr<FileCloneTable> outputClones;
    uint64_t deletedBytes = 0;
    std::shared_ptr<const VolumeSpaceSummary> spaceSummary;
    // The snapshots measured again (volumes with snapshots only), else null.
    Ref<Item> snapshots;
    double elapsedTime = 0;
    // Every failure, one line each, for the log: the entries that stayed
    // ("<path>: <why>") and the steps that failed without an entry to show it
    // (a purge that freed nothing, a snapshot that could not be deleted). A
    // stop adds none.
    std::vector<std::string> failures;
    // One per collected item that stayed after the rescan (a survivor whose
    // output is not null), in the order of `outputItems`: why, and the first
    // path below it that resisted. Items a stop left unprocessed, and
    // survivors a stop kept without an error of their own, have none.
    std::vector<DeletionSurvivorReason> survivorReasons;
};

class DeletionRequestDelegate {
public:
    virtual ~DeletionRequestDelegate() = default;
    virtual void deletionRequestDidFinish(DeletionRequestProtocol* request, const DeletionOutcome& outcome) = 0;
};

class DeletionRequestProtocol {
public:
    virtual ~DeletionRequestProtocol() = default;
    // All called on the main thread.
    virtual void start() = 0;
    virtual void stopWithResult(uint64_t result) = 0;
    virtual void logRunningTasks() = 0;
    // Weak: the owner clears it before it dies (or lets the request die first).
    virtual DeletionRequestDelegate* delegate() const = 0;
    virtual void setDelegate(DeletionRequestDelegate* delegate) = 0;
    virtual bool isFinished() const = 0;
    virtual bool isStopped() const = 0;
    virtual bool isBusyProcessing() const = 0;
    virtual uint64_t result() const = 0;
    virtual const std::vector<Ref<Item>>& inputItems() const = 0;
    // From 0 to 1; never backwards within a phase; 1 once finished.
    virtual double progress() = 0;
    virtual uint8_t progressPhase() = 0;
    // Seconds on the steady clock of the last sign of life.
    virtual double lastActivityTime() = 0;
};

} // namespace qv
