/*
 * Client side of AdminHelperProtocol: encodes each call's arguments into a message and decodes the
 * reply into the caller's callback. Calls pass through send, which puts the long-running
 * operations on a BackgroundCallQueue and sends the others on the connection directly; stops go to
 * the same queue. Arguments are encoded before send is called, so the caller's references need to
 * last only for the call itself. Reply handlers return false for results that do not decode, and
 * then leave the caller's callback uncalled. Field order has to match AdminHelperExport on both
 * the way out and the way back.
 */
#include "engine/admin/AdminHelperProxy.h"

#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/BackgroundCallQueue.h"
#include "engine/admin/IpcConnection.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "platform/core/Log.h"

namespace qv {

using namespace adminwire;

// The queue is created from the member connection_, since the parameter has already been moved
// from at that point. Members initialise in the order the class declares them, so connection_ must
// stay declared before background_.
AdminHelperProxy::AdminHelperProxy(std::shared_ptr<IpcConnection> connection)
    : connection_(std::move(connection)), background_(BackgroundCallQueue::create(connection_))
{
}

// Chooses the route by isBackgroundOperation, the predicate the exporting side uses too. The queue
// takes over the arguments and gets the request ID, so that a later stop can refer to it; the
// direct route uses the arguments in place and ignores the ID. A call without a reply handler is
// for operations that answer nothing.
void AdminHelperProxy::send(AdminOperation operation, MemoryByteWriter&& arguments, IpcConnection::ReplyHandler reply,
                            uint64_t requestID)
{
    if (isBackgroundOperation(operation))
        background_->call(operation, requestID, std::move(arguments), std::move(reply));
    else
        BackgroundCallQueue::sendOrEnd(*connection_, operation, arguments, std::move(reply));
}

void AdminHelperProxy::startScanRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                                        uint64_t maxConcurrentTaskCount, bool supportsPhysicalSize,
                                        bool useAbsoluteProgress, double relProgressFactor, ScanReply reply)
{
    // The task count follows the firm links here, whereas the two deletion requests put it last.
    // The reader on the other side depends on that difference: written last, the count's bytes
    // would be taken for flags and the factor.
    MemoryByteWriter arguments;
    arguments.writeUInt64(requestID);
    writePath(arguments, path);
    writeFirmLinks(arguments, firmLinks);
    arguments.writeUInt64(maxConcurrentTaskCount);
    writeBool(arguments, supportsPhysicalSize);
    writeBool(arguments, useAbsoluteProgress);
    writeDouble(arguments, relProgressFactor);
    send(
        AdminOperation::StartScanRequest, std::move(arguments),
        [reply = std::move(reply)](MemoryByteReader& results) {
            AdminData data;
            uint64_t count = 0, result = 0;
            // The reply's fields are read in the order they were written, and the first that fails
            // ends the reading, so the callback never sees half-filled values.
            if (!readData(results, data) || !results.readUInt64(count) || !results.readUInt64(result))
                return false;
            // An empty std::function throws when called, so a caller that wants no answer may pass
            // none. The reply still counts as well formed.
            if (reply)
                reply(std::move(data), count, result);
            return true;
        },
        requestID);
}

// Goes to the queue and not through send, because the queue is what received the start call. The
// start operation is passed with the identifier to say which kind of request is meant, and the
// stop operation is the one to put on the wire.
void AdminHelperProxy::stop(AdminOperation startOperation, AdminOperation stopOperation, uint64_t requestID)
{
    background_->stop(startOperation, stopOperation, requestID);
}

namespace {

// The figures every progress reply begins with: counts, relative progress
// and the latest activity, in the order of the identifiers asked for.
bool readProgress(MemoryByteReader& results, std::vector<uint64_t>& counts, std::vector<double>& progresses,
                  double& lastActivityTime)
{
    // The && chain fixes the reading order. On failure the output parameters may be partly filled,
    // so both callers return before using them.
    return readIdentifiers(results, counts) && readDoubles(results, progresses) && readDouble(results, lastActivityTime);
}

} // namespace

// Used for scans, whose progress reply ends after the activity time. The deletion polls carry two
// more lists and need getDeletionProgress. Neither is a background operation, so a poll does not
// wait behind the scans and deletions it asks about.
void AdminHelperProxy::getProgress(AdminOperation operation, const std::vector<uint64_t>& requestIDs,
                                   ProgressReply reply)
{
    MemoryByteWriter arguments;
    writeIdentifiers(arguments, requestIDs);
    send(operation, std::move(arguments), [reply = std::move(reply)](MemoryByteReader& results) {
        std::vector<uint64_t> counts;
        std::vector<double> progresses;
        double lastActivityTime = 0;
        if (!readProgress(results, counts, progresses, lastActivityTime))
            return false;
        if (reply)
            reply(std::move(counts), std::move(progresses), lastActivityTime);
        return true;
    });
}

void AdminHelperProxy::getDeletionProgress(AdminOperation operation, const std::vector<uint64_t>& requestIDs,
                                           DeletionProgressReply reply)
{
    MemoryByteWriter arguments;
    writeIdentifiers(arguments, requestIDs);
    send(operation, std::move(arguments), [reply = std::move(reply)](MemoryByteReader& results) {
        std::vector<uint64_t> counts;
        std::vector<double> progresses;
        double lastActivityTime = 0;
        std::vector<uint64_t> entries, bytes;
        // The removed entries and bytes arrive as two separate lists. Their sizes must agree
        // because the loop below indexes both with one counter: with two entries and one byte
        // count, bytes[1] would lie past the end.
        if (!readProgress(results, counts, progresses, lastActivityTime) || !readIdentifiers(results, entries)
            || !readIdentifiers(results, bytes) || entries.size() != bytes.size())
            return false;
        std::vector<AdminRemovedSoFar> removed(entries.size());
        // Joins the lists by position: entries 3, 0 and bytes 4096, 0 become {3, 4096} and {0, 0}.
        // Empty lists give an empty result.
        for (size_t i = 0; i < removed.size(); ++i)
            removed[i] = {entries[i], bytes[i]};
        if (reply)
            reply(std::move(counts), std::move(progresses), lastActivityTime, std::move(removed));
        return true;
    });
}

void AdminHelperProxy::stopScanRequest(uint64_t requestID)
{
    // The start and stop operations must be of the same kind, here the scan's; the deletion stops
    // below pass their own pairs.
    stop(AdminOperation::StartScanRequest, AdminOperation::StopScanRequest, requestID);
}

void AdminHelperProxy::getProgressOfScanRequests(const std::vector<uint64_t>& requestIDs, ProgressReply reply)
{
    getProgress(AdminOperation::GetProgressOfScanRequests, requestIDs, std::move(reply));
}

// The arguments have to agree with each other: expected.isDirectory must equal isDirectory, and
// expectedParent must describe a folder. The exporting side refuses the call otherwise, and a
// refusal ends the whole connection, not just this removal.
void AdminHelperProxy::deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath,
                                        bool isDirectory, bool hasUnlockedParentDirectory,
                                        const ScannedIdentity& expected, const ScannedIdentity& expectedParent,
                                        DeleteReply reply)
{
    MemoryByteWriter arguments;
    writePath(arguments, path);
    // An absent parent path is sent as absent, not as an empty string, so the helper can tell the
    // two apart.
    writeOptionalPath(arguments, parentPath);
    writeBool(arguments, isDirectory);
    writeBool(arguments, hasUnlockedParentDirectory);
    writeScannedIdentity(arguments, expected);
    writeScannedIdentity(arguments, expectedParent);
    // A removal is a background operation, yet it has no request ID to pass and there is no stop
    // for it; it goes to the queue with the default ID.
    send(AdminOperation::DeleteItemAtPath, std::move(arguments),
                          [reply = std::move(reply)](MemoryByteReader& results) {
                              uint32_t errorCode = 0;
                              bool unlocked = false;
                              if (!results.readUInt32(errorCode) || !readBool(results, unlocked))
                                  return false;
                              if (reply)
                                  reply(int(int32_t(errorCode)), unlocked);
                              return true;
                          });
}

namespace {

// Builds the handler for both deletion requests, whose replies are laid out alike. It owns the
// callback, since the answer can come long after the starting method has returned. The failures
// are read last, after the data and the three figures.
IpcConnection::ReplyHandler deletionReplyHandler(AdminHelperProtocol::DeletionReply reply)
{
    return [reply = std::move(reply)](MemoryByteReader& results) {
        AdminData data;
        uint64_t count = 0, deletedBytes = 0, result = 0;
        std::vector<AdminDeletionFailure> failures;
        if (!readData(results, data) || !results.readUInt64(count) || !results.readUInt64(deletedBytes)
            || !results.readUInt64(result) || !readFailures(results, failures))
            return false;
        if (reply)
            reply(std::move(data), count, deletedBytes, result, std::move(failures));
        return true;
    };
}

} // namespace

void AdminHelperProxy::startModelDeletionRequest(uint64_t requestID, const std::string& path,
                                                 const AdminData& namesData, bool supportsPhysicalSize,
                                                 bool useAbsoluteProgress, double relProgressFactor,
                                                 uint64_t maxConcurrentTaskCount, DeletionReply reply)
{
    MemoryByteWriter arguments;
    arguments.writeUInt64(requestID);
    writePath(arguments, path);
    // The names may be absent, and that state is kept on the wire: no names is a different message
    // from an empty set of bytes.
    writeData(arguments, namesData);
    writeBool(arguments, supportsPhysicalSize);
    writeBool(arguments, useAbsoluteProgress);
    writeDouble(arguments, relProgressFactor);
    // The task count closes the message, after the factor, as the exporting side reads it for both
    // deletion requests.
    arguments.writeUInt64(maxConcurrentTaskCount);
    send(AdminOperation::StartModelDeletionRequest, std::move(arguments), deletionReplyHandler(std::move(reply)),
         requestID);
}

void AdminHelperProxy::stopModelDeletionRequest(uint64_t requestID)
{
    // Names the model deletion's own start operation, so an equal identifier used by a scan is not
    // what this stop refers to.
    stop(AdminOperation::StartModelDeletionRequest, AdminOperation::StopModelDeletionRequest, requestID);
}

void AdminHelperProxy::getProgressOfModelDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply)
{
    getDeletionProgress(AdminOperation::GetProgressOfModelDeletionRequests, requestIDs, std::move(reply));
}

void AdminHelperProxy::startScanDeletionRequest(uint64_t requestID, const std::string& path,
                                                const FirmLinkNodeRef& firmLinks, const AdminData& namesData,
                                                bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                double relProgressFactor, uint64_t maxConcurrentTaskCount,
                                                DeletionReply reply)
{
    // The model deletion's layout with the firm links added between the path and the names. The
    // exporting side reads this message in the same branch as a scan's, which works because both
    // begin with identifier, path and firm links.
    MemoryByteWriter arguments;
    arguments.writeUInt64(requestID);
    writePath(arguments, path);
    writeFirmLinks(arguments, firmLinks);
    writeData(arguments, namesData);
    writeBool(arguments, supportsPhysicalSize);
    writeBool(arguments, useAbsoluteProgress);
    writeDouble(arguments, relProgressFactor);
    arguments.writeUInt64(maxConcurrentTaskCount);
    send(AdminOperation::StartScanDeletionRequest, std::move(arguments), deletionReplyHandler(std::move(reply)),
         requestID);
}

void AdminHelperProxy::stopScanDeletionRequest(uint64_t requestID)
{
    stop(AdminOperation::StartScanDeletionRequest, AdminOperation::StopScanDeletionRequest, requestID);
}

void AdminHelperProxy::getProgressOfScanDeletionRequests(const std::vector<uint64_t>& requestIDs, DeletionProgressReply reply)
{
    // Differs from the model deletion's poll only in the operation number; the arguments and the
    // reply have the same form.
    getDeletionProgress(AdminOperation::GetProgressOfScanDeletionRequests, requestIDs, std::move(reply));
}

void AdminHelperProxy::previewItemAtPath(const std::string& path, AdminRect frame, PreviewReply reply)
{
    MemoryByteWriter arguments;
    writePath(arguments, path);
    // The frame goes as four bare doubles without names or a length, so this order is the only
    // thing that identifies them.
    writeDouble(arguments, frame.x);
    writeDouble(arguments, frame.y);
    writeDouble(arguments, frame.width);
    writeDouble(arguments, frame.height);
    send(AdminOperation::PreviewItemAtPath, std::move(arguments),
                          [reply = std::move(reply)](MemoryByteReader& results) {
                              bool shown = false;
                              if (!readBool(results, shown))
                                  return false;
                              if (reply)
                                  reply(shown);
                              return true;
                          });
}

void AdminHelperProxy::orderFrontPreviewPanel()
{
    // The message must stay empty, as the exporting side refuses this operation if any byte
    // follows. No handler is given because the operation has no reply, and awaiting one would get
    // the call refused too.
    MemoryByteWriter arguments;
    send(AdminOperation::OrderFrontPreviewPanel, std::move(arguments));
}

namespace {

// Shared by the two link counts. The count and key are handed on together only when both have been
// read.
IpcConnection::ReplyHandler linkCountReplyHandler(AdminHelperProtocol::LinkCountReply reply)
{
    return [reply = std::move(reply)](MemoryByteReader& results) {
        uint64_t count = 0;
        AdminLinkKey key;
        if (!results.readUInt64(count) || !readLinkKey(results, key))
            return false;
        if (reply)
            reply(count, key);
        return true;
    };
}

} // namespace

void AdminHelperProxy::getHardLinkCountAtPath(const std::string& path, LinkCountReply reply)
{
    MemoryByteWriter arguments;
    writePath(arguments, path);
    // This request and the clone count carry the same single path, so the operation number alone
    // decides which count comes back.
    send(AdminOperation::GetHardLinkCountAtPath, std::move(arguments),
                          linkCountReplyHandler(std::move(reply)));
}

void AdminHelperProxy::getCloneCountAtPath(const std::string& path, LinkCountReply reply)
{
    MemoryByteWriter arguments;
    writePath(arguments, path);
    send(AdminOperation::GetCloneCountAtPath, std::move(arguments),
                          linkCountReplyHandler(std::move(reply)));
}

void AdminHelperProxy::isPackageAtPath(const std::string& path, BoolReply reply)
{
    MemoryByteWriter arguments;
    writePath(arguments, path);
    // The answer is one bool. A result that does not decode is reported by returning false, not
    // passed to the caller as a plain "no".
    send(AdminOperation::IsPackageAtPath, std::move(arguments),
                          [reply = std::move(reply)](MemoryByteReader& results) {
                              bool value = false;
                              if (!readBool(results, value))
                                  return false;
                              if (reply)
                                  reply(value);
                              return true;
                          });
}

} // namespace qv
