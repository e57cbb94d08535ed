#include "platform/disks/DiskEnvironment.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace qv {
namespace {

std::mutex storageMutex;

DiskEnvironment& storage()
{
    // Never destroyed: background reads (icons, disk properties) on worker
    // threads may still ask for it while the process exits.
    static DiskEnvironment* environment = new DiskEnvironment;
    return *environment;
}

} // namespace

DiskEnvironment DiskEnvironment::current()
{
    std::lock_guard lock(storageMutex);
    return storage();
}

void DiskEnvironment::setCurrent(DiskEnvironment environment)
{
    std::lock_guard lock(storageMutex);
    storage() = std::move(environment);
}

void DiskEnvironment::resetToSystem() { setCurrent(DiskEnvironment()); }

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
