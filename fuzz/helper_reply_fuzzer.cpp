// The application's side of the helper connection: what the helper sends back
// reaches the proxy's reply parsers through the real connection (a socket
// pair, the connection's own reading thread), and the trees and flags the
// replies carry go where the restricted tasks put them. The first input byte
// picks the call; the rest is its reply's payload.
//
// Beyond "no crash": what a reply parser takes writes back as exactly the
// bytes it took, and a reply with bytes left after it ends the connection.

#include "engine/admin/AdminHelperProxy.h"
#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/admin/RestrictedTreeReply.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteWriter.h"
#include "platform/ipc/UnixSocket.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace qv;

struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool replied = false;
    bool ended = false;
    std::vector<uint8_t> rewritten; // the accepted reply, written again

    void set(bool Outcome::*flag)
    {
        std::lock_guard lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return replied || ended; });
    }
};

// As the restricted scan tasks read a returned tree and take it over. (The
// item stream fuzzer checks what reading keeps; this one what a reply leads to.)
void readTree(const AdminData& data)
{
    FileHardLinkTable hardLinks;
    FileCloneTable clones;
    std::vector<Ref<DirectoryItem>> restricted;
    Ref<Item> tree = ReadRestrictedTree(data, "/base", hardLinks, clones, restricted);
    if (!tree)
        return;
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    TakeOverRestrictedTree(*folder, *tree);
    folder->calculateSizeInBytesRecursively();
}

// The names the model deletion sent: a small folder whose flags come back.
void applyFlags(const AdminData& data)
{
    if (!data)
        return;
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    for (const char* name : {"a", "b"}) {
        Ref<FileItem> file = makeRef<FileItem>();
        file->setName(name);
        root->addObjectToChildItems(file);
    }
    readItemStreamOnlyIsDeletedFlags(*root, data->data(), data->size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 4;
    const std::vector<uint8_t> payload(data + 1, data + size);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    Outcome outcome;
    std::weak_ptr<IpcConnection> watched;
    {
        auto connection = IpcConnection::create(fds[0]);
        watched = connection;
        connection->setInterruptionHandler([&] { outcome.set(&Outcome::ended); });
        connection->setInvalidationHandler([&] { outcome.set(&Outcome::ended); });
        connection->resume();
        AdminHelperProxy proxy(connection);
        const auto deletionReply = [&](AdminData flagsOrTree, uint64_t count, uint64_t bytes, uint64_t result,
                                       std::vector<AdminDeletionFailure> failures) {
            MemoryByteWriter again;
            adminwire::writeData(again, flagsOrTree);
            again.writeUInt64(count);
            again.writeUInt64(bytes);
            again.writeUInt64(result);
            adminwire::writeFailures(again, failures);
            if (which == 2)
                readTree(flagsOrTree);
            else
                applyFlags(flagsOrTree);
            outcome.rewritten = again.takeData();
            outcome.set(&Outcome::replied);
        };
        switch (which) {
        case 0:
            proxy.startScanRequest(1, "/base", nullptr, 4, true, false, 1.0,
                                   [&](AdminData tree, uint64_t count, uint64_t result) {
                                       MemoryByteWriter again;
                                       adminwire::writeData(again, tree);
                                       again.writeUInt64(count);
                                       again.writeUInt64(result);
                                       readTree(tree);
                                       outcome.rewritten = again.takeData();
                                       outcome.set(&Outcome::replied);
                                   });
            break;
        case 1:
            proxy.getProgressOfScanRequests(
                {1, 2}, [&](std::vector<uint64_t> counts, std::vector<double> progresses, double lastActivity) {
                    MemoryByteWriter again;
                    adminwire::writeIdentifiers(again, counts);
                    adminwire::writeDoubles(again, progresses);
                    adminwire::writeDouble(again, lastActivity);
                    outcome.rewritten = again.takeData();
                    outcome.set(&Outcome::replied);
                });
            break;
        case 2:
            proxy.startScanDeletionRequest(2, "/base", nullptr, std::nullopt, true, false, 1.0, 4, deletionReply);
            break;
        default:
            proxy.startModelDeletionRequest(3, "/base", writeItemStreamOnlyNames(*makeRef<DirectoryItem>()), true,
                                            false, 1.0, 4, deletionReply);
            break;
        }

        // The call as the helper receives it, for its operation and serial.
        IpcFrameDecoder decoder;
        IpcFrame call;
        while (decoder.next(call, nullptr) != IpcDecodeStatus::Complete) {
            uint8_t bytes[4096];
            const ssize_t count = read(fds[1], bytes, sizeof bytes);
            if (count <= 0)
                std::abort();
            decoder.append(bytes, size_t(count));
        }
        if (payload.size() <= IpcFrameHeader::kMaxPayloadLength) {
            const auto reply = encodeIpcFrame(IpcMessageKind::Reply, call.header.operation, call.header.serial, payload);
            if (!writeAll(fds[1], reply.data(), reply.size()))
                std::abort();
        }
        outcome.wait();
        if (outcome.replied && outcome.rewritten != payload) {
            // The parser took a prefix: the bytes after it must end the connection.
            if (outcome.rewritten.size() > payload.size()
                || !std::equal(outcome.rewritten.begin(), outcome.rewritten.end(), payload.begin()))
                std::abort();
            std::unique_lock lock(outcome.mutex);
            outcome.changed.wait(lock, [&] { return outcome.ended; });
        }
        connection->invalidate();
    }
    close(fds[1]);
    // The reading thread lets go of the connection last.
    while (!watched.expired())
        std::this_thread::yield();
    return 0;
}
