#include "helper/AskerRights.h"

#include "platform/core/Log.h"

#include <exception>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

// The thread's file-system identity, read back: setfsuid and setfsgid answer
// the previous value whatever happens, and an invalid one changes nothing.
bool holds(const AskerRights& rights)
{
    return syscall(SYS_setfsuid, uid_t(-1)) == long(rights.uid) && syscall(SYS_setfsgid, gid_t(-1)) == long(rights.gid);
}

bool take(const AskerRights& rights)
{
    // Groups first: changing them needs CAP_SETGID, which the file-system
    // user's change leaves alone, but the order keeps a failure harmless.
    if (syscall(SYS_setgroups, rights.groups.size(), rights.groups.data()) != 0)
        return false;
    syscall(SYS_setfsgid, rights.gid);
    syscall(SYS_setfsuid, rights.uid);
    return holds(rights);
}

} // namespace

bool runWithAskerRights(const AskerRights& rights, const std::function<void()>& work)
{
    // Neither a thread the system will not make nor a look-up that throws
    // may end the root helper: the caller is told, and refuses its question.
    bool ran = false;
    try {
        std::thread thread([&] {
            if (!take(rights)) {
                QV_LOG("Helper cannot look at the disk as user %u", unsigned(rights.uid));
                return;
            }
            try {
                work();
                ran = true;
            } catch (const std::exception& error) {
                QV_LOG("Helper's look at the disk as user %u failed: %s", unsigned(rights.uid), error.what());
            } catch (...) {
                QV_LOG("Helper's look at the disk as user %u failed", unsigned(rights.uid));
            }
        });
        thread.join();
    } catch (const std::system_error& error) {
        QV_LOG("Helper cannot start a thread to look at the disk as user %u: %s", unsigned(rights.uid),
               error.what());
        return false;
    }
    return ran;
}

} // namespace qv
