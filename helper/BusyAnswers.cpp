/*
 * Answers a consent call with Busy instead of asking anything, then lets the socket end cleanly.
 * Each client moves from header through payload to draining as its bytes arrive, without a
 * blocking read or send. A poll loop drives them: prepare() lists the sockets and the wait, and
 * advance() takes the poll's results and drops finished or overdue clients. answer() runs that
 * same loop for a single socket until its client is done.
 */
#include "helper/BusyAnswers.h"

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

// Owns its descriptor and closes it when destroyed, so erasing a client from the list is what ends
// its connection.
struct BusyAnswers::Client {
    enum class Phase { Header, Payload, Draining };
    int fd = -1;
    Phase phase = Phase::Header;
    uint8_t header[IpcFrameHeader::kSize] = {};
    size_t have = 0;
    size_t payloadLeft = 0;
    uint32_t operation = 0;
    uint64_t serial = 0;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;

    ~Client()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads what is there without waiting; false once the client is done
    // with (it went, broke the protocol, or was answered and went).
    bool advance()
    {
        uint8_t scratch[16 * 1024];
        for (;;) {
            uint8_t* into = scratch;
            size_t wanted = sizeof scratch;
            if (phase == Phase::Header) {
                // A header may come in pieces: after 5 bytes the next read lands at header + 5 and
                // asks for 5 fewer, so it can't run into the payload.
                into = header + have;
                wanted = sizeof header - have;
            } else if (phase == Phase::Payload) {
                wanted = std::min(wanted, payloadLeft);
            }
            // Tested before recv(), since a read of zero bytes would return 0 and pass for the
            // client's end. A call without a payload is thus answered straight after its header.
            if (phase == Phase::Payload && payloadLeft == 0)
                return answerBusy();
            const ssize_t count = recv(fd, into, wanted, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (count <= 0)
                return false;
            if (phase == Phase::Header) {
                have += size_t(count);
                if (have == sizeof header && !startPayload())
                    return false;
            } else if (phase == Phase::Payload) {
                payloadLeft -= size_t(count);
            }
        }
    }

    // Anything but one of the two consent calls ends the client without an answer. The operation
    // and serial are kept because the reply's header repeats them.
    bool startPayload()
    {
        IpcFrameHeader decoded;
        std::string error;
        if (!decodeIpcFrameHeader(header, decoded, &error) || decoded.kind != IpcMessageKind::Call
            || (decoded.operation != kAdminAuthorizeOperation
                && decoded.operation != kAdminConsentToDeletionOperation))
            return false;
        operation = decoded.operation;
        serial = decoded.serial;
        // The whole call first (no more than a consent may carry, and not
        // kept): a client whose send still runs when the helper closes sees
        // it fail and may miss the answer.
        payloadLeft = std::min<size_t>(decoded.payloadLength, kAdminMaxConsentLength);
        phase = Phase::Payload;
        return true;
    }

    bool answerBusy()
    {
        MemoryByteWriter results;
        results.writeUInt32(uint32_t(AdminAuthorization::Busy));
        const auto reply = encodeIpcFrameHeader(IpcMessageKind::Reply, operation, serial, uint32_t(results.position()));
        std::vector<uint8_t> frame(reply.begin(), reply.end());
        frame.insert(frame.end(), results.data().begin(), results.data().begin() + results.position());
        // A few bytes into a socket whose sending side holds nothing yet.
        const ssize_t sent = send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // A partly sent frame is not resumed; the client is dropped.
        if (sent != ssize_t(frame.size()))
            return false;
        // Ended cleanly: the client reads the answer, then the end; bytes of
        // its left unread at the close would turn the end into a reset.
        shutdown(fd, SHUT_WR);
        phase = Phase::Draining;
        deadline = std::chrono::steady_clock::now() + kDrainWindow;
        return true;
    }
};

BusyAnswers::BusyAnswers() = default;
// Defined here, where Client is complete, as destroying the list deletes its clients.
BusyAnswers::~BusyAnswers() = default;

// Takes ownership of `fd`. A full list gives up its oldest client, unanswered or still draining,
// to make room.
void BusyAnswers::add(int fd)
{
    if (clients_.size() >= kMaxClients)
        clients_.erase(clients_.begin());
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->deadline = std::chrono::steady_clock::now() + kCallWindow;
    clients_.push_back(std::move(client));
}

int BusyAnswers::prepare(std::vector<pollfd>& waiting) const
{
    if (clients_.empty())
        return -1;
    // The list's order is not the deadlines' order, since an answer sets a new one, so all are
    // compared.
    auto next = clients_.front()->deadline;
    for (const auto& client : clients_) {
        waiting.push_back({client->fd, POLLIN, 0});
        next = std::min(next, client->deadline);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
    // The cast drops fractions, so one is added to keep the poll from waking early and spinning:
    // 2.7 ms left gives 2, then 3. An overdue -5 becomes -4 and is clamped to 0, since a negative
    // timeout would wait forever.
    return int(std::clamp<int64_t>(left + 1, 0, INT_MAX));
}

// `first` is where prepare() began appending to `waiting`. Entries are matched by position, so an
// add() that evicts a client between the two calls would shift the results onto the wrong clients.
void BusyAnswers::advance(const std::vector<pollfd>& waiting, size_t first)
{
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client& client = *clients_[i];
        if (first + i < waiting.size() && waiting[first + i].revents && !client.advance())
            client.done = true;
        // Read after the client's own advance(), so one answered in this pass is held to its new
        // drain deadline, not the old one.
        if (now >= client.deadline)
            client.done = true;
    }
    std::erase_if(clients_, [](const std::unique_ptr<Client>& client) { return client->done; });
}

void BusyAnswers::answer(int fd)
{
    // Works on a duplicate because Client closes what it holds; the caller's descriptor stays
    // open. Both share one socket, though, so the shutdown after the answer ends sending on the
    // caller's as well.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return;
    BusyAnswers answers;
    answers.add(own);
    while (!answers.empty()) {
        std::vector<pollfd> waiting;
        const int timeout = answers.prepare(waiting);
        // An interrupted poll leaves every revents at zero, so the pass below only checks
        // deadlines.
        if (poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR)
            return;
        answers.advance(waiting, 0);
    }
}

} // namespace qv
