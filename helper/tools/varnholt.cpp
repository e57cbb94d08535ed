// Varnholt, the privileged helper: started as root by socket activation
// (systemd or varnholt-activator), serves one checked client, exits when that
// client's connection ends.
//
//     varnholt [--client-record PATH] [--idle-exit SECONDS] [--log-to-stderr]
//
// --idle-exit: how long it waits for a checked client's first consent call
// (AdminHelperService::Options::idleExit; 10 seconds without it).

#include "helper/AdminHelperService.h"
#include "platform/core/Log.h"
#include "platform/ipc/SocketActivation.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qv::AdminHelperService::Options options;
    int logOptions = LOG_PID;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--client-record") == 0 && i + 1 < argc) {
            options.clientRecordPath = argv[++i];
        } else if (std::strcmp(argv[i], "--idle-exit") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (seconds <= 0 || seconds > 24 * 3600 || !end || *end != '\0')
                return 1;
            options.idleExit = std::chrono::seconds(seconds);
        } else if (std::strcmp(argv[i], "--log-to-stderr") == 0) {
            logOptions |= LOG_PERROR;
        } else {
            return 1;
        }
    }
    openlog("Varnholt", logOptions, LOG_DAEMON);

    const std::vector<int> descriptors = qv::takeActivationDescriptors();
    if (descriptors.empty())
        return 1;

    auto& service = qv::AdminHelperService::singleton();
    service.configure(std::move(options));
    return service.run(descriptors.front());
}
