#pragma once
// The clients that come while another one is served, or while the helper
// ends: each is told "busy" in reply to its first call, and all of them side
// by side on the listener's own thread, none blocking it. A client that
// connects and sends nothing, or sends slowly, delays nobody: neither the
// next client's answer nor the end of the helper.
//
// Each client's first frame is read whole, the payload too (up to a consent
// call's bound, kAdminMaxConsentLength, read past and never kept), within
// kCallWindow of its arrival; a consent call is answered
// AdminAuthorization::Busy, this side's writing is ended (SHUT_WR) and what
// the client still sends is read until it goes, kDrainWindow at most, so
// that it reads the answer and then a clean end rather than a reset. Any
// other first frame, or none in time, closes it unanswered. Nothing of the
// client is checked or asked: the answer says nothing about it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <vector>

namespace qv {

class BusyAnswers {
public:
    static constexpr std::chrono::seconds kCallWindow{10};
    static constexpr std::chrono::seconds kDrainWindow{1};
    // Past this many clients waiting for their answer the oldest is closed:
    // a flood of connections costs the helper no more.
    static constexpr size_t kMaxClients = 32;

    BusyAnswers();
    ~BusyAnswers();
    BusyAnswers(const BusyAnswers&) = delete;
    BusyAnswers& operator=(const BusyAnswers&) = delete;

    // Takes over the connected socket `fd`.
    void add(int fd);
    bool empty() const { return clients_.empty(); }

    // Appends one entry per client to `waiting` and answers the time in
    // milliseconds until the next deadline (-1: no client).
    int prepare(std::vector<pollfd>& waiting) const;
    // Moves each client on by its entry of `waiting`, from `first` on (as
    // prepare() appended them after a poll), and closes those done or past
    // their deadline.
    void advance(const std::vector<pollfd>& waiting, size_t first);

    // Tells the one client at `fd` (not taken over) and returns when it is
    // done with: for a caller without a listener's loop.
    static void answer(int fd);

private:
    struct Client;
    std::vector<std::unique_ptr<Client>> clients_;
};

} // namespace qv
