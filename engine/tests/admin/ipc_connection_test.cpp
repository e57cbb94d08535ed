// The helper connection: frames, the connection with its exported object and
// remote proxy, and the wire form of AdminHelperProtocol, over socket pairs.

#include "engine/admin/AdminAuthorizationRequest.h"
#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/BackgroundCallQueue.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/tests/support/FakeHelperSocket.h"
#include "engine/tests/support/IpcFrameReading.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/tests/support/ProgressWait.h"
#include "platform/ipc/UnixSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

// A flag that one thread raises and another waits for (with a generous
// bound so that a broken test fails instead of hanging).
class Signal {
public:
    void raise()
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
        condition_.notify_all();
    }
    bool wait(std::chrono::milliseconds bound = 30s)
    {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, bound, [this] { return raised_; });
    }
    bool raised()
    {
        std::lock_guard lock(mutex_);
        return raised_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool raised_ = false;
};

TEST(IpcFrameTest, HeaderIsWrittenLittleEndianAndReadBack)
{
    const auto frame = encodeIpcFrame(IpcMessageKind::Call, 13, 0x0102030405060708ull, {0xAA, 0xBB});
    // The version is written out: a change of the wire raises it on purpose.
    const std::vector<uint8_t> expected{'V', 'N', 'L', 'K', 7, 0, 0, 0, 1, 13, 0, 0, 0,
                                        8, 7, 6, 5, 4, 3, 2, 1, 2, 0, 0, 0, 0xAA, 0xBB};
    EXPECT_EQ(frame, expected);

    IpcFrameDecoder decoder;
    // Arriving a byte at a time changes nothing.
    IpcFrame decoded;
    for (size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(decoder.next(decoded, nullptr), IpcDecodeStatus::NeedMore);
        decoder.append(&frame[i], 1);
    }
    ASSERT_EQ(decoder.next(decoded, nullptr), IpcDecodeStatus::Complete);
    EXPECT_EQ(decoded.header.kind, IpcMessageKind::Call);
    EXPECT_EQ(decoded.header.operation, 13u);
    EXPECT_EQ(decoded.header.serial, 0x0102030405060708ull);
    EXPECT_EQ(decoded.payload, (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(decoder.bufferedLength(), 0u);
}

// A payload's buffer grows with what arrives, never past its header's
// length, and is handed over as it is; a frame over its operation's limit is
// refused from its header alone, before any of its payload is kept.
TEST(IpcFrameTest, PayloadsGrowWithWhatArrivesAndAreLimitedPerOperation)
{
    std::vector<uint8_t> payload(200'000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7);
    auto big = encodeIpcFrame(IpcMessageKind::Call, 5, 1, payload);
    const auto small = encodeIpcFrame(IpcMessageKind::Call, 6, 2, {1, 2, 3});
    big.insert(big.end(), small.begin(), small.end());

    IpcFrameDecoder decoder;
    decoder.setPayloadLimit([](const IpcFrameHeader& header) { return header.operation == 5 ? 300'000u : 10u; });
    IpcFrame frame;
    for (size_t at = 0; at < big.size(); at += 4096) {
        decoder.append(big.data() + at, std::min<size_t>(4096, big.size() - at));
        if (frame.payload.empty() && decoder.next(frame, nullptr) == IpcDecodeStatus::Complete)
            break;
    }
    while (frame.payload.empty() && decoder.next(frame, nullptr) == IpcDecodeStatus::NeedMore) {
    }
    EXPECT_EQ(frame.header.operation, 5u);
    EXPECT_EQ(frame.payload, payload);
    EXPECT_EQ(frame.payload.capacity(), payload.size()) << "never past the announced length";
    IpcFrame second;
    ASSERT_EQ(decoder.next(second, nullptr), IpcDecodeStatus::Complete);
    EXPECT_EQ(second.payload, (std::vector<uint8_t>{1, 2, 3}));

    // The header alone says it is too large.
    IpcFrameDecoder limited;
    limited.setPayloadLimit([](const IpcFrameHeader&) { return 100'000u; });
    limited.append(big.data(), IpcFrameHeader::kSize);
    std::string error;
    EXPECT_EQ(limited.next(frame, &error), IpcDecodeStatus::Malformed);
    EXPECT_NE(error.find("over the limit"), std::string::npos) << error;
    limited.append(big.data() + IpcFrameHeader::kSize, 50'000);
    EXPECT_EQ(limited.bufferedLength(), 0u);
}

// A header that announces far more than its sender sends holds only about
// what did arrive.
TEST(IpcFrameTest, AnAnnouncedLengthReservesNothingAhead)
{
    const auto header = encodeIpcFrameHeader(IpcMessageKind::Call, 13, 1, IpcFrameHeader::kMaxPayloadLength);
    IpcFrameDecoder decoder;
    decoder.append(header.data(), header.size());
    const std::vector<uint8_t> some(10'000, 0x5a);
    decoder.append(some.data(), some.size());
    IpcFrame frame;
    EXPECT_EQ(decoder.next(frame, nullptr), IpcDecodeStatus::NeedMore);
    for (int i = 0; i < 10; ++i)
        decoder.append(some.data(), some.size());
    EXPECT_EQ(decoder.next(frame, nullptr), IpcDecodeStatus::NeedMore);
    EXPECT_EQ(decoder.bufferedLength(), IpcFrameHeader::kSize + 11 * some.size());
    EXPECT_LE(decoder.heldCapacity(), 4 * 11 * some.size() + 64 * 1024);
}

TEST(IpcFrameTest, RefusesHeadersThatBreakARule)
{
    struct Case {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"magic", 0, {'X'}},
        {"an older version", 4, {uint8_t(IpcFrameHeader::kProtocolVersion - 1)}},
        {"a later version", 4, {uint8_t(IpcFrameHeader::kProtocolVersion + 1)}},
        {"kind 0", 8, {0}},
        {"kind 4", 8, {4}},
        {"length over the limit", 21, {0x01, 0x00, 0x00, 0x20}},
        {"one-way call with a serial", 8, {2}},
        {"call without a serial", 13, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto frame = encodeIpcFrame(IpcMessageKind::Call, 1, 7, {});
        std::copy(c.bytes.begin(), c.bytes.end(), frame.begin() + std::ptrdiff_t(c.offset));
        IpcFrameDecoder decoder;
        decoder.append(frame.data(), frame.size());
        IpcFrame decoded;
        std::string error;
        EXPECT_EQ(decoder.next(decoded, &error), IpcDecodeStatus::Malformed) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Malformed stays malformed: nothing after it is trusted.
        const auto good = encodeIpcFrame(IpcMessageKind::Reply, 1, 7, {});
        decoder.append(good.data(), good.size());
        EXPECT_EQ(decoder.next(decoded, nullptr), IpcDecodeStatus::Malformed) << c.name;
    }
}

TEST(AdminWireTest, PathsMustEndInTheirNulAndHoldNoOther)
{
    auto payload = [](uint64_t length, std::vector<uint8_t> bytes) {
        MemoryByteWriter writer;
        writer.writeUInt64(length);
        writer.writeBytes(bytes.data(), bytes.size());
        return writer.takeData();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"well formed", payload(2, {'/', 'a', 0}), true},
        {"empty", payload(0, {0}), true},
        {"no terminating NUL", payload(2, {'/', 'a', 'b'}), false},
        {"NUL inside", payload(3, {'/', 0, 'a', 0}), false},
        {"length past the end", payload(9, {'/', 'a', 0}), false},
        {"huge length", payload(~0ull, {'/', 0}), false},
        {"short length field", {2, 0, 0}, false},
    };
    for (const auto& c : cases) {
        MemoryByteReader reader(c.bytes);
        std::string path;
        EXPECT_EQ(adminwire::readPath(reader, path), c.valid) << c.name;
    }
}

TEST(AdminWireTest, FirmLinksRoundTripAndDeepTreesAreRefused)
{
    auto root = FirmLinkNodeCreate();
    auto system = FirmLinkNodeAddChild(root, "System");
    FirmLinkNodeAddChild(system, "Library");
    FirmLinkNodeAddChild(root, "usr");
    MemoryByteWriter writer;
    adminwire::writeFirmLinks(writer, root);
    adminwire::writeFirmLinks(writer, nullptr);
    MemoryByteReader reader(writer.takeData());
    FirmLinkNodeRef read, none = FirmLinkNodeCreate();
    ASSERT_TRUE(adminwire::readFirmLinks(reader, read));
    ASSERT_TRUE(adminwire::readFirmLinks(reader, none));
    EXPECT_TRUE(reader.isAtEnd());
    EXPECT_EQ(none, nullptr);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->children.size(), 2u);
    EXPECT_TRUE(FirmLinkNodeIsLeaf(FirmLinkNodeGetChild(read, "usr")));
    EXPECT_TRUE(FirmLinkNodeGetChild(FirmLinkNodeGetChild(read, "System"), "Library"));

    auto deep = FirmLinkNodeCreate();
    auto node = deep;
    for (int i = 0; i <= adminwire::kMaxFirmLinkDepth + 1; ++i)
        node = FirmLinkNodeAddChild(node, "d");
    MemoryByteWriter deepWriter;
    adminwire::writeFirmLinks(deepWriter, deep);
    MemoryByteReader deepReader(deepWriter.takeData());
    EXPECT_FALSE(adminwire::readFirmLinks(deepReader, read));
}

// Records every call and answers with values derived from the arguments.
class RecordingHelper final : public AdminHelperProtocol {
public:
    std::vector<std::string> calls;
    std::mutex mutex;

    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }

    void startScanRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef& firmLinks,
                          uint64_t maxTasks, bool physical, bool absolute, double factor, ScanReply reply) override
    {
        record("scan " + std::to_string(requestID) + " " + path + " " + (firmLinks ? "links" : "nolinks") + " "
               + std::to_string(maxTasks) + " " + std::to_string(physical) + std::to_string(absolute) + " "
               + std::to_string(factor));
        reply(std::vector<uint8_t>{1, 2, 3}, 42, 0);
    }
    void stopScanRequest(uint64_t requestID) override { record("stop scan " + std::to_string(requestID)); }
    void getProgressOfScanRequests(const std::vector<uint64_t>& ids, ProgressReply reply) override
    {
        record("progress scan " + std::to_string(ids.size()));
        reply({7, 0}, {0.5, 0.0}, 1234.5);
    }
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>& parent, bool isDirectory,
                          bool unlocked, const ScannedIdentity& expected, const ScannedIdentity& expectedParent,
                          DeleteReply reply) override
    {
        const auto identity = [](const ScannedIdentity& id) {
            return std::to_string(id.fileID) + "/" + std::to_string(id.scanStartTime) + "/"
                   + std::to_string(id.isDirectory) + std::to_string(id.isHardLink);
        };
        record("delete " + path + " " + parent.value_or("<none>") + " " + std::to_string(isDirectory)
               + std::to_string(unlocked) + " " + identity(expected) + " in " + identity(expectedParent));
        reply(-13, true);
    }
    void startModelDeletionRequest(uint64_t requestID, const std::string& path, const AdminData& names, bool, bool,
                                   double, uint64_t maxTasks, DeletionReply reply) override
    {
        record("model " + std::to_string(requestID) + " " + path + " " + std::to_string(names ? names->size() : 99)
               + " " + std::to_string(maxTasks));
        reply(std::nullopt, 1, 2, 3, {});
    }
    void stopModelDeletionRequest(uint64_t requestID) override { record("stop model " + std::to_string(requestID)); }
    void getProgressOfModelDeletionRequests(const std::vector<uint64_t>&, DeletionProgressReply reply) override
    {
        reply({3}, {0.25}, 12.5, {{2680, 19'000'000}});
    }
    void startScanDeletionRequest(uint64_t requestID, const std::string& path, const FirmLinkNodeRef&,
                                  const AdminData&, bool, bool, double, uint64_t maxTasks, DeletionReply reply) override
    {
        record("scandeletion " + std::to_string(requestID) + " " + path + " " + std::to_string(maxTasks));
        reply(std::vector<uint8_t>{}, 4, 5, 6, {{4, "sub/x", "no longer the item the scan found, left alone"}});
    }
    void stopScanDeletionRequest(uint64_t) override {}
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>&, DeletionProgressReply reply) override
    {
        reply({}, {}, 0, {});
    }
    void previewItemAtPath(const std::string& path, AdminRect frame, PreviewReply reply) override
    {
        record("preview " + path + " " + std::to_string(frame.width));
        reply(false);
    }
    void orderFrontPreviewPanel() override { record("order front"); }
    void getHardLinkCountAtPath(const std::string& path, LinkCountReply reply) override
    {
        record("links " + path);
        reply(2, AdminLinkKey{99, -5});
    }
    void getCloneCountAtPath(const std::string&, LinkCountReply reply) override { reply(1, {}); }
    void isPackageAtPath(const std::string& path, BoolReply reply) override
    {
        record("package " + path);
        reply(true);
    }
};

class ConnectionPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        helperSide_ = IpcConnection::create(fds[0]);
        appSide_ = IpcConnection::create(fds[1]);
        target_ = std::make_shared<RecordingHelper>();
        helperSide_->setExportedObject(std::make_shared<AdminHelperExport>(target_));
        helperSide_->setInterruptionHandler([this] { helperInterrupted_.raise(); helperEnded_.raise(); });
        helperSide_->setInvalidationHandler([this] { helperInvalidated_.raise(); helperEnded_.raise(); });
        appSide_->setInterruptionHandler([this] { appInterrupted_.raise(); appEnded_.raise(); });
        appSide_->setInvalidationHandler([this] { appInvalidated_.raise(); appEnded_.raise(); });
        helperSide_->resume();
        appSide_->resume();
        proxy_ = std::make_shared<AdminHelperProxy>(appSide_);
    }
    void TearDown() override
    {
        // The handlers run on the connections' threads and use the fixture:
        // wait for them before it goes.
        appSide_->invalidate();
        helperSide_->invalidate();
        EXPECT_TRUE(appEnded_.wait());
        EXPECT_TRUE(helperEnded_.wait());
    }

    std::shared_ptr<IpcConnection> helperSide_, appSide_;
    std::shared_ptr<RecordingHelper> target_;
    std::shared_ptr<AdminHelperProxy> proxy_;
    Signal helperInterrupted_, helperInvalidated_, appInterrupted_, appInvalidated_, helperEnded_, appEnded_;
};

// A scan's reply carries its stream in the buffer the helper wrote it to:
// its bytes are writeData's record and the count and result after it, and
// no second buffer of the stream's size is made. Data written without the
// room, and no data, go out as they always did.
TEST(AdminWireTest, AScanReplyCarriesTheStreamInTheBufferItWasWrittenTo)
{
    Ref<DirectoryItem> tree = makeRef<DirectoryItem>();
    for (int i = 0; i < 1000; ++i) {
        Ref<FileItem> file = FileItem::makeScanned("file" + std::to_string(i), uint64_t(i) + 1);
        file->setSizeInBytes(uint64_t(i));
        tree->addObjectToChildItems(file);
    }
    const auto stream = [&](bool room) -> AdminData {
        return writeItemStreamFullWithIdentities(*tree, 1, room ? adminwire::kScanReplyRoomAroundData : 0);
    };
    const struct {
        const char* what;
        AdminData data;
        bool inPlace;
    } cases[] = {
        {"the helper's scan", stream(true), true},
        {"no room", stream(false), false},
        {"no data", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryByteWriter expected;
        adminwire::writeData(expected, c.data);
        expected.writeUInt64(7);
        expected.writeUInt64(0);
        AdminData data = c.data;
        if (data && c.inPlace)
            data->reserve(data->size() + adminwire::kScanReplyRoomAroundData);
        const uint8_t* buffer = data ? data->data() : nullptr;
        MemoryByteWriter results = adminwire::writerWithData(std::move(data));
        results.writeUInt64(7);
        results.writeUInt64(0);
        EXPECT_EQ(results.data(), expected.data());
        EXPECT_EQ(results.data().data() == buffer, c.inPlace) << "the stream's own buffer carries the reply";
    }
    AdminData written = stream(true);
    EXPECT_GE(written->capacity() - written->size(), adminwire::kScanReplyRoomAroundData);
}

TEST_F(ConnectionPair, EveryOperationCarriesItsArgumentsAndReplies)
{
    Signal done;
    std::vector<std::string> replies;
    std::mutex mutex;
    auto note = [&](std::string text) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(text));
    };
    auto links = FirmLinkNodeCreate();
    FirmLinkNodeAddChild(links, "usr");
    proxy_->startScanRequest(5, "/root/a b", links, 48, true, false, 0.25,
                             [&](AdminData data, uint64_t count, uint64_t result) {
                                 note("scan " + std::to_string(data ? data->size() : 99) + " " + std::to_string(count)
                                      + " " + std::to_string(result));
                             });
    proxy_->stopScanRequest(5);
    proxy_->getProgressOfScanRequests({5, 6}, [&](std::vector<uint64_t> counts, std::vector<double> progresses,
                                                  double last) {
        note("progress " + std::to_string(counts.size()) + " " + std::to_string(progresses[0]) + " "
             + std::to_string(last));
    });
    proxy_->deleteItemAtPath("/root/x", std::nullopt, false, false, {42, 1'700'000'000'123'456'789, false, true},
                             {7, 1'600'000'000'000'000'000, true, false},
                             [&](int error, bool unlocked) { note("delete " + std::to_string(error) + std::to_string(unlocked)); });
    proxy_->startModelDeletionRequest(6, "/root", std::vector<uint8_t>(1000, 7), false, true, 1.0, 8,
                                      [&](AdminData data, uint64_t a, uint64_t b, uint64_t c, std::vector<AdminDeletionFailure> failures) {
                                          note("model " + std::to_string(data.has_value()) + std::to_string(a)
                                               + std::to_string(b) + std::to_string(c)
                                               + std::to_string(failures.size()));
                                      });
    proxy_->getProgressOfModelDeletionRequests({6}, [&](std::vector<uint64_t> counts, std::vector<double> progresses,
                                                        double last, std::vector<AdminRemovedSoFar> removed) {
        note("model progress " + std::to_string(counts.at(0)) + " " + std::to_string(progresses.at(0)) + " "
             + std::to_string(last) + " removed " + std::to_string(removed.at(0).entries) + " "
             + std::to_string(removed.at(0).bytes));
    });
    proxy_->startScanDeletionRequest(7, "/root/d", nullptr, std::nullopt, false, false, 0.5, 4,
                                     [&](AdminData data, uint64_t a, uint64_t b, uint64_t c, std::vector<AdminDeletionFailure> failures) {
                                         note("scandeletion " + std::to_string(data ? data->size() : 99)
                                              + std::to_string(a) + std::to_string(b) + std::to_string(c));
                                         for (const AdminDeletionFailure& failure : failures)
                                             note("failure " + std::to_string(failure.kind) + " " + failure.path + ": "
                                                  + failure.reason);
                                     });
    proxy_->previewItemAtPath("/root/p", AdminRect{1, 2, 3, 4}, [&](bool shown) { note("preview " + std::to_string(shown)); });
    proxy_->orderFrontPreviewPanel();
    proxy_->getHardLinkCountAtPath("/root/h", [&](uint64_t count, AdminLinkKey key) {
        note("links " + std::to_string(count) + " " + std::to_string(key.identifier) + " " + std::to_string(key.deviceID));
    });
    // Replies come in order on one connection: the last one closes the round.
    proxy_->isPackageAtPath("/root/pkg", [&](bool value) {
        note("package " + std::to_string(value));
        done.raise();
    });
    ASSERT_TRUE(done.wait());

    EXPECT_EQ(target_->calls, (std::vector<std::string>{
                                  "scan 5 /root/a b links 48 10 0.250000",
                                  "stop scan 5",
                                  "progress scan 2",
                                  "delete /root/x <none> 00 42/1700000000123456789/01 in 7/1600000000000000000/10",
                                  "model 6 /root 1000 8",
                                  "scandeletion 7 /root/d 4",
                                  "preview /root/p 3.000000",
                                  "order front",
                                  "links /root/h",
                                  "package /root/pkg",
                              }));
    EXPECT_EQ(replies, (std::vector<std::string>{
                           "scan 3 42 0",
                           "progress 2 0.500000 1234.500000",
                           "delete -131",
                           "model 01230",
                           "model progress 3 0.250000 12.500000 removed 2680 19000000",
                           "scandeletion 0456",
                           "failure 4 sub/x: no longer the item the scan found, left alone",
                           "preview 0",
                           "links 2 99 -5",
                           "package 1",
                       }));
    EXPECT_FALSE(helperInvalidated_.raised());
}

// Sends raw payloads as calls from the application's side.
void sendRaw(const std::shared_ptr<IpcConnection>& connection, AdminOperation operation, std::vector<uint8_t> payload,
             bool expectReply = true)
{
    MemoryByteWriter writer;
    writer.writeBytes(payload.data(), payload.size());
    if (expectReply)
        connection->sendCall(uint32_t(operation), writer, [](MemoryByteReader&) { return true; });
    else
        connection->sendCall(uint32_t(operation), writer);
}

std::vector<uint8_t> pathPayload(const std::string& path)
{
    MemoryByteWriter writer;
    adminwire::writePath(writer, path);
    return writer.takeData();
}

// The arguments of a single removal of the file /a/f: the entry's identity
// and its folder's as raw bytes (flags, file ID, start time), then `extra`.
std::vector<uint8_t> removalPayload(uint8_t flags, uint64_t fileID, uint64_t startTime, uint8_t parentFlags,
                                    uint64_t parentID, uint64_t parentStartTime, bool complete = true)
{
    MemoryByteWriter writer;
    adminwire::writePath(writer, "/a/f");
    adminwire::writeOptionalPath(writer, std::nullopt);
    adminwire::writeBool(writer, false); // a file
    adminwire::writeBool(writer, false);
    writer.writeUInt8(flags);
    writer.writeUInt64(fileID);
    writer.writeUInt64(startTime);
    if (complete) {
        writer.writeUInt8(parentFlags);
        writer.writeUInt64(parentID);
        writer.writeUInt64(parentStartTime);
    }
    return writer.takeData();
}

// Every operation's arguments have a bound of their own: the largest call
// the application writes fits it, and a header announcing one byte more is
// refused before any of its payload is kept.
TEST(IpcFrameTest, EachOperationsArgumentsHaveTheirOwnBound)
{
    AdminHelperExport exported(std::make_shared<RecordingHelper>());
    const std::string longest = "/" + std::string(adminwire::kMaxPathLength - 1, 'p');
    MemoryByteWriter linkCount, remove, stop, progress;
    adminwire::writePath(linkCount, longest);
    adminwire::writePath(remove, longest);
    adminwire::writeOptionalPath(remove, longest);
    adminwire::writeBool(remove, true);
    adminwire::writeBool(remove, true);
    adminwire::writeScannedIdentity(remove, {~0ull, INT64_MAX, true, false});
    adminwire::writeScannedIdentity(remove, {~0ull, INT64_MAX, true, false});
    stop.writeUInt64(~0ull);
    adminwire::writeIdentifiers(progress, std::vector<uint64_t>(adminwire::kMaxPolledRequests, 7));
    const struct {
        AdminOperation operation;
        uint64_t largest;
    } rows[] = {
        {AdminOperation::GetHardLinkCountAtPath, linkCount.position()},
        {AdminOperation::DeleteItemAtPath, remove.position()},
        {AdminOperation::StopScanRequest, stop.position()},
        {AdminOperation::GetProgressOfScanRequests, progress.position()},
        {AdminOperation::OrderFrontPreviewPanel, 0},
        {AdminOperation(99), 0},
    };
    for (const auto& row : rows) {
        const uint32_t bound = exported.maxArgumentsLength(uint32_t(row.operation));
        EXPECT_LE(row.largest, bound) << uint32_t(row.operation);
        EXPECT_LT(bound, IpcFrameHeader::kMaxPayloadLength / 16) << uint32_t(row.operation);
        IpcFrameDecoder decoder;
        decoder.setPayloadLimit(
            [&](const IpcFrameHeader& header) { return exported.maxArgumentsLength(header.operation); });
        const auto header = encodeIpcFrameHeader(IpcMessageKind::Call, uint32_t(row.operation), 1, bound + 1);
        decoder.append(header.data(), header.size());
        IpcFrame frame;
        std::string error;
        EXPECT_EQ(decoder.next(frame, &error), IpcDecodeStatus::Malformed) << uint32_t(row.operation);
        EXPECT_NE(error.find("over the limit"), std::string::npos) << error;
    }
}

TEST(IpcConnectionTest, AMalformedCallEndsTheConnectionBeforeAnythingIsDone)
{
    struct Case {
        const char* name;
        AdminOperation operation;
        std::vector<uint8_t> payload;
        bool expectReply;
    };
    std::vector<uint8_t> trailing = pathPayload("/a");
    trailing.push_back(0);
    std::vector<uint8_t> badBool = pathPayload("/a");
    badBool.push_back(0);  // no parent
    badBool.push_back(2);  // "is directory" 2
    badBool.push_back(0);
    // A file (flags 0) with its ID and start time, in a folder (flags 1).
    constexpr uint64_t kStart = 1'700'000'000'000'000'000;
    std::vector<uint8_t> removalTrailing = removalPayload(0, 12, kStart, 1, 2, kStart);
    removalTrailing.push_back(0);
    const Case cases[] = {
        {"trailing byte", AdminOperation::GetHardLinkCountAtPath, trailing, true},
        {"bool that is 2", AdminOperation::DeleteItemAtPath, badBool, true},
        {"removal without identities", AdminOperation::DeleteItemAtPath, removalPayload(0, 12, kStart, 1, 2, kStart, false), true},
        {"identity of unknown flags", AdminOperation::DeleteItemAtPath, removalPayload(4, 12, kStart, 1, 2, kStart), true},
        {"folder that is a hard link", AdminOperation::DeleteItemAtPath, removalPayload(0, 12, kStart, 3, 2, kStart), true},
        {"negative start time", AdminOperation::DeleteItemAtPath, removalPayload(0, 12, uint64_t(-5), 1, 2, kStart), true},
        {"start time without a file ID", AdminOperation::DeleteItemAtPath, removalPayload(0, 0, kStart, 1, 2, kStart), true},
        {"entry of the other kind", AdminOperation::DeleteItemAtPath, removalPayload(1, 12, kStart, 1, 2, kStart), true},
        {"parent that is no folder", AdminOperation::DeleteItemAtPath, removalPayload(0, 12, kStart, 0, 2, kStart), true},
        {"removal with a trailing byte", AdminOperation::DeleteItemAtPath, removalTrailing, true},
        {"unknown operation", AdminOperation(16), {}, true},
        {"operation 0", AdminOperation(0), {}, true},
        {"reply asked of a stop", AdminOperation::StopScanRequest, {1, 0, 0, 0, 0, 0, 0, 0}, true},
        {"no reply asked of a count", AdminOperation::GetHardLinkCountAtPath, pathPayload("/a"), false},
        {"truncated arguments", AdminOperation::StartScanRequest, {1, 0, 0}, true},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto helperSide = IpcConnection::create(fds[0]);
        auto appSide = IpcConnection::create(fds[1]);
        auto target = std::make_shared<RecordingHelper>();
        Signal invalidated, appEnded;
        helperSide->setExportedObject(std::make_shared<AdminHelperExport>(target));
        helperSide->setInvalidationHandler([&] { invalidated.raise(); });
        appSide->setInterruptionHandler([&] { appEnded.raise(); });
        helperSide->resume();
        appSide->resume();
        sendRaw(appSide, c.operation, c.payload, c.expectReply);
        EXPECT_TRUE(invalidated.wait()) << c.name;
        EXPECT_TRUE(appEnded.wait()) << c.name;
        EXPECT_TRUE(target->calls.empty()) << c.name;
        EXPECT_FALSE(helperSide->isValid());
        EXPECT_FALSE(appSide->sendCall(1, MemoryByteWriter()));
        // Their handlers use this iteration's signals.
        appSide->invalidate();
        helperSide->invalidate();
    }
}

TEST_F(ConnectionPair, APeerThatGoesInterruptsAndDropsPendingReplies)
{
    // Nobody answers on a bare socket: the reply stays pending until the end.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto connection = IpcConnection::create(fds[0]);
    Signal interrupted, invalidated;
    connection->setInterruptionHandler([&] { interrupted.raise(); });
    connection->setInvalidationHandler([&] { invalidated.raise(); });
    connection->resume();
    bool replied = false;
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> watched = guard;
    MemoryByteWriter arguments;
    adminwire::writePath(arguments, "/a");
    ASSERT_TRUE(connection->sendCall(uint32_t(AdminOperation::GetHardLinkCountAtPath), arguments,
                                     [&replied, guard = std::move(guard)](MemoryByteReader&) {
                                         replied = true;
                                         return true;
                                     }));
    close(fds[1]);
    ASSERT_TRUE(interrupted.wait());
    EXPECT_FALSE(invalidated.raised());
    EXPECT_FALSE(replied);
    // The handler was released, not kept for a reply that cannot come.
    EXPECT_TRUE(watched.expired());
    connection->invalidate();
}

TEST_F(ConnectionPair, InvalidatingRunsTheInvalidationHandlerOnceAndEndsThePeer)
{
    appSide_->invalidate();
    appSide_->invalidate();
    ASSERT_TRUE(appInvalidated_.wait());
    EXPECT_FALSE(appInterrupted_.raised());
    ASSERT_TRUE(helperInterrupted_.wait());
    EXPECT_FALSE(appSide_->isValid());
}

// Runs `call` for each call that arrives.
class CallingBack final : public IpcExportedObject {
public:
    explicit CallingBack(std::function<void()> call) : call_(std::move(call)) {}
    bool handleCall(uint32_t, MemoryByteReader&, IpcReply) override
    {
        call_();
        return true;
    }

private:
    std::function<void()> call_;
};

// Once invalidate() has returned, no handler of the connection is running,
// whichever was under way: what they capture may go. Each handler holds on
// until invalidate() has returned, or a while: one that sees the return
// outlived it.
TEST(IpcConnectionTest, NoHandlerRunsOnceInvalidateHasReturned)
{
    enum class Running { EndHandlerOfAPeerThatWent, ReplyHandler, ExportedCall };
    for (const Running running : {Running::EndHandlerOfAPeerThatWent, Running::ReplyHandler, Running::ExportedCall}) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto connection = IpcConnection::create(fds[0]);
        Signal entered, returned, left;
        bool sawTheReturn = false;
        const auto handler = [&] {
            entered.raise();
            sawTheReturn = returned.wait(1s);
            left.raise();
        };
        if (running == Running::EndHandlerOfAPeerThatWent)
            connection->setInterruptionHandler(handler);
        if (running == Running::ExportedCall)
            connection->setExportedObject(std::make_shared<CallingBack>(handler));
        connection->resume();
        if (running == Running::ReplyHandler) {
            ASSERT_TRUE(connection->sendCall(7, MemoryByteWriter(), [&](MemoryByteReader&) {
                handler();
                return true;
            }));
        }
        if (running == Running::EndHandlerOfAPeerThatWent) {
            close(fds[1]);
        } else {
            // The call's serial is the connection's first.
            const auto frame = encodeIpcFrame(
                running == Running::ReplyHandler ? IpcMessageKind::Reply : IpcMessageKind::OneWayCall, 7,
                running == Running::ReplyHandler ? 1 : 0, {});
            ASSERT_TRUE(writeAll(fds[1], frame.data(), frame.size()));
        }
        ASSERT_TRUE(entered.wait());
        connection->invalidate();
        returned.raise();
        ASSERT_TRUE(left.wait());
        EXPECT_FALSE(sawTheReturn) << "handler " << int(running) << " ran on after invalidate() returned";
        if (running != Running::EndHandlerOfAPeerThatWent)
            close(fds[1]);
    }
}

// A handler may end its own connection, on the connection's thread, and
// whoever then ends it too from elsewhere returns as well.
TEST(IpcConnectionTest, AHandlerEndsItsOwnConnectionWithoutWaitingForItself)
{
    for (const bool resumed : {true, false}) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto connection = IpcConnection::create(fds[0]);
        std::weak_ptr<IpcConnection> weak = connection;
        Signal ended;
        const auto endAgain = [weak, &ended] {
            if (const auto self = weak.lock())
                self->invalidate();
            ended.raise();
        };
        connection->setInterruptionHandler(endAgain);
        connection->setInvalidationHandler(endAgain);
        if (resumed) {
            connection->resume();
            close(fds[1]);
            ASSERT_TRUE(ended.wait());
        }
        connection->invalidate();
        EXPECT_TRUE(ended.raised());
        if (!resumed)
            close(fds[1]);
    }
}

TEST(IpcConnectionTest, AReplyToNoCallEndsTheConnection)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto connection = IpcConnection::create(fds[0]);
    Signal invalidated;
    connection->setInvalidationHandler([&] { invalidated.raise(); });
    connection->resume();
    const auto frame = encodeIpcFrame(IpcMessageKind::Reply, 13, 77, {});
    ASSERT_TRUE(writeAll(fds[1], frame.data(), frame.size()));
    EXPECT_TRUE(invalidated.wait());
    connection->invalidate();
    close(fds[1]);
}

// A peer may answer a call before it has read all of it, and go: the call's
// send then fails, and the answer counts all the same; only an end without
// one is an end. The client reads nothing until the peer is gone, so the
// answer is read after the send failed.
TEST(IpcConnectionTest, AnAnswerToACallCutShortCountsAndOnlyAnEndWithoutOneIsAnEnd)
{
    const std::vector<AdminDeletionItem> items(3000, {"/var/cache/" + std::string(300, 'x'), 1});
    for (const bool answers : {true, false}) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // The peer: the call's header (so the send is under way), perhaps an
        // answer, and gone.
        std::thread peer([peerEnd = fds[1], answers] {
            uint8_t bytes[IpcFrameHeader::kSize];
            IpcFrameHeader header;
            if (test::readFully(peerEnd, bytes, sizeof bytes) == sizeof bytes
                && decodeIpcFrameHeader(bytes, header, nullptr) && answers)
                test::replyToConsent(peerEnd, header, AdminAuthorization::Busy);
            close(peerEnd);
        });
        auto client = IpcConnection::create(fds[0]);
        auto outcome = std::async(std::launch::async, [&] {
            return AdminAuthorizationRequest(client, AdminConsentQuestion::deletion(items)).run();
        });
        peer.join();
        client->resume();
        EXPECT_EQ(outcome.get(), answers ? AdminAuthorizationOutcome::Busy : AdminAuthorizationOutcome::ConnectionEnded);
        // The rest of the call was being written as the socket took it: the
        // write that failed, or the connection's end, stops it.
        EXPECT_TRUE(test::waitForProgress([&] { return client->writingEnded() || !client->isValid(); },
                                          [] { return 0; }));
        EXPECT_FALSE(client->sendCall(13, MemoryByteWriter())) << "nothing is framed after a call cut short";
        client->invalidate();
    }
}

TEST(IpcConnectionTest, RepliesCutAnywhereOrSentTogetherAreEachDelivered)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto connection = IpcConnection::create(fds[0]);
    Signal invalidated;
    connection->setInvalidationHandler([&] { invalidated.raise(); });
    connection->resume();
    std::mutex mutex;
    std::vector<uint64_t> values;
    Signal three;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connection->sendCall(7, MemoryByteWriter(), [&](MemoryByteReader& reply) {
            uint64_t value = 0;
            if (!reply.readUInt64(value))
                return false;
            std::lock_guard lock(mutex);
            values.push_back(value);
            if (values.size() == 3)
                three.raise();
            return true;
        }));
    }
    // The calls' serials, in the order they went out.
    IpcFrameDecoder calls;
    std::vector<uint64_t> serials;
    while (serials.size() < 3) {
        uint8_t bytes[256];
        const ssize_t count = read(fds[1], bytes, sizeof bytes);
        ASSERT_GT(count, 0);
        calls.append(bytes, size_t(count));
        IpcFrame call;
        while (calls.next(call, nullptr) == IpcDecodeStatus::Complete)
            serials.push_back(call.header.serial);
    }
    const auto reply = [&](size_t index, uint64_t value) {
        MemoryByteWriter payload;
        payload.writeUInt64(value);
        return encodeIpcFrame(IpcMessageKind::Reply, 7, serials[index], payload.takeData());
    };
    // The first one byte at a time, the other two in one write.
    const auto first = reply(0, 100);
    for (uint8_t byte : first)
        ASSERT_TRUE(writeAll(fds[1], &byte, 1));
    auto together = reply(1, 200);
    const auto third = reply(2, 300);
    together.insert(together.end(), third.begin(), third.end());
    ASSERT_TRUE(writeAll(fds[1], together.data(), together.size()));
    ASSERT_TRUE(three.wait());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(values, (std::vector<uint64_t>{100, 200, 300}));
    }
    EXPECT_TRUE(connection->isValid());
    connection->invalidate();
    EXPECT_TRUE(invalidated.wait());
    close(fds[1]);
}

// A peer that stops reading (a stopped helper) never holds a sender: the
// application's progress polls go on once the socket is full, queued. A peer
// that takes some of them starts the stall bound anew; one that then takes
// none for the bound ends the connection as invalidated, the replies it owes
// never coming.
TEST(IpcConnectionTest, APeerThatStopsReadingNeverHoldsASenderAndEndsTheConnectionOnceStalled)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    dispatch::ManualClock clock;
    auto connection = IpcConnection::create(fds[0]);
    connection->setClock(clock);
    Signal interrupted, invalidated;
    connection->setInterruptionHandler([&] { interrupted.raise(); });
    connection->setInvalidationHandler([&] { invalidated.raise(); });
    connection->resume();
    AdminHelperProxy proxy(connection);
    std::atomic<bool> replied{false};
    const auto poll = [&] {
        proxy.getProgressOfScanDeletionRequests({1, 2, 3}, [&](auto&&...) { replied = true; });
    };

    // From a thread of its own, so that a send that waits for the peer fails
    // the test instead of holding it.
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> polled{false};
    std::thread poller([&] {
        for (int behindAFullSocket = 0; behindAFullSocket < 100 && connection->isValid(); ++sent) {
            poll();
            if (connection->queuedLength() > 0)
                ++behindAFullSocket;
        }
        polled = true;
    });
    const bool free = test::waitForProgress([&] { return polled.load(); }, [&] { return sent.load(); });
    EXPECT_TRUE(free) << "a send waited for a peer that reads nothing, after " << sent << " polls";
    if (!free)
        connection->shutDown(); // frees it
    poller.join();
    ASSERT_TRUE(free);
    ASSERT_TRUE(connection->isValid());

    // The peer takes some: what waited goes out, and the bound starts anew.
    clock.advance(IpcConnection::kStalledPeerLimit - 1s);
    const size_t waiting = connection->queuedLength();
    ASSERT_GT(waiting, 0u);
    std::vector<uint8_t> bytes(4096);
    uint64_t taken = 0;
    EXPECT_TRUE(test::waitForProgress([&] { return connection->queuedLength() < waiting; }, [&] {
        const ssize_t count = recv(fds[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
        taken += count > 0 ? uint64_t(count) : 0;
        return taken;
    }));
    while (connection->queuedLength() == 0 && connection->isValid())
        poll();
    clock.advance(IpcConnection::kStalledPeerLimit - 1s);
    EXPECT_TRUE(connection->isValid()) << "a peer that reads was taken for a stopped one";

    // Then it takes nothing for the bound.
    clock.advance(1s);
    EXPECT_TRUE(invalidated.wait());
    EXPECT_FALSE(interrupted.raised());
    EXPECT_FALSE(connection->isValid());
    EXPECT_FALSE(connection->sendCall(uint32_t(AdminOperation::GetProgressOfScanDeletionRequests), MemoryByteWriter()));
    EXPECT_FALSE(replied.load());
    connection->invalidate();
    close(fds[1]);
}

// Answers each call with `size` bytes that name the call's place in the
// order: on the reading thread, or by keeping the reply for the test to send
// from a thread of its own, as background work does (its calls then take
// turns): every call's, or only those of `backgroundOperation`.
class SizedReplies final : public IpcExportedObject {
public:
    SizedReplies(size_t size, bool keepReplies) : size_(size), keepReplies_(keepReplies) {}
    SizedReplies(size_t size, uint32_t backgroundOperation)
        : size_(size), keepReplies_(false), backgroundOperation_(backgroundOperation)
    {
    }

    bool isBackgroundCall(uint32_t operation) const override
    {
        return keepReplies_ || operation == backgroundOperation_;
    }

    bool handleCall(uint32_t operation, MemoryByteReader&, IpcReply reply) override
    {
        const uint64_t index = handled_++;
        {
            std::lock_guard lock(mutex_);
            operations_.push_back(operation);
        }
        if (isBackgroundCall(operation)) {
            std::lock_guard lock(mutex_);
            kept_.push_back(std::move(reply));
            return true;
        }
        reply.send(results(index));
        return true;
    }
    MemoryByteWriter results(uint64_t index) const
    {
        MemoryByteWriter results;
        results.writeUInt64(index);
        const std::vector<uint8_t> fill(size_ - sizeof index, uint8_t(index));
        results.writeBytes(fill.data(), fill.size());
        return results;
    }
    uint64_t handled() const { return handled_.load(); }
    // The operations of the calls handled, in order.
    std::vector<uint32_t> operations()
    {
        std::lock_guard lock(mutex_);
        return operations_;
    }
    IpcReply kept(size_t index)
    {
        std::lock_guard lock(mutex_);
        return kept_.at(index);
    }
    // Drops the kept token, unsent, as work that ends without replying.
    void drop(size_t index)
    {
        std::lock_guard lock(mutex_);
        kept_.at(index) = IpcReply();
    }

private:
    const size_t size_;
    const bool keepReplies_;
    // No call is of operation 0.
    const uint32_t backgroundOperation_ = 0;
    std::atomic<uint64_t> handled_{0};
    std::mutex mutex_;
    std::vector<uint32_t> operations_;
    std::vector<IpcReply> kept_;
};

// Calls `count` of operation 7 from a raw peer, serials 1 to `count`.
void sendRawCalls(int fd, uint64_t count)
{
    for (uint64_t serial = 1; serial <= count; ++serial) {
        const auto frame = encodeIpcFrame(IpcMessageKind::Call, 7, serial, {});
        ASSERT_TRUE(writeAll(fd, frame.data(), frame.size()));
    }
}

// One call of `operation` from a raw peer, without arguments; serial 0 for
// one without a reply.
bool sendRawCall(int fd, uint32_t operation, uint64_t serial)
{
    const auto frame = encodeIpcFrame(serial ? IpcMessageKind::Call : IpcMessageKind::OneWayCall, operation, serial, {});
    return writeAll(fd, frame.data(), frame.size());
}

// A client that reads none of its replies makes the exporting end hold at
// most the frame being written and the bound besides it: the reply that
// finds no room waits in its call's handler, and no further call is read.
// Once the client reads, every reply comes, whole and in the order of the
// calls.
TEST(IpcConnectionTest, RepliesHeldForAPeerThatReadsNothingAreBoundedAndAllComeInOrderOnceItReads)
{
    constexpr size_t kReplySize = size_t(1) << 20;
    constexpr uint64_t kCalls = 64;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto helper = IpcConnection::create(fds[0]);
    auto replies = std::make_shared<SizedReplies>(kReplySize, false);
    helper->setExportedObject(replies);
    Signal ended;
    helper->setInterruptionHandler([&] { ended.raise(); });
    helper->setInvalidationHandler([&] { ended.raise(); });
    helper->resume();
    sendRawCalls(fds[1], kCalls);

    // The replies fill the bound, then one waits for room.
    const uint64_t fitting = IpcConnection::kWaitingRepliesLimit / (kReplySize + IpcFrameHeader::kSize);
    ASSERT_TRUE(test::waitForProgress([&] { return replies->handled() >= fitting + 2; },
                                      [&] { return replies->handled(); }));
    EXPECT_FALSE(ended.wait(300ms));
    // However much the socket itself holds, reading has stopped short.
    const uint64_t handled = replies->handled();
    EXPECT_LT(handled, kCalls) << "calls were read while their replies had no room";
    EXPECT_FALSE(ended.wait(300ms));
    EXPECT_EQ(replies->handled(), handled);
    EXPECT_LE(helper->queuedLengthBehindFirst(), IpcConnection::kWaitingRepliesLimit);
    EXPECT_LE(helper->queuedLength(), IpcConnection::kWaitingRepliesLimit + kReplySize + IpcFrameHeader::kSize);

    IpcFrameDecoder decoder;
    std::vector<uint8_t> chunk(64 * 1024);
    for (uint64_t serial = 1; serial <= kCalls; ++serial) {
        IpcFrame frame;
        std::string error;
        IpcDecodeStatus status;
        while ((status = decoder.next(frame, &error)) == IpcDecodeStatus::NeedMore) {
            const ssize_t count = read(fds[1], chunk.data(), chunk.size());
            ASSERT_GT(count, 0) << "the helper's end went before reply " << serial;
            decoder.append(chunk.data(), size_t(count));
        }
        ASSERT_EQ(status, IpcDecodeStatus::Complete) << error;
        ASSERT_EQ(frame.header.kind, IpcMessageKind::Reply);
        ASSERT_EQ(frame.header.serial, serial);
        ASSERT_EQ(frame.payload.size(), kReplySize);
        MemoryByteReader reader(frame.payload.data(), frame.payload.size());
        uint64_t index = 0;
        ASSERT_TRUE(reader.readUInt64(index));
        ASSERT_EQ(index, serial - 1);
        EXPECT_TRUE(std::all_of(frame.payload.begin() + sizeof index, frame.payload.end(),
                                [&](uint8_t byte) { return byte == uint8_t(index); }))
            << "reply " << serial << " came with bytes of another";
    }
    EXPECT_TRUE(helper->isValid());
    EXPECT_FALSE(ended.raised());
    helper->invalidate();
    close(fds[1]);
}

// Ends the connection when it goes: declared after a reader's future, so
// that a test that fails midway frees the reader before waiting for it.
struct EndsFirst {
    std::shared_ptr<IpcConnection> connection;
    // The raw peer's end, closed after the connection ended (-1: the test
    // closes it).
    int peer = -1;
    ~EndsFirst()
    {
        connection->invalidate();
        if (peer >= 0)
            close(peer);
    }
};

// Reads replies from a raw peer as they come, each checked whole against its
// call's place: true when all `count` came, in the order given.
::testing::AssertionResult readReplies(int fd, const std::vector<std::pair<uint64_t, size_t>>& serialsAndSizes)
{
    IpcFrameDecoder decoder;
    std::vector<uint8_t> chunk(64 * 1024);
    for (const auto& [serial, size] : serialsAndSizes) {
        IpcFrame frame;
        std::string error;
        IpcDecodeStatus status;
        while ((status = decoder.next(frame, &error)) == IpcDecodeStatus::NeedMore) {
            const ssize_t count = read(fd, chunk.data(), chunk.size());
            if (count <= 0)
                return ::testing::AssertionFailure() << "the connection ended before reply " << serial;
            decoder.append(chunk.data(), size_t(count));
        }
        if (status != IpcDecodeStatus::Complete)
            return ::testing::AssertionFailure() << error;
        if (frame.header.serial != serial || frame.payload.size() != size)
            return ::testing::AssertionFailure() << "reply " << frame.header.serial << " of " << frame.payload.size()
                                                 << " bytes came where " << serial << " of " << size << " was due";
        MemoryByteReader reader(frame.payload.data(), frame.payload.size());
        uint64_t index = 0;
        if (!reader.readUInt64(index) || index != serial - 1
            || !std::all_of(frame.payload.begin() + sizeof index, frame.payload.end(),
                            [&](uint8_t byte) { return byte == uint8_t(index); }))
            return ::testing::AssertionFailure() << "reply " << serial << " came with bytes of another";
    }
    return ::testing::AssertionSuccess();
}

// Background replies of any size, sent at once from a worker while others
// are still being written, all reach a peer that reads: none ends the
// connection, and each comes whole in the order sent.
TEST(IpcConnectionTest, BackgroundRepliesOfAnySizeSentAtOnceAllReachAPeerThatReads)
{
    const std::vector<size_t> sizes{16 << 20, 5 << 20, 6 << 20, 1 << 20};
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto helper = IpcConnection::create(fds[0]);
    // Kept for the test to send from its own thread, as a worker sends.
    auto exported = std::make_shared<SizedReplies>(sizes[0], true);
    helper->setExportedObject(exported);
    Signal ended;
    helper->setInterruptionHandler([&] { ended.raise(); });
    helper->setInvalidationHandler([&] { ended.raise(); });
    helper->resume();
    sendRawCalls(fds[1], sizes.size());
    ASSERT_TRUE(test::waitForProgress([&] { return exported->handled() == sizes.size(); },
                                      [&] { return exported->handled(); }));

    std::vector<std::pair<uint64_t, size_t>> expected;
    for (size_t i = 0; i < sizes.size(); ++i)
        expected.emplace_back(i + 1, sizes[i]);
    auto reading = std::async(std::launch::async, [&] { return readReplies(fds[1], expected); });
    const EndsFirst endsFirst{helper};
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(exported->kept(i).send(SizedReplies(sizes[i], true).results(i))) << "reply " << i + 1;
    ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(reading.get());
    EXPECT_TRUE(helper->isValid());
    EXPECT_FALSE(ended.raised());
    EXPECT_EQ(helper->backgroundCallsUnderWay(), 0u);
    helper->invalidate();
    close(fds[1]);
}

// A peer may have at most kBackgroundCallsLimit background calls under way:
// past it, the connection reads no further call until a turn comes back. A
// turn comes back once its reply is written whole, or when its token is
// dropped unsent; a reply the socket has not taken whole keeps it. Once the
// peer reads, every call is served and every reply comes in order.
TEST(IpcConnectionTest, ABackgroundCallPastTheLimitWaitsForATurnAndNoFurtherCallIsRead)
{
    constexpr size_t kLimit = IpcConnection::kBackgroundCallsLimit;
    constexpr uint64_t kCalls = kLimit + 6;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int buffer = 0;
    socklen_t length = sizeof buffer;
    ASSERT_EQ(getsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, &length), 0);
    // Larger than the socket takes: the first keeps its turn while unread.
    const size_t large = size_t(buffer) * 4;
    auto helper = IpcConnection::create(fds[0]);
    auto replies = std::make_shared<SizedReplies>(large, true);
    helper->setExportedObject(replies);
    Signal ended;
    helper->setInterruptionHandler([&] { ended.raise(); });
    helper->setInvalidationHandler([&] { ended.raise(); });
    helper->resume();
    sendRawCalls(fds[1], kCalls);
    const auto settlesAt = [&](uint64_t handled) {
        return test::waitForProgress([&] { return replies->handled() >= handled; },
                                     [&] { return replies->handled(); })
            && !ended.wait(300ms) && replies->handled() == handled;
    };

    ASSERT_TRUE(settlesAt(kLimit)) << replies->handled() << " calls were read past the limit";
    EXPECT_EQ(helper->backgroundCallsUnderWay(), kLimit);
    // A token dropped unsent gives its turn back.
    replies->drop(0);
    ASSERT_TRUE(settlesAt(kLimit + 1));
    // A reply the peer has not taken keeps its turn.
    EXPECT_TRUE(replies->kept(1).send(replies->results(1)));
    EXPECT_TRUE(settlesAt(kLimit + 1));
    EXPECT_EQ(helper->backgroundCallsUnderWay(), kLimit);

    // The peer reads: each reply written gives its turn to the next call,
    // which the test answers as it comes.
    std::vector<std::pair<uint64_t, size_t>> expected;
    for (uint64_t serial = 2; serial <= kCalls; ++serial)
        expected.emplace_back(serial, large);
    auto reading = std::async(std::launch::async, [&] { return readReplies(fds[1], expected); });
    const EndsFirst endsFirst{helper};
    for (uint64_t index = 2; index < kCalls; ++index) {
        ASSERT_TRUE(test::waitForProgress([&] { return replies->handled() > index; },
                                          [&] { return replies->handled(); }));
        EXPECT_TRUE(replies->kept(index).send(replies->results(index)));
    }
    ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(replies->handled(), kCalls);
    EXPECT_EQ(helper->backgroundCallsUnderWay(), 0u);
    EXPECT_FALSE(ended.raised());
    helper->invalidate();
    close(fds[1]);
}

using test::readFrame;

// Nothing more arrives for a while.
bool nothingMoreComes(int fd)
{
    pollfd reading{fd, POLLIN, 0};
    return poll(&reading, 1, 300) == 0;
}

// The application's proxy sends no more background calls than the
// connection's turns and holds the rest, in order, unsent: a reply frees a
// turn for the next. A Stop, a progress poll go at once; the Stop of a start
// still held follows that start out, so the helper never sees it first.
TEST(IpcConnectionTest, TheProxyHoldsBackgroundCallsPastTheTurnsAndAStopFollowsItsStart)
{
    constexpr uint64_t kLimit = IpcConnection::kBackgroundCallsLimit;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto connection = IpcConnection::create(fds[0]);
    connection->resume();
    AdminHelperProxy proxy(connection);
    std::atomic<int> answered{0};
    for (uint64_t id = 1; id <= kLimit + 2; ++id)
        proxy.startScanRequest(id, "/folder" + std::to_string(id), nullptr, 1, false, true, 1.0,
                               [&](AdminData, uint64_t, uint64_t) { ++answered; });
    IpcFrameDecoder decoder;
    IpcFrame frame;
    std::vector<uint64_t> callSerials;
    for (uint64_t id = 1; id <= kLimit; ++id) {
        ASSERT_TRUE(readFrame(fds[1], decoder, frame));
        EXPECT_EQ(frame.header.operation, uint32_t(AdminOperation::StartScanRequest));
        MemoryByteReader arguments(frame.payload.data(), frame.payload.size());
        uint64_t requestID = 0;
        ASSERT_TRUE(arguments.readUInt64(requestID));
        EXPECT_EQ(requestID, id);
        callSerials.push_back(frame.header.serial);
    }
    EXPECT_TRUE(nothingMoreComes(fds[1])) << "a background call past the turns was sent";
    EXPECT_EQ(proxy.backgroundCalls()->waiting(), 2u);

    // The last start is held: its Stop waits for it. A poll goes at once.
    proxy.stopScanRequest(kLimit + 2);
    proxy.getProgressOfScanRequests({1}, [](auto&&...) {});
    ASSERT_TRUE(readFrame(fds[1], decoder, frame));
    EXPECT_EQ(frame.header.operation, uint32_t(AdminOperation::GetProgressOfScanRequests));
    EXPECT_TRUE(nothingMoreComes(fds[1]));

    // Each reply frees a turn for the next start, in order; the Stop
    // follows its start.
    const auto answer = [&](uint64_t serial) {
        MemoryByteWriter results;
        adminwire::writeData(results, std::nullopt);
        results.writeUInt64(0);
        results.writeUInt64(0);
        const auto& bytes = results.data();
        const auto reply = encodeIpcFrame(IpcMessageKind::Reply, uint32_t(AdminOperation::StartScanRequest), serial,
                                          {bytes.begin(), bytes.begin() + std::ptrdiff_t(results.position())});
        return writeAll(fds[1], reply.data(), reply.size());
    };
    ASSERT_TRUE(answer(callSerials[0]));
    ASSERT_TRUE(readFrame(fds[1], decoder, frame));
    EXPECT_EQ(frame.header.operation, uint32_t(AdminOperation::StartScanRequest));
    ASSERT_TRUE(answer(callSerials[1]));
    ASSERT_TRUE(readFrame(fds[1], decoder, frame));
    EXPECT_EQ(frame.header.operation, uint32_t(AdminOperation::StartScanRequest));
    MemoryByteReader last(frame.payload.data(), frame.payload.size());
    uint64_t requestID = 0;
    ASSERT_TRUE(last.readUInt64(requestID));
    EXPECT_EQ(requestID, kLimit + 2);
    ASSERT_TRUE(readFrame(fds[1], decoder, frame));
    EXPECT_EQ(frame.header.operation, uint32_t(AdminOperation::StopScanRequest));
    MemoryByteReader stopped(frame.payload.data(), frame.payload.size());
    ASSERT_TRUE(stopped.readUInt64(requestID));
    EXPECT_EQ(requestID, kLimit + 2);
    EXPECT_TRUE(test::waitForProgress([&] { return answered.load() == 2; }, [&] { return answered.load(); }));
    EXPECT_EQ(proxy.backgroundCalls()->waiting(), 0u);
    EXPECT_EQ(proxy.backgroundCalls()->underWay(), kLimit);
    connection->invalidate();
    close(fds[1]);
}

// The reply of a background call joins the queue at once, however full: its
// room was counted when its call was read. Here short replies have filled
// what may wait and the next one waits in its handler on the reading
// thread; a worker's reply still goes into the queue without waiting (were
// it made to wait, the test's bound ends the wait, and the connection's end
// lets it go), keeps its turn until it is written, and reaches the peer once
// it reads, as every other reply does.
TEST(IpcConnectionTest, AReplyThatHoldsATurnQueuesAtOnceWhereAShortReplyWaitsForRoom)
{
    constexpr size_t kReplySize = size_t(1) << 20;
    constexpr uint32_t kBackground = 1, kShort = 7;
    constexpr uint64_t kShortCalls = 8;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto helper = IpcConnection::create(fds[0]);
    auto replies = std::make_shared<SizedReplies>(kReplySize, kBackground);
    helper->setExportedObject(replies);
    Signal ended;
    helper->setInterruptionHandler([&] { ended.raise(); });
    helper->setInvalidationHandler([&] { ended.raise(); });
    helper->resume();
    ASSERT_TRUE(sendRawCall(fds[1], kBackground, 1));
    for (uint64_t serial = 2; serial <= kShortCalls + 1; ++serial)
        ASSERT_TRUE(sendRawCall(fds[1], kShort, serial));
    // No room is left for another reply of that size without a turn.
    constexpr size_t kFrame = kReplySize + IpcFrameHeader::kSize;
    ASSERT_TRUE(test::waitForProgress(
        [&] { return helper->queuedLengthBehindFirst() + kFrame > IpcConnection::kWaitingRepliesLimit; },
        [&] { return replies->handled(); }));
    ASSERT_LT(replies->handled(), kShortCalls + 1) << "the short replies found room for all";
    ASSERT_EQ(replies->operations().front(), kBackground);
    EXPECT_EQ(helper->backgroundCallsUnderWay(), 1u);

    // Sent from a thread of its own, as a worker sends.
    auto sending = std::async(std::launch::async, [&] { return replies->kept(0).send(replies->results(0)); });
    const EndsFirst endsFirst{helper};
    ASSERT_EQ(sending.wait_for(10s), std::future_status::ready) << "a background call's reply waited for room";
    EXPECT_TRUE(sending.get());
    EXPECT_EQ(helper->backgroundCallsUnderWay(), 1u) << "a reply not written yet gave its turn back";

    // The peer reads: every reply comes whole, the worker's among them.
    IpcFrameDecoder decoder;
    std::set<uint64_t> serials;
    for (uint64_t count = 0; count < kShortCalls + 1; ++count) {
        IpcFrame frame;
        ASSERT_TRUE(readFrame(fds[1], decoder, frame)) << "after " << serials.size() << " replies";
        ASSERT_EQ(frame.header.kind, IpcMessageKind::Reply);
        ASSERT_EQ(frame.payload.size(), kReplySize);
        MemoryByteReader reader(frame.payload.data(), frame.payload.size());
        uint64_t index = 0;
        ASSERT_TRUE(reader.readUInt64(index));
        EXPECT_EQ(index, frame.header.serial - 1) << "reply " << frame.header.serial << " came with bytes of another";
        serials.insert(frame.header.serial);
    }
    EXPECT_EQ(serials.size(), kShortCalls + 1);
    EXPECT_TRUE(test::waitForProgress([&] { return helper->backgroundCallsUnderWay() == 0; },
                                      [&] { return helper->queuedLength(); }));
    EXPECT_FALSE(ended.raised());
    helper->invalidate();
    close(fds[1]);
}

// Once the connection's writing has ended (a write failed: the peer shut its
// reading) no reply can go: a background call read after it is left undone,
// never handed to the exported object, and so is one that was waiting for a
// turn when it ended. The connection goes on reading what follows.
TEST(IpcConnectionTest, ABackgroundCallReadAfterTheWritingEndedIsLeftUndone)
{
    constexpr uint32_t kBackground = 1, kShort = 7;
    for (const size_t turnsTaken : {size_t(0), IpcConnection::kBackgroundCallsLimit}) {
        SCOPED_TRACE(std::to_string(turnsTaken) + " turns taken before");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto helper = IpcConnection::create(fds[0]);
        auto calls = std::make_shared<SizedReplies>(64, kBackground);
        helper->setExportedObject(calls);
        helper->resume();
        const EndsFirst endsFirst{helper, fds[1]};
        for (uint64_t serial = 1; serial <= turnsTaken; ++serial)
            ASSERT_TRUE(sendRawCall(fds[1], kBackground, serial));
        ASSERT_TRUE(test::waitForProgress([&] { return calls->handled() == turnsTaken; },
                                          [&] { return calls->handled(); }));
        // Past the turns, the next one waits for a turn.
        if (turnsTaken > 0) {
            ASSERT_TRUE(sendRawCall(fds[1], kBackground, turnsTaken + 1));
        }

        ASSERT_EQ(shutdown(fds[1], SHUT_RD), 0);
        EXPECT_FALSE(helper->sendCall(kShort, MemoryByteWriter()));
        ASSERT_TRUE(helper->writingEnded());
        if (turnsTaken == 0) {
            ASSERT_TRUE(sendRawCall(fds[1], kBackground, 1));
        }
        // Calls are handed over in the order read: once this one is, the
        // background call before it was read.
        ASSERT_TRUE(sendRawCall(fds[1], kShort, 0));
        ASSERT_TRUE(test::waitForProgress(
            [&] {
                const std::vector<uint32_t> operations = calls->operations();
                return !operations.empty() && operations.back() == kShort;
            },
            [&] { return calls->handled(); }))
            << "the call after the background one was not read";
        std::vector<uint32_t> handled(turnsTaken, kBackground);
        handled.push_back(kShort);
        EXPECT_EQ(calls->operations(), handled);
        EXPECT_TRUE(helper->isValid());
    }
}

// While bytes still wait, each part the socket takes starts the stall bound
// anew: a peer that reads some of a queue several socket buffers long is not
// taken for a stopped one. Once the connection ends, nothing stays queued.
TEST(IpcConnectionTest, EachPartTheSocketTakesStartsTheStallBoundAnewWhileBytesStillWait)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    int buffer = 0;
    socklen_t length = sizeof buffer;
    ASSERT_EQ(getsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, &length), 0);
    dispatch::ManualClock clock;
    auto connection = IpcConnection::create(fds[0]);
    connection->setClock(clock);
    Signal invalidated;
    connection->setInvalidationHandler([&] { invalidated.raise(); });
    connection->resume();
    // Calls as large as the socket's buffer: several of them wait.
    const std::vector<uint8_t> large(size_t(buffer), 0x5a);
    for (int i = 0; i < 6; ++i) {
        MemoryByteWriter arguments;
        arguments.writeBytes(large.data(), large.size());
        ASSERT_TRUE(connection->sendCall(7, arguments));
    }
    ASSERT_GT(connection->queuedLength(), 3 * size_t(buffer));

    clock.advance(IpcConnection::kStalledPeerLimit - 1s);
    const size_t waiting = connection->queuedLength();
    std::vector<uint8_t> bytes(static_cast<size_t>(buffer));
    uint64_t taken = 0;
    ASSERT_TRUE(test::waitForProgress([&] { return connection->queuedLength() < waiting; }, [&] {
        const ssize_t count = recv(fds[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
        taken += count > 0 ? uint64_t(count) : 0;
        return taken;
    }));
    ASSERT_GT(connection->queuedLength(), 0u);
    clock.advance(2s);
    EXPECT_FALSE(invalidated.wait(500ms)) << "a peer that reads was taken for a stopped one while bytes waited";
    EXPECT_TRUE(connection->isValid());

    clock.advance(IpcConnection::kStalledPeerLimit);
    EXPECT_TRUE(invalidated.wait());
    EXPECT_EQ(connection->queuedLength(), 0u);
    connection->invalidate();
    close(fds[1]);
}

// A client that closes its socket while one of its calls waits for a turn
// ends the connection as a close seen at a read would: the work it began
// can stop, and nothing it sent after that call is served.
TEST(IpcConnectionTest, APeerThatClosesWhileACallWaitsForItsTurnEndsTheConnection)
{
    constexpr size_t kLimit = IpcConnection::kBackgroundCallsLimit;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto helper = IpcConnection::create(fds[0]);
    auto replies = std::make_shared<SizedReplies>(16, true);
    helper->setExportedObject(replies);
    Signal interrupted, invalidated;
    helper->setInterruptionHandler([&] { interrupted.raise(); });
    helper->setInvalidationHandler([&] { invalidated.raise(); });
    helper->resume();
    const EndsFirst endsFirst{helper};
    sendRawCalls(fds[1], kLimit + 3);
    ASSERT_TRUE(test::waitForProgress([&] { return replies->handled() >= kLimit; },
                                      [&] { return replies->handled(); }));
    ASSERT_FALSE(interrupted.wait(300ms));

    close(fds[1]);
    EXPECT_TRUE(interrupted.wait(10s)) << "the close went unseen while a call waited for its turn";
    EXPECT_FALSE(invalidated.raised());
    EXPECT_EQ(replies->handled(), kLimit) << "calls sent after the waiting one were served";
}

// Answers every call with a reply one byte past what a frame carries.
class UnframableReplies final : public IpcExportedObject {
public:
    bool handleCall(uint32_t, MemoryByteReader&, IpcReply reply) override
    {
        constexpr size_t kLength = size_t(IpcFrameHeader::kMaxPayloadLength) + 1;
        MemoryByteWriter results(kLength);
        const std::vector<uint8_t> chunk(size_t(1) << 20, 0x5a);
        for (size_t written = 0; written < kLength; written += chunk.size())
            results.writeBytes(chunk.data(), std::min(chunk.size(), kLength - written));
        sent_ = reply.send(std::move(results));
        answered_.raise();
        return true;
    }
    std::atomic<bool> sent_{false};
    Signal answered_;
};

// A reply no frame can carry is never dropped while its caller waits for
// it: the connection ends, and the caller sees it end.
TEST(IpcConnectionTest, AReplyPastTheFrameLimitEndsTheConnectionRatherThanVanish)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto helper = IpcConnection::create(fds[0]);
    auto replies = std::make_shared<UnframableReplies>();
    helper->setExportedObject(replies);
    helper->resume();
    auto client = IpcConnection::create(fds[1]);
    Signal clientEnded;
    client->setInterruptionHandler([&] { clientEnded.raise(); });
    client->setInvalidationHandler([&] { clientEnded.raise(); });
    client->resume();
    const EndsFirst endsHelper{helper}, endsClient{client};
    std::atomic<bool> answered{false};
    ASSERT_TRUE(client->sendCall(7, MemoryByteWriter(), [&](MemoryByteReader&) { return answered = true; }));

    // Making, and then freeing, half a gigabyte takes its time under a
    // sanitizer on a busy machine: the bounds only keep a broken test from
    // hanging.
    EXPECT_TRUE(clientEnded.wait(180s)) << "the caller still waits for a reply that never goes";
    ASSERT_TRUE(replies->answered_.wait(180s));
    EXPECT_FALSE(replies->sent_.load());
    EXPECT_FALSE(answered.load());
}

} // namespace
} // namespace qv
