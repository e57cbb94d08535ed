/*
 * Turns call messages into calls on an AdminHelperProtocol implementation and packs what it
 * answers into reply messages. The operation number leads: it gives the length bound and the
 * background flag, and in handleCall it picks the arguments to read and the target method to call.
 * Decoding follows the order in which AdminHelperProxy encodes, so a change to one side's layout
 * needs the same change on the other. Answers come through callbacks that hold their own copy of
 * the IpcReply, which lets the target answer after handleCall has returned. The object's one piece
 * of state is the shared target.
 */
#include "engine/admin/AdminHelperExport.h"

#include <algorithm>

#include "engine/admin/AdminHelperWire.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"

namespace qv {

using namespace adminwire;

namespace {

// Lists the operations that send nothing back; the default answers true for the rest, numbers
// outside the enum included, so handleCall checks the range first. An operation added without a
// reply has to be named here, or handleCall refuses it when it arrives with no reply awaited.
bool hasReply(AdminOperation operation)
{
    switch (operation) {
    case AdminOperation::StopScanRequest:
    case AdminOperation::StopModelDeletionRequest:
    case AdminOperation::StopScanDeletionRequest:
    case AdminOperation::OrderFrontPreviewPanel:
        return false;
    default:
        return true;
    }
}

AdminHelperProtocol::ProgressReply progressReply(IpcReply reply)
{
    // The IpcReply is captured by value because the target may keep this callback and run it later
    // on another thread, when handleCall's own parameter is gone. Counts, progresses and time are
    // written in the order readProgress takes them on the client.
    return [reply](std::vector<uint64_t> counts, std::vector<double> progresses, double lastActivityTime) {
        MemoryByteWriter results;
        writeIdentifiers(results, counts);
        writeDoubles(results, progresses);
        writeDouble(results, lastActivityTime);
        reply.send(std::move(results));
    };
}

// A scan's progress, then what each request had removed so far.
AdminHelperProtocol::DeletionProgressReply deletionProgressReply(IpcReply reply)
{
    return [reply](std::vector<uint64_t> counts, std::vector<double> progresses, double lastActivityTime,
                   std::vector<AdminRemovedSoFar> removed) {
        MemoryByteWriter results;
        writeIdentifiers(results, counts);
        writeDoubles(results, progresses);
        writeDouble(results, lastActivityTime);
        // The pairs are split into two lists of equal length, since the wire carries lists of
        // plain integers. Removals of {3, 4096} and {0, 0} become entries 3, 0 and bytes 4096, 0.
        // The client joins them again by index and rejects the reply if the lengths differ.
        std::vector<uint64_t> entries, bytes;
        for (const AdminRemovedSoFar& figures : removed) {
            entries.push_back(figures.entries);
            bytes.push_back(figures.bytes);
        }
        writeIdentifiers(results, entries);
        writeIdentifiers(results, bytes);
        reply.send(std::move(results));
    };
}

AdminHelperProtocol::DeletionReply deletionReply(IpcReply reply)
{
    // Serves both deletion operations, whose replies have one layout. The item data goes in first
    // and the three figures and the failures are appended to that same writer;
    // deletionReplyHandler reads them in this order. The three figures are all 64-bit integers, so
    // swapping two would still decode, with wrong values.
    return [reply](AdminData data, uint64_t count, uint64_t deletedBytes, uint64_t result,
                   std::vector<AdminDeletionFailure> failures) {
        MemoryByteWriter results = writerWithData(std::move(data));
        results.writeUInt64(count);
        results.writeUInt64(deletedBytes);
        results.writeUInt64(result);
        writeFailures(results, failures);
        reply.send(std::move(results));
    };
}

AdminHelperProtocol::LinkCountReply linkCountReply(IpcReply reply)
{
    // Shared by the hard link and clone counts: the count, then the key, as linkCountReplyHandler
    // reads them.
    return [reply](uint64_t count, AdminLinkKey key) {
        MemoryByteWriter results;
        results.writeUInt64(count);
        writeLinkKey(results, key);
        reply.send(std::move(results));
    };
}

} // namespace

// The target must not be null, as handleCall calls through it without a check. Shared ownership
// keeps it alive for as long as this object exists.
AdminHelperExport::AdminHelperExport(std::shared_ptr<AdminHelperProtocol> target) : target_(std::move(target)) {}

// Adds up the encoded size of each operation's arguments, field by field, and returns it as the
// limit for that call. The sums have to follow the layouts read in handleCall: an argument added
// there but not here would make the largest valid calls exceed the limit. The raw code may be cast
// before any range check because the enum has a fixed underlying type, so an unknown number simply
// reaches the default.
uint32_t AdminHelperExport::maxArgumentsLength(uint32_t code) const
{
    // Each operation's arguments as the wire writes them at their largest: a
    // frame over it is refused from its header on, so no call makes the root
    // helper keep more than its arguments can take.
    constexpr uint64_t path = 8 + kMaxPathLength + 1;
    // Sizes in bytes of a 64-bit integer, a bool and a double on the wire. A stop is one integer,
    // so 8 bytes; a preview is a path and four doubles, so the path bound plus 32.
    constexpr uint64_t integer = 8, flag = 1, real = 8;
    uint64_t length = 0;
    switch (AdminOperation(code)) {
    case AdminOperation::StartScanRequest:
        length = integer + path + kMaxFirmLinksLength + integer + 2 * flag + real;
        break;
    case AdminOperation::StartScanDeletionRequest:
        // As a scan's, and the names the scan knew with their presence and length.
        length = integer + path + kMaxFirmLinksLength + integer + flag + integer + kAdminMaxNamesBytes + 2 * flag + real;
        break;
    case AdminOperation::StopScanRequest:
    case AdminOperation::StopModelDeletionRequest:
    case AdminOperation::StopScanDeletionRequest:
        length = integer;
        break;
    case AdminOperation::GetProgressOfScanRequests:
    case AdminOperation::GetProgressOfModelDeletionRequests:
    case AdminOperation::GetProgressOfScanDeletionRequests:
        // The leading integer is the list's count, followed by one integer for each identifier, up
        // to kMaxPolledRequests of them.
        length = integer + kMaxPolledRequests * integer;
        break;
    case AdminOperation::DeleteItemAtPath:
        // In wire order: the path, the parent path with a flag for its presence, the two bools,
        // and the identities of the entry and its folder.
        length = path + flag + path + 2 * flag + 2 * kScannedIdentityLength;
        break;
    case AdminOperation::StartModelDeletionRequest:
        // The names, the path, the names' presence and length, two flags, a
        // factor, the identifier and the task count.
        length = integer + path + flag + integer + kAdminMaxNamesBytes + 2 * flag + real + integer;
        break;
    case AdminOperation::PreviewItemAtPath:
        length = path + 4 * real;
        break;
    case AdminOperation::OrderFrontPreviewPanel:
        length = 0;
        break;
    case AdminOperation::GetHardLinkCountAtPath:
    case AdminOperation::GetCloneCountAtPath:
    case AdminOperation::IsPackageAtPath:
        length = path;
        break;
    default:
        // Unknown: refused once its header is in.
        length = 0;
        break;
    }
    // The sum is kept in 64 bits and capped before the cast, so narrowing to 32 bits cannot wrap a
    // large bound into a small one. No operation may be allowed more than one frame's payload.
    return uint32_t(std::min<uint64_t>(length, IpcFrameHeader::kMaxPayloadLength));
}

// Asks the same predicate that AdminHelperProxy::send uses, so both ends agree on which calls take
// a turn. It is true for 1, 4, 5 and 8; an unknown number gives false.
bool AdminHelperExport::isBackgroundCall(uint32_t operation) const
{
    return isBackgroundOperation(AdminOperation(operation));
}

// Returns true once the target has been called, which says that the message was well formed, not
// that the work succeeded or has finished. False means the call is refused, and the target has
// then not been called.
bool AdminHelperExport::handleCall(uint32_t code, MemoryByteReader& in, IpcReply reply)
{
    // Both ends of the range are included, so 1 to 15 pass while 0 and the consent numbers 16 and
    // 17 are refused here. An operation added after IsPackageAtPath needs this upper bound moved.
    if (code < uint32_t(AdminOperation::StartScanRequest) || code > uint32_t(AdminOperation::IsPackageAtPath))
        return false;
    const auto operation = AdminOperation(code);
    // The match must be exact in both directions: a stop that awaits a reply would never get one,
    // and a scan sent without a reply would have nowhere to put its result.
    if (hasReply(operation) != reply.expectsReply())
        return false;

    // Each case reads every argument, checks that nothing follows them, and
    // only then acts.
    switch (operation) {
    case AdminOperation::StartScanRequest:
    case AdminOperation::StartScanDeletionRequest: {
        uint64_t requestID = 0, maxTasks = 0;
        std::string path;
        FirmLinkNodeRef firmLinks;
        AdminData names;
        bool physical = false, absolute = false;
        double factor = 0;
        // The two layouts share their start but then part. A scan has the task count right after
        // the firm links; a scan deletion has the names there and the task count at the very end.
        // The conditional reads below keep each order.
        const bool isScan = operation == AdminOperation::StartScanRequest;
        if (!in.readUInt64(requestID) || !readPath(in, path) || !readFirmLinks(in, firmLinks))
            return false;
        if (!isScan && !readData(in, names))
            return false;
        if (isScan && !in.readUInt64(maxTasks))
            return false;
        if (!readBool(in, physical) || !readBool(in, absolute) || !readDouble(in, factor))
            return false;
        if (!isScan && !in.readUInt64(maxTasks))
            return false;
        if (!in.isAtEnd())
            return false;
        if (isScan) {
            target_->startScanRequest(requestID, path, firmLinks, maxTasks, physical, absolute, factor,
                                      [reply](AdminData data, uint64_t count, uint64_t result) {
                                          MemoryByteWriter results = writerWithData(std::move(data));
                                          results.writeUInt64(count);
                                          results.writeUInt64(result);
                                          reply.send(std::move(results));
                                      });
        } else {
            target_->startScanDeletionRequest(requestID, path, firmLinks, names, physical, absolute, factor, maxTasks,
                                              deletionReply(reply));
        }
        return true;
    }
    case AdminOperation::StopScanRequest:
    case AdminOperation::StopModelDeletionRequest:
    case AdminOperation::StopScanDeletionRequest: {
        uint64_t requestID = 0;
        // A stop with a well-formed identifier is accepted whether or not such a request is
        // running; nothing goes back to the caller.
        if (!in.readUInt64(requestID) || !in.isAtEnd())
            return false;
        if (operation == AdminOperation::StopScanRequest)
            target_->stopScanRequest(requestID);
        else if (operation == AdminOperation::StopModelDeletionRequest)
            target_->stopModelDeletionRequest(requestID);
        else
            target_->stopScanDeletionRequest(requestID);
        return true;
    }
    case AdminOperation::GetProgressOfScanRequests:
    case AdminOperation::GetProgressOfModelDeletionRequests:
    case AdminOperation::GetProgressOfScanDeletionRequests: {
        std::vector<uint64_t> requestIDs;
        if (!readIdentifiers(in, requestIDs) || !in.isAtEnd())
            return false;
        // The callback must fit the operation: the deletion forms append the entries and bytes
        // removed, which the client requires for them, while a scan's reply ends with the activity
        // time.
        if (operation == AdminOperation::GetProgressOfScanRequests)
            target_->getProgressOfScanRequests(requestIDs, progressReply(reply));
        else if (operation == AdminOperation::GetProgressOfModelDeletionRequests)
            target_->getProgressOfModelDeletionRequests(requestIDs, deletionProgressReply(reply));
        else
            target_->getProgressOfScanDeletionRequests(requestIDs, deletionProgressReply(reply));
        return true;
    }
    case AdminOperation::DeleteItemAtPath: {
        std::string path;
        std::optional<std::string> parentPath;
        bool isDirectory = false, unlocked = false;
        ScannedIdentity expected, expectedParent;
        // The chain of || runs left to right and stops at the first failure, so the order of the
        // terms is the wire order and must not be rearranged.
        if (!readPath(in, path) || !readOptionalPath(in, parentPath) || !readBool(in, isDirectory)
            || !readBool(in, unlocked) || !readScannedIdentity(in, expected)
            || !readScannedIdentity(in, expectedParent) || !in.isAtEnd())
            return false;
        // The entry is of the kind the removal is for, and what holds it a folder.
        if (expected.isDirectory != isDirectory || !expectedParent.isDirectory)
            return false;
        target_->deleteItemAtPath(path, parentPath, isDirectory, unlocked, expected, expectedParent,
                                  [reply](int errorCode, bool flag) {
                                      MemoryByteWriter results;
                                      // The signed code crosses as its 32-bit pattern, which the
                                      // client casts back. kAdminDeleteFolderLocked travels as
                                      // 4097, and a value of -1 would go as 0xFFFFFFFF and return
                                      // as -1.
                                      results.writeUInt32(uint32_t(int32_t(errorCode)));
                                      writeBool(results, flag);
                                      reply.send(std::move(results));
                                  });
        return true;
    }
    case AdminOperation::StartModelDeletionRequest: {
        uint64_t requestID = 0, maxTasks = 0;
        std::string path;
        AdminData names;
        bool physical = false, absolute = false;
        double factor = 0;
        // Unlike a scan, this layout has no firm links, and the task count comes last, after the
        // factor.
        if (!in.readUInt64(requestID) || !readPath(in, path) || !readData(in, names) || !readBool(in, physical)
            || !readBool(in, absolute) || !readDouble(in, factor) || !in.readUInt64(maxTasks) || !in.isAtEnd())
            return false;
        target_->startModelDeletionRequest(requestID, path, names, physical, absolute, factor, maxTasks,
                                           deletionReply(reply));
        return true;
    }
    case AdminOperation::PreviewItemAtPath: {
        std::string path;
        AdminRect frame;
        // Four doubles in a row look alike on the wire, so only their order tells x, y, width and
        // height apart.
        if (!readPath(in, path) || !readDouble(in, frame.x) || !readDouble(in, frame.y)
            || !readDouble(in, frame.width) || !readDouble(in, frame.height) || !in.isAtEnd())
            return false;
        target_->previewItemAtPath(path, frame, [reply](bool shown) {
            MemoryByteWriter results;
            writeBool(results, shown);
            reply.send(std::move(results));
        });
        return true;
    }
    case AdminOperation::OrderFrontPreviewPanel:
        // This operation takes no arguments, so a single byte in the message is enough to refuse
        // it.
        if (!in.isAtEnd())
            return false;
        target_->orderFrontPreviewPanel();
        return true;
    case AdminOperation::GetHardLinkCountAtPath:
    case AdminOperation::GetCloneCountAtPath: {
        std::string path;
        if (!readPath(in, path) || !in.isAtEnd())
            return false;
        if (operation == AdminOperation::GetHardLinkCountAtPath)
            target_->getHardLinkCountAtPath(path, linkCountReply(reply));
        else
            target_->getCloneCountAtPath(path, linkCountReply(reply));
        return true;
    }
    case AdminOperation::IsPackageAtPath: {
        std::string path;
        if (!readPath(in, path) || !in.isAtEnd())
            return false;
        target_->isPackageAtPath(path, [reply](bool value) {
            MemoryByteWriter results;
            writeBool(results, value);
            reply.send(std::move(results));
        });
        return true;
    }
    }
    // The cases above return for all fifteen operations; this refuses a number within the range
    // that has been given no case.
    return false;
}

} // namespace qv
