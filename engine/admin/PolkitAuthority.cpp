#include "engine/admin/PolkitAuthority.h"

#include <systemd/sd-bus.h>

namespace qv {

bool polkitAuthorityRuns()
{
    sd_bus* bus = nullptr;
    // No system bus: pkexec could not have reached polkit either.
    if (sd_bus_open_system(&bus) < 0)
        return false;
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
    return status < 0 || owned != 0;
}

} // namespace qv
