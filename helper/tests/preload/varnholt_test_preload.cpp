// Stands for code injected into the genuine application with the dynamic
// loader's LD_PRELOAD or LD_AUDIT: it only says that it ran. The helper must
// refuse the process it runs in, whatever the library would go on to do.

#include <cstdio>

__attribute__((constructor)) static void announceInjection()
{
    std::fputs("injected library loaded\n", stderr);
}
