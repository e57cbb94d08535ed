#pragma once
// The privileged helper as a plain listening socket: it gives each connection
// polkit's answer as the helper tells it, reads nothing else, and tells when
// the other end has closed a connection (the application let the link go).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteWriter.h"
#include "platform/ipc/UnixSocket.h"

namespace qv::test {

// The helper's first answer on a connection: polkit's, as the helper tells
// it. Reads the authorisation call from `fd` and replies `answer`.
inline void answerAuthorization(int fd, AdminAuthorization answer)
{
    uint8_t bytes[IpcFrameHeader::kSize];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t count = read(fd, bytes + got, sizeof bytes - got);
        if (count <= 0)
            return;
        got += size_t(count);
    }
    IpcFrameHeader header;
    ASSERT_TRUE(decodeIpcFrameHeader(bytes, header, nullptr));
    ASSERT_EQ(header.operation, kAdminAuthorizeOperation);
    MemoryByteWriter results;
    results.writeUInt32(uint32_t(answer));
    const auto frame = encodeIpcFrame(IpcMessageKind::Reply, kAdminAuthorizeOperation, header.serial,
                                      std::vector<uint8_t>(results.data().begin(),
                                                           results.data().begin() + std::ptrdiff_t(results.position())));
    ASSERT_TRUE(writeAll(fd, frame.data(), frame.size()));
}

// Accepts connections, gives each the consent it was told to (none: it never
// answers, a dialog left open), and keeps them open until told to drop them
// all or until their other end closes them.
class FakeHelperSocket {
public:
    explicit FakeHelperSocket(const std::string& path,
                              std::optional<AdminAuthorization> answer = AdminAuthorization::Authorized)
    {
        std::string error;
        listening_ = listenOnUnixSocket(path, 0666, &error);
        EXPECT_GE(listening_, 0) << error;
        thread_ = std::thread([this, answer] {
            for (;;) {
                std::vector<pollfd> waiting{{listening_, POLLIN, 0}};
                {
                    std::lock_guard lock(mutex_);
                    for (int fd : accepted_)
                        if (!closedByPeer_.count(fd))
                            waiting.push_back({fd, POLLRDHUP, 0});
                }
                if (poll(waiting.data(), waiting.size(), 50) < 0 || stopping_)
                    return;
                {
                    // Kept open on this side, as dropAll() expects; only counted.
                    std::lock_guard lock(mutex_);
                    for (size_t i = 1; i < waiting.size(); ++i)
                        if ((waiting[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
                            && std::find(accepted_.begin(), accepted_.end(), waiting[i].fd) != accepted_.end()
                            && closedByPeer_.insert(waiting[i].fd).second)
                            ++closed_;
                }
                if (!(waiting[0].revents & POLLIN))
                    continue;
                const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0 && answer)
                    answerAuthorization(fd, *answer);
                if (fd >= 0) {
                    std::lock_guard lock(mutex_);
                    accepted_.push_back(fd);
                }
            }
        });
    }
    ~FakeHelperSocket()
    {
        stopping_ = true;
        thread_.join();
        dropAll();
        close(listening_);
    }
    // Until `count` connections have been accepted (a connection first waits
    // in the backlog).
    bool waitForAccepted(size_t count) { return waitFor([&] { return accepted_.size() >= count; }); }
    // Until the other end has closed `count` of them.
    bool waitForClosed(size_t count) { return waitFor([&] { return closed_ >= count; }); }
    void dropAll()
    {
        std::lock_guard lock(mutex_);
        for (int fd : accepted_)
            close(fd);
        accepted_.clear();
        closedByPeer_.clear();
    }

private:
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (condition())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> accepted_;
    std::set<int> closedByPeer_;
    size_t closed_ = 0;
    std::thread thread_;
};

} // namespace qv::test
