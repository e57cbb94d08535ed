// Varnholt, the privileged helper: started as root by socket activation
// (systemd or varnholt-activator), serves one checked client, exits when that
// client's connection ends or when SIGTERM, SIGINT or SIGHUP asks it to, its
// requests stopped first.
//
//     varnholt [--client-record PATH] [--cleared-flags-record PATH] [--idle-exit SECONDS] [--log-to-stderr]
//
// --idle-exit: how long it waits for a checked client's first consent call
// (AdminHelperService::Options::idleExit; 10 seconds without it).
// --cleared-flags-record: where it writes down the locks it clears
// (ClearedFlagsRecord::kDefaultPath without it).

#include "helper/AdminHelperService.h"
#include "platform/core/Log.h"
#include "platform/fs/ClearedFlagsRecord.h"
#include "platform/fs/ClearedFlagsReplay.h"
#include "platform/ipc/SocketActivation.h"

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/signalfd.h>
#include <syslog.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qv::AdminHelperService::Options options;
    int logOptions = LOG_PID;
    std::string clearedFlagsPath = qv::fs::ClearedFlagsRecord::kDefaultPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--client-record") == 0 && i + 1 < argc) {
            options.clientRecordPath = argv[++i];
        } else if (std::strcmp(argv[i], "--cleared-flags-record") == 0 && i + 1 < argc) {
            clearedFlagsPath = argv[++i];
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
    // Asked to end (the service manager stops it, the system shuts down),
    // the helper stops its requests and puts back what they unlocked first:
    // the signals are blocked in every thread (all made after this) and read
    // by the listener.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, signal);
    if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) == 0) {
        options.endRequests = signalfd(-1, &ending, SFD_CLOEXEC);
        // Never a helper that the signals cannot end.
        if (options.endRequests < 0)
            pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    }

    // After the mask: the thread that puts back what an earlier helper left
    // blocks the signals too.
    qv::fs::startClearedFlagsRecord(clearedFlagsPath);

    auto& service = qv::AdminHelperService::singleton();
    service.configure(std::move(options));
    return service.run(descriptors.front());
}
