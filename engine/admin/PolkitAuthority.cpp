/*
 * Finds out whether polkit can be reached without sending it a request: it looks for the daemon's
 * program on disk, connects to the system bus and asks the bus whether the authority's name has an
 * owner. A replacement probe, if one is set, takes the place of all this. The real probe caches
 * nothing, so a polkit started in the meantime shows at the next call.
 */
#include "engine/admin/PolkitAuthority.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <mutex>
#include <unistd.h>

namespace qv {
namespace {

// A bus that takes the connection but never answers must not hold the
// window's advice up for long.
constexpr uint64_t kBusCallTimeoutMicroseconds = 2'000'000;

std::mutex probeMutex;

std::function<PolkitState()>& probeStorage()
{
    // Never destroyed: a probe on a worker thread may still ask while the
    // process exits.
    static auto* probe = new std::function<PolkitState()>;
    return *probe;
}

int openSystemBus(const PolkitEnvironment& environment, sd_bus** bus)
{
    if (environment.systemBusAddress.empty())
        return sd_bus_open_system(bus);
    int status = sd_bus_new(bus);
    if (status < 0)
        return status;
    // The address and the bus-client flag must be set before the start, which opens the connection
    // and, with the flag, begins it with the bus's Hello call. On failure the unref leaves null in
    // the caller's pointer.
    if ((status = sd_bus_set_address(*bus, environment.systemBusAddress.c_str())) < 0
        || (status = sd_bus_set_bus_client(*bus, 1)) < 0 || (status = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
        return status;
    }
    return 0;
}

} // namespace

PolkitState probePolkit(const PolkitEnvironment& environment)
{
    PolkitState state;
    state.installed = false;
    for (const std::string& path : environment.programPaths)
        if (::access(path.c_str(), F_OK) == 0)
            state.installed = true;

    sd_bus* bus = nullptr;
    // No system bus: pkexec could not have reached polkit either.
    if (openSystemBus(environment, &bus) < 0) {
        state.systemBusRuns = false;
        state.authorityRuns = false;
        return state;
    }
    sd_bus_set_method_call_timeout(bus, kBusCallTimeoutMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    int status = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", &error, &reply, "s", "org.freedesktop.PolicyKit1");
    if (status >= 0)
        status = sd_bus_message_read(reply, "b", &owned);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    // A call that timed out has a status below 0 and gives true; a good reply with owned 0 gives
    // false.
    state.authorityRuns = status < 0 || owned != 0;
    return state;
}

PolkitState currentPolkitState()
{
    std::function<PolkitState()> probe;
    {
        // Copied under the lock but called after it: a probe may block for seconds, and one that
        // calls setPolkitProbe() would otherwise deadlock.
        std::lock_guard lock(probeMutex);
        probe = probeStorage();
    }
    return probe ? probe() : probePolkit(PolkitEnvironment());
}

void setPolkitProbe(std::function<PolkitState()> probe)
{
    std::lock_guard lock(probeMutex);
    probeStorage() = std::move(probe);
}

bool polkitAuthorityRuns() { return currentPolkitState().answers(); }

} // namespace qv
