// What the helper holds for a client that starts scans and reads nothing:
// its side of the connection (AdminHelperExport over AdminHelper, as in
// Varnholt) runs in this process; the client is a child process that sends
// SCANS scan calls of one folder of FILES files and reads none of the
// replies. Once the helper has done all it will do, the figures are the
// scans begun, the connection's turns taken, and this process's memory.
//   bench_helper_unread_scans [SCANS [FILES [NAME]]]
//       default 64 scans of 100,000 files with 64-byte names (NAME: 1-255)
// Run it with SCANS 4 (the connection's turns) beside a larger count: the
// peaks should match. FILES past kAdminMaxScannedItems shows a scan past
// the bound: answered without a tree.

#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/streams/MemoryByteWriter.h"
#include "helper/AdminHelper.h"
#include "platform/dispatch/Queue.h"
#include "platform/ipc/UnixSocket.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A field of /proc/self/status, in kB.
long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Sends the scan calls (a helper that reads no further call leaves this
// waiting in a write until the parent ends the connection), then holds the
// connection open unread until the parent closes its pipe.
int client(int fd, int hold, const std::string& folder, uint64_t scans)
{
    for (uint64_t serial = 1; serial <= scans; ++serial) {
        qv::MemoryByteWriter arguments;
        arguments.writeUInt64(serial);
        qv::adminwire::writePath(arguments, folder);
        qv::adminwire::writeFirmLinks(arguments, nullptr);
        arguments.writeUInt64(4);
        qv::adminwire::writeBool(arguments, false);
        qv::adminwire::writeBool(arguments, true);
        qv::adminwire::writeDouble(arguments, 1.0);
        const auto& bytes = arguments.data();
        const auto frame = qv::encodeIpcFrame(qv::IpcMessageKind::Call, uint32_t(qv::AdminOperation::StartScanRequest),
                                              serial, {bytes.begin(), bytes.begin() + std::ptrdiff_t(arguments.position())});
        if (!qv::writeAll(fd, frame.data(), frame.size()))
            break;
    }
    char byte;
    while (read(hold, &byte, 1) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t scans = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    const uint64_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
    char pattern[] = "/tmp/qv-unread-scans-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    const uint64_t nameLength = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 64;
    if (nameLength < 1 || nameLength > 255)
        return 2;
    // Each file's number ends its name, within the length asked for.
    const auto fileName = [&](uint64_t i) {
        const std::string number = std::to_string(i);
        return std::string(nameLength > number.size() ? nameLength - number.size() : 0, 'n') + number;
    };
    for (uint64_t i = 0; i < files; ++i) {
        const int fd = open((folder + "/" + fileName(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    int fds[2], hold[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || pipe2(hold, O_CLOEXEC) != 0)
        return 1;
    const long before = statusKilobytes("VmRSS");
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        close(hold[1]);
        _exit(client(fds[1], hold[0], folder, scans));
    }
    close(fds[1]);
    close(hold[0]);

    std::atomic<uint64_t> begun{0};
    auto helper = std::make_shared<qv::AdminHelper>([&](std::function<void()> work) {
        ++begun;
        qv::dispatch::Queue::global().async(std::move(work));
    });
    auto connection = qv::IpcConnection::create(fds[0]);
    connection->setExportedObject(std::make_shared<qv::AdminHelperExport>(helper));
    connection->resume();
    // Done once no work is under way and nothing more began for a while.
    uint64_t seen = 0;
    auto still = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (begun.load() != seen || helper->workUnderWay() != 0) {
            seen = begun.load();
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still > std::chrono::seconds(3)) {
            break;
        }
    }
    std::printf("scans sent            %llu of a folder of %llu files, names of %llu bytes\n",
                (unsigned long long)scans, (unsigned long long)files, (unsigned long long)nameLength);
    std::printf("scans begun           %llu (turns taken: %zu of %zu)\n", (unsigned long long)begun.load(),
                connection->backgroundCallsUnderWay(), qv::IpcConnection::kBackgroundCallsLimit);
    std::printf("replies waiting       %.1f MiB\n", connection->queuedLength() / 1048576.0);
    std::printf("helper before         %.1f MiB resident\n", before / 1024.0);
    std::printf("helper now            %.1f MiB resident\n", statusKilobytes("VmRSS") / 1024.0);
    std::printf("helper peak           %.1f MiB resident\n", statusKilobytes("VmHWM") / 1024.0);
    std::fflush(stdout);
    connection->invalidate();
    close(hold[1]);
    waitpid(child, nullptr, 0);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
