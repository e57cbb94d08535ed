#include "platform/disks/DiskEnvironment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qv {
namespace {

DiskEnvironment& storage()
{
    static DiskEnvironment environment;
    return environment;
}

} // namespace

const DiskEnvironment& DiskEnvironment::current() { return storage(); }

void DiskEnvironment::setCurrent(DiskEnvironment environment) { storage() = std::move(environment); }

void DiskEnvironment::resetToSystem() { storage() = DiskEnvironment(); }

std::string DiskEnvironment::resolvedHomeDir() const
{
    if (!homeDir.empty())
        return homeDir;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

} // namespace qv
