// Starts Varnholt on demand where systemd does not run: listens on the
// helper's socket and runs the helper with the listening descriptor when a
// client connects.
//
//     varnholt-activator --socket PATH --helper PATH [--pid-file PATH] [--ready-fd N]
//                        [--once] [-- HELPER-ARGUMENTS...]
//
// --ready-fd: an open descriptor on which it says, in one line, that its
// socket listens, or why it could not (the installer waits for that line).

#include "platform/ipc/Activator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

int main(int argc, char** argv)
{
    openlog("varnholt-activator", LOG_PID, LOG_DAEMON);
    std::signal(SIGPIPE, SIG_IGN);
    qv::ActivatorOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--socket") == 0 && hasValue)
            options.socketPath = argv[++i];
        else if (std::strcmp(argv[i], "--helper") == 0 && hasValue)
            options.helperPath = argv[++i];
        else if (std::strcmp(argv[i], "--pid-file") == 0 && hasValue)
            options.pidFile = argv[++i];
        else if (std::strcmp(argv[i], "--ready-fd") == 0 && hasValue) {
            const char* text = argv[++i];
            char* end = nullptr;
            const long fd = std::strtol(text, &end, 10);
            if (!*text || !end || *end != '\0' || fd < 0 || fd > 65535) {
                std::fprintf(stderr, "varnholt-activator: bad --ready-fd %s\n", text);
                return 2;
            }
            options.readyFd = int(fd);
        } else if (std::strcmp(argv[i], "--once") == 0)
            options.once = true;
        else if (std::strcmp(argv[i], "--") == 0) {
            for (++i; i < argc; ++i)
                options.helperArguments.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "varnholt-activator: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (options.socketPath.empty() || options.helperPath.empty() || options.socketPath[0] != '/'
        || options.helperPath[0] != '/') {
        std::fprintf(stderr, "usage: varnholt-activator --socket PATH --helper PATH [--pid-file PATH] [--ready-fd N] "
                             "[--once]\n");
        return 2;
    }
    return qv::runActivator(options);
}
