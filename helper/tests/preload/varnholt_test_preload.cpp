// Stands for code injected into the genuine application with the dynamic
// loader's LD_PRELOAD or LD_AUDIT, or loaded into it some other way: it only
// says that it ran. The helper must refuse the process it runs in, whatever
// the library would go on to do.
//
// With QV_TEST_PRELOAD_HIDES set it first hides how it came: it renames
// LD_PRELOAD in the process's environment block (what /proc/PID/environ
// shows) to QV_PRELOAD, as code that wants to pass for the program's own
// would.

#include <cstdio>
#include <cstdlib>
#include <cstring>

__attribute__((constructor)) static void announceInjection(int, char**, char** environment)
{
    if (std::getenv("QV_TEST_PRELOAD_HIDES") && environment)
        for (char** entry = environment; *entry; ++entry)
            if (std::strncmp(*entry, "LD_PRELOAD=", 11) == 0)
                std::memcpy(*entry, "QV", 2);
    std::fputs("injected library loaded\n", stderr);
}
