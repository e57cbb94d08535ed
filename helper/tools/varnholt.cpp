// Varnholt, the privileged helper: started as root by socket activation
// (systemd or varnholt-activator), serves one checked client, exits when that
// client's connection ends.
//
//     varnholt [--client-record PATH]

#include "helper/AdminHelperService.h"
#include "platform/core/Log.h"
#include "platform/ipc/SocketActivation.h"

#include <csignal>
#include <cstring>
#include <string>
#include <syslog.h>

int main(int argc, char** argv)
{
    openlog("Varnholt", LOG_PID, LOG_DAEMON);
    std::signal(SIGPIPE, SIG_IGN);

    qv::AdminHelperService::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--client-record") == 0 && i + 1 < argc)
            options.clientRecordPath = argv[++i];
        else
            return 1;
    }

    const std::vector<int> descriptors = qv::takeActivationDescriptors();
    if (descriptors.empty())
        return 1;

    auto& service = qv::AdminHelperService::singleton();
    service.configure(std::move(options));
    return service.run(descriptors.front());
}
