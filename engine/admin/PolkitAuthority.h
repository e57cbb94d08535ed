#pragma once
// Whether a polkit authority answers on the system bus, and when none does,
// what is missing. pkexec ends with the same status (127) when polkit refused
// and when there was no polkit to ask; the answer to this tells the two
// apart, so the window can say which, and what to install or start.
//
// One probe answers both questions. The application asks the system; tests
// put a stand-in in its place (setPolkitProbe), or point the real probe at
// paths and a bus of their own (PolkitEnvironment).

#include <functional>
#include <string>
#include <vector>

namespace qv {

struct PolkitState {
    // polkitd's program is on disk (the Debian package polkitd is installed).
    bool installed = true;
    // A connection to the system bus (dbus) was made.
    bool systemBusRuns = true;
    // The authority's bus name has an owner; also true when the bus could
    // not be asked (then nothing is known, and the refusal's text stays).
    bool authorityRuns = true;

    bool answers() const { return systemBusRuns && authorityRuns; }
    friend bool operator==(const PolkitState&, const PolkitState&) = default;
};

struct PolkitEnvironment {
    // Where polkitd's program lies: Debian's place, then upstream's.
    std::vector<std::string> programPaths{"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd",
                                          "/usr/libexec/polkit-1/polkitd"};
    // The system bus's address ("unix:path=..."); empty: the system's own.
    std::string systemBusAddress;
};

// Looks: the program's files, a connection to the bus, the owner of
// org.freedesktop.PolicyKit1. Blocks until the bus answers (a few seconds at
// most).
PolkitState probePolkit(const PolkitEnvironment& environment);

// The probe in use: the stand-in when one is set, else probePolkit() of the
// system. Any thread.
PolkitState currentPolkitState();
// Replaces the probe (tests); an empty function puts the system's back.
void setPolkitProbe(std::function<PolkitState()> probe);

// currentPolkitState().answers().
bool polkitAuthorityRuns();

} // namespace qv
