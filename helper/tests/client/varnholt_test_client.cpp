// A stand-in for the application in the helper's end-to-end test: connects
// to Varnholt, performs what its arguments ask and prints the answers.
//
//     varnholt_test_client SOCKET linkcount PATH
//     varnholt_test_client SOCKET delete PATH PARENT
//     varnholt_test_client SOCKET session LINKCOUNT-PATH DELETE-PATH DELETE-PARENT
//     varnholt_test_client SOCKET malformed
//
// Exit status: 0 answered, 3 the connection ended without an answer, 2 bad
// arguments or no connection.

#include "engine/AdminHelperProxy.h"
#include "engine/IpcConnection.h"
#include "engine/IpcFrame.h"
#include "platform/ipc/UnixSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Outcome {
    std::promise<bool> answered; // false: the connection ended first
    std::atomic<bool> settled{false};
    void settle(bool value)
    {
        if (!settled.exchange(true))
            answered.set_value(value);
    }
};

bool wait(const std::shared_ptr<Outcome>& outcome)
{
    auto future = outcome->answered.get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return false;
    return future.get();
}

bool linkCount(qv::AdminHelperProxy& helper, const std::string& path, const std::shared_ptr<Outcome>& outcome)
{
    helper.getHardLinkCountAtPath(path, [outcome](uint64_t count, qv::AdminLinkKey key) {
        std::printf("linkcount=%llu fileid=%llu\n", (unsigned long long)count, (unsigned long long)key.identifier);
        std::fflush(stdout);
        outcome->settle(true);
    });
    return wait(outcome);
}

bool deleteItem(qv::AdminHelperProxy& helper, const std::string& path, const std::string& parent,
                const std::shared_ptr<Outcome>& outcome)
{
    helper.deleteItemAtPath(path, parent, false, false, [outcome](int error, bool unlocked) {
        std::printf("delete=%d unlocked=%d\n", error, unlocked ? 1 : 0);
        std::fflush(stdout);
        outcome->settle(true);
    });
    return wait(outcome);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* socket = argv[1];
    const std::string mode = argv[2];

    if (mode == "malformed") {
        std::string error;
        const int fd = qv::connectToUnixSocket(socket, &error);
        if (fd < 0)
            return 2;
        // A frame with the wrong magic, then wait for the helper to hang up.
        auto frame = qv::encodeIpcFrame(qv::IpcMessageKind::Call, 13, 1, {1, 2, 3});
        frame[0] ^= 0xFF;
        qv::writeAll(fd, frame.data(), frame.size());
        char byte;
        const ssize_t got = read(fd, &byte, 1);
        // Unread bytes at the helper's end turn its close into a reset.
        const bool closed = got == 0 || (got < 0 && errno == ECONNRESET);
        std::printf("closed=%d\n", closed ? 1 : 0);
        close(fd);
        return closed ? 0 : 3;
    }

    // Each operation has its own outcome; the end of the connection settles
    // whichever is awaited.
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    std::string error;
    auto connection = qv::IpcConnection::connect(socket, &error);
    if (!connection) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto ended = [first, second] {
        first->settle(false);
        second->settle(false);
    };
    connection->setInterruptionHandler(ended);
    connection->setInvalidationHandler(ended);
    connection->resume();
    qv::AdminHelperProxy helper(connection);

    bool ok = false;
    if (mode == "linkcount" && argc == 4) {
        ok = linkCount(helper, argv[3], first);
    } else if (mode == "delete" && argc == 5) {
        ok = deleteItem(helper, argv[3], argv[4], first);
    } else if (mode == "session" && argc == 6) {
        ok = linkCount(helper, argv[3], first) && deleteItem(helper, argv[4], argv[5], second);
    } else {
        return 2;
    }
    connection->invalidate();
    if (!ok)
        std::printf("closed=1\n");
    return ok ? 0 : 3;
}
