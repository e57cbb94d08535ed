/*
 * Asks polkit over the system bus whether a process may perform an action, and blocks until there
 * is an outcome. check() sends one asynchronous call and then alternates between processing bus
 * traffic and sleeping in poll(). The reply callback stores the answer in a Pending on check()'s
 * stack, which the loop tests after each round. cancel() reaches that loop from another thread
 * through an atomic flag and an eventfd. Only a reply that says so yields Authorized; each
 * failure, timeout or cancellation ends as another answer.
 */
#include "helper/PolkitCheck.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

namespace qv {
namespace {

constexpr const char* kAuthorityName = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
// CheckAuthorization's flag AllowUserInteraction.
constexpr uint32_t kAllowUserInteraction = 1;

// Uses the clock in which sd_bus_get_timeout gives its absolute times, so check() can compare the
// two directly, and setting the wall clock moves no deadline. 2 s and 5,000,000 ns give 2,005,000.
uint64_t monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000u + uint64_t(now.tv_nsec) / 1000u;
}

// Filled by onReply through the call's userdata pointer, so it must outlive the slot. result and
// detail count only once answered is true.
struct Pending {
    bool answered = false;
    AdminAuthorization result = AdminAuthorization::NoAuthority;
    std::string detail;
};

// Tells an authority that could not be reached from one that answered with an error, by exact
// comparison of the D-Bus error name.
bool isNoAuthorityError(const char* name)
{
    for (const char* known : {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_NO_REPLY,
                              SD_BUS_ERROR_DISCONNECTED, SD_BUS_ERROR_NO_SERVER})
        if (std::strcmp(name, known) == 0)
            return true;
    return false;
}

// Reads CheckAuthorization's (bba{ss}): authorised, a challenge would be
// needed, details (polkit.dismissed when the user closed the dialog).
int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto& pending = *static_cast<Pending*>(userdata);
    pending.answered = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        pending.detail = std::string(error->name ? error->name : "error") + ": " + (error->message ? error->message : "");
        // A cancelled check and any error of the authority itself leave no
        // consent; an authority that is not there is told as such.
        pending.result = error->name && isNoAuthorityError(error->name) ? AdminAuthorization::NoAuthority
                                                                        : AdminAuthorization::Refused;
        return 0;
    }
    // sd-bus stores a D-Bus boolean as an int, so these two cannot be bool: the read would write
    // past them.
    int authorized = 0, challenge = 0;
    bool dismissed = false;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0
        || sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0
        || sd_bus_message_enter_container(reply, 'a', "{ss}") < 0) {
        pending.detail = "the authority's answer does not read";
        pending.result = AdminAuthorization::Refused;
        return 0;
    }
    const char* key = nullptr;
    const char* value = nullptr;
    // Ends at the array's end (0) or at a read error (negative). Other keys are skipped.
    while (sd_bus_message_read(reply, "{ss}", &key, &value) > 0)
        if (std::strcmp(key, "polkit.dismissed") == 0 && std::strcmp(value, "true") == 0)
            dismissed = true;
    // Authorisation is tested first, so the dismissed detail matters only for a no. A reply of
    // (false, true) without that detail is Refused, with the text about the missing agent.
    if (authorized) {
        pending.result = AdminAuthorization::Authorized;
        pending.detail = "authorised";
    } else if (dismissed) {
        pending.result = AdminAuthorization::Dismissed;
        pending.detail = "the authentication dialog was dismissed";
    } else {
        pending.result = AdminAuthorization::Refused;
        pending.detail = challenge ? "not authorised: no authentication agent could ask for the password"
                                   : "not authorised";
    }
    return 0;
}

// Withdraws a question still open (polkit then closes its dialog).
void cancelCheck(sd_bus* bus, const std::string& cancellationId)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The id must be the one sent with the check. A failure here is dropped, since the caller has
    // already settled its result.
    sd_bus_call_method(bus, kAuthorityName, kAuthorityPath, kAuthorityInterface, "CancelCheckAuthorization", &error,
                       &reply, "s", cancellationId.c_str());
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

} // namespace

PolkitCheck::PolkitCheck() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PolkitCheck::~PolkitCheck()
{
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void PolkitCheck::cancel()
{
    // The flag is set before the write, so a loop woken by the eventfd finds it set. Nothing
    // resets the flag or drains the eventfd, so later checks on this object end as Dismissed too.
    cancelled_ = true;
    const uint64_t one = 1;
    if (wakeFd_ >= 0)
        (void)!write(wakeFd_, &one, sizeof one);
}

AdminAuthorization PolkitCheck::check(const PolkitSubject& subject, const PolkitQuestion& question,
                                      std::chrono::milliseconds deadline, std::string* detail)
{
    auto tell = [detail](AdminAuthorization result, const std::string& text) {
        if (detail)
            *detail = text;
        return result;
    };
    // Tested before the bus is opened, so that a client already gone causes no dialog.
    if (cancelled_)
        return tell(AdminAuthorization::Dismissed, "the client went away");
    sd_bus* bus = nullptr;
    int status = sd_bus_open_system(&bus);
    if (status < 0)
        return tell(AdminAuthorization::NoAuthority,
                    std::string("cannot reach the system bus: ") + std::strerror(-status));

    sd_bus_message* call = nullptr;
    const std::string cancellationId = "varnholt-" + std::to_string(getpid()) + "-" + std::to_string(subject.pid);
    status = sd_bus_message_new_method_call(bus, &call, kAuthorityName, kAuthorityPath, kAuthorityInterface,
                                            "CheckAuthorization");
    // The 3 counts the dictionary entries that follow, each a key, a variant signature and a
    // value. The casts give each variadic argument the width its signature letter reads: 32 bits
    // for u and i, 64 for t.
    if (status >= 0)
        status = sd_bus_message_append(call, "(sa{sv})", "unix-process", 3, "pid", "u", uint32_t(subject.pid),
                                       "start-time", "t", uint64_t(subject.startTime), "uid", "i",
                                       int32_t(subject.uid));
    // The number after the action counts the detail pairs: 0 sends an empty dictionary, 1 sends
    // polkit.message with its text.
    if (status >= 0)
        status = question.message.empty()
            ? sd_bus_message_append(call, "sa{ss}us", question.action.c_str(), 0, kAllowUserInteraction,
                                    cancellationId.c_str())
            : sd_bus_message_append(call, "sa{ss}us", question.action.c_str(), 1, "polkit.message",
                                    question.message.c_str(), kAllowUserInteraction, cancellationId.c_str());
    Pending pending;
    sd_bus_slot* slot = nullptr;
    // Milliseconds to microseconds: a deadline of 120,000 ms gives 120,000,000, and the bus's
    // timeout then lies at 125 s.
    const uint64_t limit = uint64_t(deadline.count()) * 1000u;
    // The bus's own timeout lies behind ours, so that ours decides.
    if (status >= 0)
        status = sd_bus_call_async(bus, &slot, call, onReply, &pending, limit + 5'000'000u);
    sd_bus_message_unref(call);
    if (status < 0) {
        sd_bus_flush_close_unref(bus);
        return tell(AdminAuthorization::NoAuthority, std::string("cannot ask polkit: ") + std::strerror(-status));
    }

    const uint64_t end = monotonicMicroseconds() + limit;
    // The cancelled and deadline branches below set only the text and keep this Dismissed.
    AdminAuthorization result = AdminAuthorization::Dismissed;
    std::string text;
    for (;;) {
        // Processes until the bus has nothing more to do (0), fails (negative) or the reply is in.
        // The answer is looked at first afterwards, so one that has arrived wins over a
        // cancellation or a passed deadline.
        while ((status = sd_bus_process(bus, nullptr)) > 0 && !pending.answered) {
        }
        if (pending.answered) {
            result = pending.result;
            text = pending.detail;
            break;
        }
        if (status < 0) {
            result = AdminAuthorization::NoAuthority;
            text = std::string("the system bus failed: ") + std::strerror(-status);
            break;
        }
        if (cancelled_) {
            cancelCheck(bus, cancellationId);
            text = "the client went away while polkit asked; the question was withdrawn";
            break;
        }
        const uint64_t now = monotonicMicroseconds();
        if (now >= end) {
            cancelCheck(bus, cancellationId);
            text = "no answer within " + std::to_string(deadline.count() / 1000) + " s; the question was withdrawn";
            break;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {wakeFd_, POLLIN, 0}};
        uint64_t wait = end - now;
        uint64_t busTimeout = 0;
        // The bus's timeout is an absolute time; one already past makes the wait 0, so that
        // sd_bus_process runs again at once.
        if (sd_bus_get_timeout(bus, &busTimeout) >= 0 && busTimeout != UINT64_MAX)
            wait = std::min(wait, busTimeout > now ? busTimeout - now : 0);
        // Rounded up, so that a remainder of 1 microsecond sleeps 1 ms instead of spinning with a
        // timeout of 0.
        const int milliseconds = int(std::min<uint64_t>((wait + 999) / 1000, INT_MAX));
        // An interrupted poll just goes round again, with the wait computed afresh from the fixed
        // end.
        if (poll(fds, 2, milliseconds) < 0 && errno != EINTR) {
            result = AdminAuthorization::NoAuthority;
            text = std::string("cannot wait for polkit: ") + std::strerror(errno);
            break;
        }
    }
    // Dropping the slot detaches onReply before pending goes out of scope.
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
    return tell(result, text);
}

} // namespace qv
