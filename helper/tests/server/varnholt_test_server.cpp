// The helper's requests served on a connection the test hands over, for the
// application's tests that need a helper which really acts as root (run as
// root, the test's own body as an unprivileged user): no socket activation,
// no client check and no polkit, which the end-to-end test covers.
//
//     varnholt_test_server FD [--hold-after-removing NAME] [--cleared-flags-record PATH]
//
// Serves AdminHelper on the connected socket FD and exits with 0 when the
// other end goes (once its requests under way have stopped, or the helper's
// bound on that wait has passed); 1 when it cannot read FD, 2 for bad
// arguments. With --hold-after-removing, a deletion request that removes an
// entry called NAME never returns from that removal, as in a file system
// that stopped answering. With --cleared-flags-record, the locks it clears
// are written down at PATH and what an earlier server left there is put
// back, as the helper does with its own record; without it, nothing is
// written down, as in the application. The helper's log lines go to
// standard error.

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/IpcConnection.h"
#include "helper/AdminHelper.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/fs/ClearedFlagsReplay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    char* end = nullptr;
    const long fd = argc >= 2 ? std::strtol(argv[1], &end, 10) : -1;
    if (fd < 0 || !end || *end != '\0')
        return 2;
    const char* held = nullptr;
    const char* clearedFlagsRecord = nullptr;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return 2;
        if (std::strcmp(argv[i], "--hold-after-removing") == 0)
            held = argv[i + 1];
        else if (std::strcmp(argv[i], "--cleared-flags-record") == 0)
            clearedFlagsRecord = argv[i + 1];
        else
            return 2;
    }
    qv::setLogSink([](qv::LogLevel, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    if (clearedFlagsRecord)
        qv::fs::startClearedFlagsRecord(clearedFlagsRecord);
    if (held)
        qv::AdminDeletionRequestBase::setAfterRemovalHookForTesting([name = std::string(held)](const std::string& path) {
            if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0
                && path[path.size() - name.size() - 1] == '/')
                for (;;)
                    pause();
        });
    auto helper = std::make_shared<qv::AdminHelper>([](std::function<void()> work) {
        qv::dispatch::Queue::global().async(std::move(work));
    });
    auto ended = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    const auto finish = [ended, once] { std::call_once(*once, [&] { ended->set_value(); }); };
    auto connection = qv::IpcConnection::create(int(fd));
    connection->setExportedObject(std::make_shared<qv::AdminHelperExport>(helper));
    connection->setInterruptionHandler(finish);
    connection->setInvalidationHandler(finish);
    if (!connection->resume())
        return 1;
    ended->get_future().wait();
    connection->invalidate();
    // As the helper does: the requests under way stop, and put back the
    // flags they cleared, before the process ends; and it ends at once, also
    // beside work that never finished.
    helper->stopAllRequestsAndWait();
    std::fflush(stderr);
    _exit(0);
}
