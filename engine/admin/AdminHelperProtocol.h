#pragma once
// The one interface between the application and Varnholt, the privileged
// helper. The application calls it through an AdminHelperProxy (from
// AdminController::helper()); the helper implements it in AdminHelper and
// exports it over the connection. Every reply handler is called at most once,
// on the connection's thread or on a worker thread of the helper.
//
// Paths are byte strings in the file system's representation (no NUL inside;
// the length is the string's). Item trees cross as item streams (`AdminData`,
// null standing for "no data").

#include "engine/items/ScannedIdentity.h"
#include "engine/utilities/FileUtilities.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The operations in their wire order.
enum class AdminOperation : uint32_t {
    StartScanRequest = 1,
    StopScanRequest = 2,
    GetProgressOfScanRequests = 3,
    DeleteItemAtPath = 4,
    StartModelDeletionRequest = 5,
    StopModelDeletionRequest = 6,
    GetProgressOfModelDeletionRequests = 7,
    StartScanDeletionRequest = 8,
    StopScanDeletionRequest = 9,
    GetProgressOfScanDeletionRequests = 10,
    PreviewItemAtPath = 11,
    OrderFrontPreviewPanel = 12,
    GetHardLinkCountAtPath = 13,
    GetCloneCountAtPath = 14,
    IsPackageAtPath = 15,
};

// The operations the helper answers from work it begins away from the
// connection's reading thread (a scan, a deletion request, a removal): each
// call of one takes one of the connection's turns until its reply has gone
// (IpcConnection::kBackgroundCallsLimit), on both ends.
constexpr bool isBackgroundOperation(AdminOperation operation)
{
    return operation == AdminOperation::StartScanRequest || operation == AdminOperation::DeleteItemAtPath
        || operation == AdminOperation::StartModelDeletionRequest
        || operation == AdminOperation::StartScanDeletionRequest;
}

// The first call on every connection, before any operation, is one of the
// two consents below: the helper asks polkit and replies with an
// AdminAuthorization (u32) once it knows. Until then, and after a first
// answer but Authorized, the helper takes no other operation; either may be
// asked again later on the same connection (one question at a time), and a
// later refusal leaves the connection as it was.
//
// 16, the scan authorisation: polkit's action org.quorvanta.varnholt.act
// (the administrator's password, kept by polkit for a few minutes for this
// process). Arguments: nothing, or the folder to scan (a clean absolute
// path; another ends the connection unasked) that the question names. A yes
// lets the scans (1) through at or below that folder, and the questions
// about one path (11, 13-15) too; the folders of several yeses add up, and a
// consent that names no folder covers none.
constexpr uint32_t kAdminAuthorizeOperation = 16;
// 17, the consent to one deletion: polkit's action
// org.quorvanta.varnholt.delete (the password each time, nothing kept), its
// question naming the items. Arguments: u64 count n (1 to
// kAdminMaxConsentItems), then n times the item's path (clean and absolute)
// and its size as the scan counted it (u64), then whether that size is known
// and why not (a byte: 1 known, 0 its contents were not read, 2 it may have
// changed since it was read); kAdminMaxConsentLength bytes at most. Once consented, the deletions (4, 5, 8) are taken for a path equal to
// or below one of those paths only, until the next consent replaces them (a
// refused one leaves none); the questions about one path (11, 13-15) too.
constexpr uint32_t kAdminConsentToDeletionOperation = 17;
// The items one deletion consent may name, and the bytes its arguments may
// take: a question the administrator reads, and what the helper keeps.
constexpr uint64_t kAdminMaxConsentItems = 100'000;
constexpr uint64_t kAdminMaxConsentLength = 4u << 20;

// polkit's answer as the helper tells it.
enum class AdminAuthorization : uint32_t {
    Authorized = 0,
    // polkit said no: this user, in this session, may not.
    Refused = 1,
    // The password dialog was dismissed, or left unanswered until the helper
    // stopped waiting.
    Dismissed = 2,
    // No polkit authority answered (none runs on the system bus).
    NoAuthority = 3,
    // The helper serves another connection (another session's application):
    // nothing was asked, and this connection ends after the reply. Sent
    // before anything is checked, in reply to the connection's first call.
    Busy = 4,
};
constexpr uint32_t kAdminAuthorizationLast = uint32_t(AdminAuthorization::Busy);

// Why the size the scan counted for an item is not what it holds now.
enum class AdminSizeNotKnown : uint8_t {
    // The scan could not read all the item holds (a restricted folder no
    // administrator scan read): the size counts only what was read.
    ContentsNotRead = 0,
    // The scan read it all, but the helper may have removed some of it
    // since (an earlier deletion lost its answer about it).
    MayHaveChanged = 1,
};

// An item a deletion consent names: its link-free path and the size the
// scan counted for it, which may not be known (`sizeKnown`, and why): the
// question then says the size is not known, and why.
struct AdminDeletionItem {
    std::string path;
    uint64_t size = 0;
    bool sizeKnown = true;
    // Meant only when `sizeKnown` is false.
    AdminSizeNotKnown sizeNotKnownBecause = AdminSizeNotKnown::ContentsNotRead;
    friend bool operator==(const AdminDeletionItem&, const AdminDeletionItem&) = default;
};

using AdminData = std::optional<std::vector<uint8_t>>;

// The link-table key of a hard link or clone.
struct AdminLinkKey {
    uint64_t identifier = 0;
    int32_t deviceID = 0;
    friend bool operator==(const AdminLinkKey&, const AdminLinkKey&) = default;
};

struct AdminRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The result code that a request which did nothing replies with: "privileged
// helper unavailable", so that the application keeps what it sent as it was.
constexpr uint64_t kAdminResultNothingDone = 4;

// The result code of a request the helper refused without touching
// anything: its path was not clean, led through a symbolic link, named no
// folder (or "/" for a deletion), or its names did not read. Not a failure
// of the helper link: the client keeps the folder, as it was, and reports it.
constexpr uint64_t kAdminResultRefused = 6;

// The result code of a deletion request whose names hold more items
// (kAdminMaxNamedItems) or bytes (kAdminMaxNamesBytes) than one request
// takes: nothing was touched, as with kAdminResultRefused, but nothing is
// wrong with the folder either. The client goes to its fallback, as it does
// when it finds the names too many itself: the model deletion leaves the
// folder to the rescan, and the rescan asks again without names (the helper
// reads the folder as it finds it). A scan that would build more than
// kAdminMaxScannedItems entries gets it too, with no tree and its progress
// count (it stops there): the client keeps the folder restricted, marked as
// too large for one administrator scan, and goes on with the rest.
constexpr uint64_t kAdminResultTooLarge = 7;

// The result code of a scan whose tree nests deeper than an item stream
// carries (kMaxNestingDepth levels, engine/streams/ItemSerialization.h: the
// one bound of depth of both ends): answered with no tree and its progress
// count, never a part of the tree. The client keeps the folder restricted,
// marked as too deep for one administrator scan, and goes on with the rest,
// as for kAdminResultTooLarge.
constexpr uint64_t kAdminResultTooDeep = 8;

// A single removal (4) answers 0 only when it removed the entry, and ENOENT
// when nothing was there to remove (nothing freed). The answers that keep
// the entry because it is not
// what the scan read: the entry itself is another object
// (kAdminDeleteEntryChanged), or the folder its path leads to is not the
// folder that held it (kAdminDeleteFolderChanged: renamed away, replaced,
// gone, a symbolic link or a file on the way), which the client reports at
// that folder's path.
constexpr int kAdminDeleteEntryChanged = ESTALE;
constexpr int kAdminDeleteFolderChanged = ENOTDIR;
// The answer that keeps the entry because its folder is locked (immutable or
// append-only) and the removal may not unlock it (an item collected itself,
// whose folder is never unlocked): the client names that folder as what is
// locked. A code of the helper's own, outside the errno values (below 4096),
// in the same field: a client that does not know it takes it for a failure
// of another kind, the entry kept all the same.
constexpr int kAdminDeleteFolderLocked = 4096 + EPERM;

// Upper bound of the concurrent tasks a client may ask one request for.
constexpr uint64_t kAdminMaxConcurrentTaskCount = 64;

// Upper bound of the items (the named folder itself included) one deletion
// request may name. A tree takes far more memory than its names-only stream
// (a few bytes an item), so a large stream could grow the root helper by
// gigabytes; past the bound the request is answered kAdminResultTooLarge.
// The client holds its names to the same bound (ScannedNamesForHelper) and
// sends none past it: the model deletion leaves such a folder to the rescan,
// which asks the helper to read it as it finds it.
constexpr uint64_t kAdminMaxNamedItems = 1'000'000;
// Upper bound of the entries (files and folders below the named folder) one
// scan (operation 1) builds: the helper holds the tree and then its stream,
// and the stream must fit one frame. An entry takes at most 296 bytes of the
// full stream with identities (a hard-linked, cloned file with a 255-byte
// name: marker, 3-byte name prefix, name, NUL, device, link and clone IDs,
// size, file ID; a folder takes at most 291), so a whole tree of the bound
// is at most some 296 MB, well under IpcFrameHeader::kMaxPayloadLength
// (512 MiB). A scan stops within one listing batch per running task of the
// bound.
constexpr uint64_t kAdminMaxScannedItems = 1'000'000;
// Upper bound of the bytes of those names (the scanned-names stream, what the
// scan knew of each included): with the count, what bounds the helper's
// memory for one request. Each name is one
// file name, so no longer than NAME_MAX (255) bytes.
constexpr uint64_t kAdminMaxNamesBytes = 64u << 20;

// Why an entry a deletion request met stays, as the helper tells the
// client: what the client's own deletion reports for the entries it meets.
struct AdminDeletionFailure {
    uint32_t kind = 0;  // a DeletionFailureKind
    std::string path;   // relative to the request's folder; empty for the folder itself
    std::string reason; // for the client's log
    friend bool operator==(const AdminDeletionFailure&, const AdminDeletionFailure&) = default;
};
// The failures one deletion reply carries at most: the client keeps one per
// collected item and a log line each, so the first ones are what counts.
constexpr uint64_t kAdminMaxDeletionFailures = 256;
// The longest reason one of them may give.
constexpr uint64_t kAdminMaxFailureReasonLength = 1024;

// What a deletion request had removed when its progress was read: the
// entries and the bytes they freed. The client keeps the last it heard, for
// a request whose answer never comes (the helper went, or a stop found the
// request held).
struct AdminRemovedSoFar {
    uint64_t entries = 0;
    uint64_t bytes = 0;
    friend bool operator==(const AdminRemovedSoFar&, const AdminRemovedSoFar&) = default;
};

class AdminHelperProtocol {
public:
    virtual ~AdminHelperProtocol() = default;

    using ScanReply = std::function<void(AdminData itemData, uint64_t absProgressCount, uint64_t result)>;
    // `failures`: why entries stayed, the first kAdminMaxDeletionFailures.
    using DeletionReply = std::function<void(AdminData itemData, uint64_t absProgressCount, uint64_t deletedBytes,
                                             uint64_t result, std::vector<AdminDeletionFailure> failures)>;
    using ProgressReply = std::function<void(std::vector<uint64_t> absProgressCounts,
                                             std::vector<double> relProgresses, double lastActivityTime)>;
    // A deletion request's progress, with what each had removed so far.
    using DeletionProgressReply
        = std::function<void(std::vector<uint64_t> absProgressCounts, std::vector<double> relProgresses,
                             double lastActivityTime, std::vector<AdminRemovedSoFar> removed)>;
    using DeleteReply = std::function<void(int errorCode, bool hasUnlockedParentDirectory)>;
    using PreviewReply = std::function<void(bool wasShown)>;
    using LinkCountReply = std::function<void(uint64_t count, AdminLinkKey key)>;
    using BoolReply = std::function<void(bool value)>;

    // 1
    virtual void startScanRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                                  uint64_t maxConcurrentTaskCount, bool supportsPhysicalSize,
                                  bool useAbsoluteProgress, double relProgressFactor, ScanReply reply) = 0;
    // 2
    virtual void stopScanRequest(uint64_t requestID) = 0;
    // 3
    virtual void getProgressOfScanRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply) = 0;
    // 4; `parentPath` may be absent. `expected`: the entry as the scan read
    // it (its kind is `isDirectory`); `expectedParent`: the folder that held
    // it (a folder; with no file ID, held to nothing). Either held to nothing
    // when its file ID is 0.
    virtual void deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath,
                                  bool isDirectory, bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                                  const ScannedIdentity& expectedParent, DeleteReply reply) = 0;
    // 5
    virtual void startModelDeletionRequest(uint64_t requestID, const std::string& path, const AdminData& namesData,
                                           bool supportsPhysicalSize, bool useAbsoluteProgress,
                                           double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                           DeletionReply reply) = 0;
    // 6
    virtual void stopModelDeletionRequest(uint64_t requestID) = 0;
    // 7
    virtual void getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs,
                                                    DeletionProgressReply reply)
        = 0;
    // 8
    // `namesData`: the names the scan knew in the folder with what the scan
    // knew of each (a scanned-names stream, as for the model deletion), or
    // none for a folder the scan never read.
    virtual void startScanDeletionRequest(uint64_t requestID, const std::string& path,
                                          const FirmLinkNodeRef& firmLinks, const AdminData& namesData,
                                          bool supportsPhysicalSize,
                                          bool useAbsoluteProgress, double relProgressFactor,
                                          uint64_t maxConcurrentTaskCount, DeletionReply reply) = 0;
    // 9
    virtual void stopScanDeletionRequest(uint64_t requestID) = 0;
    // 10
    virtual void getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs,
                                                   DeletionProgressReply reply)
        = 0;
    // 11
    virtual void previewItemAtPath(const std::string& path, AdminRect sourceScreenFrame, PreviewReply reply) = 0;
    // 12
    virtual void orderFrontPreviewPanel() = 0;
    // 13
    virtual void getHardLinkCountAtPath(const std::string& path, LinkCountReply reply) = 0;
    // 14
    virtual void getCloneCountAtPath(const std::string& path, LinkCountReply reply) = 0;
    // 15
    virtual void isPackageAtPath(const std::string& path, BoolReply reply) = 0;
};

} // namespace qv
