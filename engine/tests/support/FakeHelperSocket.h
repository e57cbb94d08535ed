#pragma once
// The privileged helper as a plain listening socket: it answers each
// connection's consent calls (the scan authorisation, a deletion's consent)
// with polkit's answer as the helper tells it, takes nothing else, and tells
// when the other end has closed a connection (the application let the link
// go).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "platform/ipc/UnixSocket.h"

namespace qv::test {

// Reads `length` bytes from `fd`, fewer only when the stream ends or fails
// first: how many arrived.
inline size_t readFully(int fd, void* bytes, size_t length)
{
    size_t got = 0;
    while (got < length) {
        const ssize_t count = read(fd, static_cast<uint8_t*>(bytes) + got, length - got);
        if (count <= 0)
            break;
        got += size_t(count);
    }
    return got;
}

// Replies `answer` to the consent call `header` announced, as the helper
// does; false when the reply could not be written.
inline bool replyToConsent(int fd, const IpcFrameHeader& header, AdminAuthorization answer)
{
    MemoryByteWriter results;
    results.writeUInt32(uint32_t(answer));
    const auto frame = encodeIpcFrame(IpcMessageKind::Reply, header.operation, header.serial,
                                      std::vector<uint8_t>(results.data().begin(),
                                                           results.data().begin() + std::ptrdiff_t(results.position())));
    return writeAll(fd, frame.data(), frame.size());
}

// The answer of the helper's reply to a consent call of `operation` and
// `serial`, read from `fd`; nullopt when the stream ended before it, or
// when what came is no such reply.
inline std::optional<uint32_t> readConsentReply(int fd, uint32_t operation, uint64_t serial)
{
    uint8_t bytes[IpcFrameHeader::kSize + sizeof(uint32_t)];
    if (readFully(fd, bytes, sizeof bytes) != sizeof bytes)
        return std::nullopt;
    IpcFrameHeader header;
    if (!decodeIpcFrameHeader(bytes, header, nullptr) || header.kind != IpcMessageKind::Reply
        || header.operation != operation || header.serial != serial || header.payloadLength != sizeof(uint32_t))
        return std::nullopt;
    MemoryByteReader results(bytes + IpcFrameHeader::kSize, sizeof(uint32_t));
    uint32_t answer = 0;
    if (!results.readUInt32(answer))
        return std::nullopt;
    return answer;
}

// The helper's first answer on a connection: polkit's, as the helper tells
// it. Reads the consent call from `fd` (its arguments are not looked at) and
// replies `answer`.
inline void answerAuthorization(int fd, AdminAuthorization answer)
{
    uint8_t bytes[IpcFrameHeader::kSize];
    if (readFully(fd, bytes, sizeof bytes) != sizeof bytes)
        return;
    IpcFrameHeader header;
    ASSERT_TRUE(decodeIpcFrameHeader(bytes, header, nullptr));
    ASSERT_TRUE(header.operation == kAdminAuthorizeOperation || header.operation == kAdminConsentToDeletionOperation)
        << header.operation;
    std::vector<uint8_t> arguments(header.payloadLength);
    if (readFully(fd, arguments.data(), arguments.size()) != arguments.size())
        return;
    ASSERT_TRUE(replyToConsent(fd, header, answer));
}

// What the consent calls of a fake helper's connections answer, and the
// folders their scan consents named ("" for none), shared by its connections.
struct ConsentAnswers {
    std::mutex mutex;
    std::optional<AdminAuthorization> scan, deletion;
    std::vector<std::string> scanFolders;
};

// Answers every consent call of a connection with what it was told to (none:
// it never answers, a dialog left open), and takes nothing else.
class ConsentAnswerer final : public IpcExportedObject {
public:
    explicit ConsentAnswerer(std::shared_ptr<ConsentAnswers> answers) : answers_(std::move(answers)) {}
    bool handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply) override
    {
        if (operation != kAdminAuthorizeOperation && operation != kAdminConsentToDeletionOperation)
            return false;
        std::optional<AdminAuthorization> answer;
        {
            std::lock_guard lock(answers_->mutex);
            if (operation == kAdminAuthorizeOperation) {
                std::string folder;
                if (!arguments.isAtEnd() && !adminwire::readPath(arguments, folder))
                    return false;
                answers_->scanFolders.push_back(folder);
            }
            answer = operation == kAdminConsentToDeletionOperation ? answers_->deletion : answers_->scan;
        }
        if (answer) {
            MemoryByteWriter results;
            results.writeUInt32(uint32_t(*answer));
            reply.send(std::move(results));
        }
        return true;
    }

private:
    std::shared_ptr<ConsentAnswers> answers_;
};

// Accepts connections, gives each the consents it was told to, and keeps
// them open until told to drop them all or until their other end closes
// them.
class FakeHelperSocket {
public:
    // `deletionAnswer`: a deletion's consent's, when not `answer`.
    explicit FakeHelperSocket(const std::string& path,
                              std::optional<AdminAuthorization> answer = AdminAuthorization::Authorized,
                              std::optional<std::optional<AdminAuthorization>> deletionAnswer = std::nullopt)
    {
        std::string error;
        listening_ = listenOnUnixSocket(path, 0666, &error);
        EXPECT_GE(listening_, 0) << error;
        answers_->scan = answer;
        answers_->deletion = deletionAnswer.value_or(answer);
        thread_ = std::thread([this] {
            for (;;) {
                pollfd waiting{listening_, POLLIN, 0};
                if (poll(&waiting, 1, 50) < 0 || stopping_)
                    return;
                if (!(waiting.revents & POLLIN))
                    continue;
                const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                auto connection = IpcConnection::create(fd);
                connection->setExportedObject(std::make_shared<ConsentAnswerer>(answers_));
                // The other end went: counted, and the connection kept as
                // dropAll() expects.
                connection->setInterruptionHandler([closed = closed_] { ++*closed; });
                // Kept before it answers anything: a test that got its answer
                // and then drops all connections drops this one too.
                {
                    std::lock_guard lock(mutex_);
                    accepted_.push_back(connection);
                }
                connection->resume();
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
    bool waitForAccepted(size_t count)
    {
        return waitFor([&] {
            std::lock_guard lock(mutex_);
            return accepted_.size() >= count;
        });
    }
    // Until the other end has closed `count` of them.
    bool waitForClosed(size_t count)
    {
        return waitFor([&] { return *closed_ >= count; });
    }
    // The folders the scan consents named so far, in order ("" for none).
    std::vector<std::string> scanFolders()
    {
        std::lock_guard lock(answers_->mutex);
        return answers_->scanFolders;
    }
    // What later scan consents are answered.
    void answerScansWith(std::optional<AdminAuthorization> answer)
    {
        std::lock_guard lock(answers_->mutex);
        answers_->scan = answer;
    }
    void dropAll()
    {
        std::vector<std::shared_ptr<IpcConnection>> accepted;
        {
            std::lock_guard lock(mutex_);
            accepted.swap(accepted_);
        }
        for (const auto& connection : accepted)
            connection->invalidate();
    }

private:
    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        for (int i = 0; i < 6000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    int listening_ = -1;
    std::shared_ptr<ConsentAnswers> answers_ = std::make_shared<ConsentAnswers>();
    std::atomic<bool> stopping_{false};
    // Shared with the connections' handlers, which may run on their reading
    // threads after this socket is gone.
    std::shared_ptr<std::atomic<size_t>> closed_ = std::make_shared<std::atomic<size_t>>(0);
    std::mutex mutex_;
    std::vector<std::shared_ptr<IpcConnection>> accepted_;
    std::thread thread_;
};

} // namespace qv::test
