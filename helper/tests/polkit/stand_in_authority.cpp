// A stand-in for polkit's authority in the helper's tests: owns
// org.freedesktop.PolicyKit1 on the system bus named by
// DBUS_SYSTEM_BUS_ADDRESS (a private bus of the test's own) and answers each
// CheckAuthorization as its argument says:
//
//     stand_in_authority yes|no|dismissed|nothing|hold|hold-deletions
//
// yes, no: authorised or not; dismissed: not authorised, with the detail
// polkit adds when the user closed the dialog; nothing: exits without
// answering (the bus then tells the caller no reply will come); hold: keeps
// the question open until CancelCheckAuthorization withdraws it (a dialog
// that stays up); hold-deletions: says yes to every question but a
// deletion's, which it keeps open until it gets SIGUSR1 and then says yes
// to (an administrator who reads the dialog while the test changes the
// disk). Prints "ready" once it owns the name, then one line per
// question ("check subject=unix-process pid=P start-time=T uid=U
// action=A flags=F"), followed by one line per detail it carries
// ("detail KEY=VALUE", polkit.message for the dialog's words), and one per
// withdrawal ("cancelled ID").

#include <systemd/sd-bus.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string mode;
sd_bus_message* held = nullptr;

int checkAuthorization(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* kind = nullptr;
    uint32_t pid = 0;
    uint64_t startTime = 0;
    int32_t uid = -1;
    if (sd_bus_message_enter_container(call, 'r', "sa{sv}") < 0 || sd_bus_message_read(call, "s", &kind) < 0
        || sd_bus_message_enter_container(call, 'a', "{sv}") < 0)
        return -EINVAL;
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(call, "s", &key);
        const std::string name = key ? key : "";
        if (name == "pid")
            sd_bus_message_read(call, "v", "u", &pid);
        else if (name == "start-time")
            sd_bus_message_read(call, "v", "t", &startTime);
        else if (name == "uid")
            sd_bus_message_read(call, "v", "i", &uid);
        else
            sd_bus_message_skip(call, "v");
        sd_bus_message_exit_container(call);
    }
    sd_bus_message_exit_container(call);
    sd_bus_message_exit_container(call);
    const char* action = nullptr;
    uint32_t flags = 0;
    const char* cancellation = nullptr;
    if (sd_bus_message_read(call, "s", &action) < 0 || sd_bus_message_enter_container(call, 'a', "{ss}") < 0)
        return -EINVAL;
    std::string details;
    const char* key = nullptr;
    const char* value = nullptr;
    while (sd_bus_message_read(call, "{ss}", &key, &value) > 0)
        details += std::string("detail ") + key + "=" + value + "\n";
    if (sd_bus_message_exit_container(call) < 0 || sd_bus_message_read(call, "us", &flags, &cancellation) < 0)
        return -EINVAL;
    std::printf("check subject=%s pid=%u start-time=%llu uid=%d action=%s flags=%u\n%s", kind, pid,
                (unsigned long long)startTime, uid, action, flags, details.c_str());
    std::fflush(stdout);

    if (mode == "nothing")
        _exit(0);
    const bool isDeletion = std::string(action).size() >= 7
                            && std::string(action).compare(std::string(action).size() - 7, 7, ".delete") == 0;
    if (mode == "hold" || (mode == "hold-deletions" && isDeletion && !held)) {
        held = sd_bus_message_ref(call);
        return 1;
    }
    if (mode == "dismissed")
        return sd_bus_reply_method_return(call, "(bba{ss})", 0, 0, 1, "polkit.dismissed", "true");
    return sd_bus_reply_method_return(call, "(bba{ss})", mode == "yes" || mode == "hold-deletions" ? 1 : 0, 0, 0);
}

// The held question, answered yes.
void release(sd_bus* bus)
{
    if (!held)
        return;
    sd_bus_reply_method_return(held, "(bba{ss})", 1, 0, 0);
    held = sd_bus_message_unref(held);
    sd_bus_flush(bus);
    std::printf("released\n");
    std::fflush(stdout);
}

int cancelCheckAuthorization(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* id = nullptr;
    if (sd_bus_message_read(call, "s", &id) < 0)
        return -EINVAL;
    std::printf("cancelled %s\n", id);
    std::fflush(stdout);
    if (held) {
        sd_bus_reply_method_errorf(held, "org.freedesktop.PolicyKit1.Error.Cancelled", "withdrawn");
        held = sd_bus_message_unref(held);
    }
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable kAuthority[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", checkAuthorization,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CancelCheckAuthorization", "s", "", cancelCheckAuthorization, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    mode = argv[1];
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        std::fprintf(stderr, "stand_in_authority: no system bus\n");
        return 1;
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/PolicyKit1/Authority",
                                 "org.freedesktop.PolicyKit1.Authority", kAuthority, nullptr) < 0
        || sd_bus_request_name(bus, "org.freedesktop.PolicyKit1", 0) < 0) {
        std::fprintf(stderr, "stand_in_authority: cannot own the authority's name\n");
        return 1;
    }
    // SIGUSR1 releases a held deletion question, read from a descriptor
    // that the loop waits on beside the bus.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return 1;
    const int signalFD = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFD < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int status = sd_bus_process(bus, nullptr);
        if (status < 0)
            return 1;
        if (status > 0)
            continue;
        pollfd waits[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {signalFD, POLLIN, 0}};
        // The bus's own deadline (CLOCK_MONOTONIC, microseconds), if any.
        int timeout = -1;
        uint64_t until = 0;
        if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t current = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
            timeout = until > current ? int((until - current + 999) / 1000) : 0;
        }
        if (poll(waits, 2, timeout) < 0 && errno != EINTR)
            return 1;
        if (waits[1].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFD, &info, sizeof info) == sizeof info)
                release(bus);
        }
    }
}
