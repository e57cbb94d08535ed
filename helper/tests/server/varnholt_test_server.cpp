// The helper's requests served on a connection the test hands over, for the
// application's tests that need a helper which really acts as root (run as
// root, the test's own body as an unprivileged user): no socket activation,
// no client check and no polkit, which the end-to-end test covers.
//
//     varnholt_test_server FD [--hold-after-removing NAME] [--cleared-flags-record PATH]
//
// Serves AdminHelper on the connected socket FD and ends as the helper does
// when the other end goes (HelperEnd: its requests stopped, and the process
// gone once every lock they cleared is back), with status 0; 1 when it
// cannot read FD, 2 for bad arguments. With --hold-after-removing, a
// deletion request that removes an entry called NAME does not return from
// that removal until the process gets SIGUSR1, as in a file system that
// stopped answering until a user let go of a lock. With
// --cleared-flags-record, the locks it clears are written down at PATH and
// what an earlier server left there is put back, as the helper does with its
// own record; without it, nothing is written down, as in the application.
// The helper's log lines go to standard error.

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/IpcConnection.h"
#include "helper/AdminHelper.h"
#include "helper/HelperEnd.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/fs/ClearedFlagsReplay.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_released{false};

void release(int)
{
    g_released = true;
}

} // namespace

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
    if (held) {
        std::signal(SIGUSR1, release);
        qv::AdminDeletionRequestBase::setAfterRemovalHookForTesting([name = std::string(held)](const std::string& path) {
            if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0
                && path[path.size() - name.size() - 1] == '/')
                while (!g_released)
                    usleep(1000);
        });
    }
    const auto removals = qv::dispatch::Queue::serial("varnholt.removals", {qv::dispatch::Priority::Default, true});
    auto helper = std::make_shared<qv::AdminHelper>(
        [](std::function<void()> work) { qv::dispatch::Queue::global().async(std::move(work)); },
        [removals](std::function<void()> work) { removals.async(std::move(work)); });
    qv::HelperEnd helperEnd([](int status) {
        std::fflush(stderr);
        _exit(status);
    });
    auto connection = qv::IpcConnection::create(int(fd));
    connection->setExportedObject(std::make_shared<qv::AdminHelperExport>(helper));
    helperEnd.serve(helper, connection, {});
    connection->setInterruptionHandler([&helperEnd] { helperEnd.begin(qv::HelperEndCause::ClientWent); });
    connection->setInvalidationHandler([&helperEnd] { helperEnd.begin(qv::HelperEndCause::ClientInvalidated); });
    if (!connection->resume())
        return 1;
    for (;;)
        pause();
}
