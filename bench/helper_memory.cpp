// The helper's peak memory for one model deletion: its side of the
// connection (frame decoder, argument checks, AdminHelper and the deletion
// tasks) runs in this process, as in Varnholt; the client is a child process
// that sends operation 5 with a names-only stream over a socket pair. The
// folder named exists and is empty, so the helper reads the whole tree and
// then finds nothing to delete.
//   bench_helper_memory [ITEMS [FILES_PER_DIRECTORY [NAME_BYTES]]]
// default 1,000,000 x 1000 with names of 64 bytes: the fullest stream the
// helper accepts (64 MiB of names, the item bound).

#include "bench/NamesStream.h"
#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/admin/IpcConnection.h"
#include "helper/AdminHelper.h"
#include "platform/dispatch/Queue.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The client: sends the call, waits for its reply, prints it.
int client(int fd, const std::string& folder, size_t items, size_t perDirectory, size_t nameBytes)
{
    const std::vector<uint8_t> stream = qv::bench::namesStream(items, perDirectory, nameBytes);
    std::printf("stream                %.1f MiB, %zu items, names of %zu bytes\n", stream.size() / 1048576.0, items,
                nameBytes);
    std::fflush(stdout);
    auto connection = qv::IpcConnection::create(fd);
    connection->resume();
    std::promise<uint64_t> replied;
    qv::AdminHelperProxy proxy(connection);
    proxy.startModelDeletionRequest(1, folder, stream, false, true, 1.0, 4,
                                    [&replied](qv::AdminData, uint64_t, uint64_t, uint64_t result, std::vector<qv::AdminDeletionFailure>) {
                                        replied.set_value(result);
                                    });
    const uint64_t result = replied.get_future().get();
    std::printf("helper's result       %llu\n", (unsigned long long)result);
    std::fflush(stdout);
    connection->invalidate();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const size_t perDirectory = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    const size_t nameBytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 64;
    char pattern[] = "/tmp/qv-helper-memory-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        _exit(client(fds[1], folder, items, perDirectory, nameBytes));
    }
    close(fds[1]);

    const long before = residentBytes();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    auto helper = std::make_shared<qv::AdminHelper>([](std::function<void()> work) {
        qv::dispatch::Queue::global().async(std::move(work));
    });
    auto connection = qv::IpcConnection::create(fds[0]);
    connection->setExportedObject(std::make_shared<qv::AdminHelperExport>(helper));
    auto end = [&] {
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    };
    connection->setInterruptionHandler(end);
    connection->setInvalidationHandler(end);
    connection->resume();
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done; });
    }
    int status = 0;
    waitpid(child, &status, 0);
    rmdir(folder.c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("helper before         %.1f MiB resident\n", before / 1048576.0);
    std::printf("helper peak           %.1f MiB resident (%ld kB)\n", usage.ru_maxrss / 1024.0, usage.ru_maxrss);
    return 0;
}
