// The peak memory of reading and deleting a chain of nested folders (each
// holding the next), for chains of growing depth: what the scan's and the
// deletion's tasks hold must grow with the folders, not with the square of
// their depth. Each figure comes from a process of its own, which reads its
// peak resident size (VmHWM) after the work and prints it over what it held
// before; the chains are made here with mkdirat, one level inside the last,
// so their paths may be far longer than a path the system opens.
//
//   bench_deep_chain_memory [DEPTH:NAME_BYTES ...]
// default 1000:255 2000:255 4000:255 10000:1 100000:1, made in /dev/shm
// where there is one (removing folders on a disk with online discard takes
// milliseconds each).
//
// Four rows per chain: the application's scan (FileScanRequest), the
// helper's scan (AdminScanRequest, in bench_deep_chain_memory_helper, built
// from this file with the helper's code), the application's deletion of the
// chain it scanned (FileDeletionRequest, the collected chain: each folder is
// held to the scan that read it) and the helper's scan deletion of the chain
// (AdminScanDeletionRequest, operation 8), which removes what is left. Each
// row also gives the process's time from its start to its end: it too must
// grow with the folders. A deletion goes as deep as the process may open
// folders (one each, RLIMIT_NOFILE), and leaves the rest. The figure in
// brackets: the folders the scan read, the bytes of the helper's reply, the
// collected items the deletion left (1: the part past the descriptors),
// the entries the helper removed.

#if defined(QV_HELPER_BUILD)
#include "helper/AdminRequests.h"
#else
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/PathOnlySource.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/dispatch/MainLoop.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

#if defined(QV_HELPER_BUILD)

int runOne(const std::string& mode, const std::string& top)
{
    uint64_t result = 0;
    if (mode == "helper-scan") {
        auto request = std::make_shared<qv::AdminScanRequest>(top, nullptr, false, true, 1.0, 4);
        const qv::AdminData data = request->startOutResult(result);
        std::printf("%zu\n", data ? data->size() : size_t(0));
    } else if (mode == "helper-scan-deletion") {
        auto request = std::make_shared<qv::AdminScanDeletionRequest>(top, nullptr, std::nullopt, false, true, 1.0, 4);
        request->startOutResult(result);
        std::printf("%llu\n", static_cast<unsigned long long>(request->removedSoFar().entries));
    } else {
        return 2;
    }
    return 0;
}

#else

struct Outcome final : qv::ScanRequestDelegate {
    bool done = false;
    uint64_t folders = 0;
    qv::Ref<qv::Item> tree;
    void scanRequestDidFinish(qv::ScanRequestProtocol*, const std::vector<qv::Ref<qv::Item>>& outputs,
                              const std::vector<qv::Ref<qv::DirectoryItem>>&,
                              const std::shared_ptr<qv::LinkTableProtocol>&, const std::shared_ptr<qv::FileCloneTable>&,
                              const std::shared_ptr<const qv::VolumeSpaceSummary>&, const qv::Ref<qv::Item>&,
                              double) override
    {
        for (const qv::Item* at = outputs.empty() ? nullptr : outputs[0].get(); at;
             at = at->childItems().empty() ? nullptr : at->childItems()[0].get())
            ++folders;
        if (!outputs.empty())
            tree = outputs[0];
        done = true;
    }
    void scanRequestDidFail(qv::ScanRequestProtocol*, uint64_t, const std::shared_ptr<const qv::RequestError>&) override
    {
        done = true;
    }
};

struct Deleted final : qv::DeletionRequestDelegate {
    bool done = false;
    uint64_t survivors = 0;
    void deletionRequestDidFinish(qv::DeletionRequestProtocol*, const qv::DeletionOutcome& outcome) override
    {
        survivors = outcome.inputSurvivedItems.size();
        done = true;
    }
};

int runOne(const std::string& mode, const std::string& top)
{
    if (mode != "scan" && mode != "deletion")
        return 2;
    qv::FileScanRequest::Parameters parameters;
    parameters.inputTopmostPath = top;
    parameters.isTopmostDirectory = true;
    parameters.inputDirectories = {nullptr};
    parameters.maxConcurrentTaskCount = 4;
    auto request = qv::FileScanRequest::create(std::move(parameters));
    Outcome outcome;
    request->setDelegate(&outcome);
    request->start();
    qv::dispatch::MainLoop::runUntil([&] { return outcome.done; }, qv::dispatch::Forever);
    if (mode == "scan") {
        std::printf("%llu\n", static_cast<unsigned long long>(outcome.folders));
        return 0;
    }
    // The chain collected from the scanned folder that holds it.
    if (!outcome.tree || outcome.tree->childItems().empty())
        return 1;
    qv::PathOnlySource source(top);
    auto* scanned = static_cast<qv::DirectoryItem*>(outcome.tree.get());
    scanned->setParentSource(&source);
    qv::FileDeletionRequest::Parameters deletion;
    deletion.volumePath = top;
    deletion.inputItems = {scanned->childItems()[0]};
    deletion.maxConcurrentTaskCount = 4;
    deletion.supportsPhysicalSize = false;
    auto remover = qv::FileDeletionRequest::create(deletion);
    Deleted deleted;
    remover->setDelegate(&deleted);
    remover->start();
    qv::dispatch::MainLoop::runUntil([&] { return deleted.done; }, qv::dispatch::Forever);
    std::printf("%llu\n", static_cast<unsigned long long>(deleted.survivors));
    return 0;
}

// Runs `program mode top` and prints its peak over its start.
void measure(const std::string& program, const char* label, const std::string& mode, const std::string& top,
             size_t depth)
{
    int pipeFDs[2];
    if (pipe(pipeFDs) != 0)
        return;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFDs[1], 1);
        close(pipeFDs[0]);
        execl(program.c_str(), program.c_str(), "--one", mode.c_str(), top.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFDs[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFDs[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(pipeFDs[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsigned long long figure = 0;
    long before = 0, peak = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(out.c_str(), "%llu %ld %ld", &figure, &before, &peak) != 3) {
        std::printf("  %-24s failed (status %d)\n", label, status);
        return;
    }
    const double over = double(peak - before) / 1024.0;
    std::printf("  %-24s peak %8.1f MiB, %8.1f MiB over its start, %7.1f bytes a level, %8.2f s  (%llu)\n",
                label, peak / 1024.0, over, over * 1048576.0 / double(depth), seconds, figure);
    std::fflush(stdout);
}

#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) {
        const long before = statusKiB("VmHWM");
        // runOne prints its figure on a line; the two sizes follow it.
        const int status = runOne(argv[2], argv[3]);
        std::fflush(stdout);
        std::printf("%ld %ld\n", before, statusKiB("VmHWM"));
        return status;
    }
#if defined(QV_HELPER_BUILD)
    std::fprintf(stderr, "bench_deep_chain_memory_helper is run by bench_deep_chain_memory\n");
    return 2;
#else
    std::vector<std::pair<size_t, size_t>> chains;
    for (int i = 1; i < argc; ++i) {
        size_t depth = 0, nameBytes = 0;
        if (std::sscanf(argv[i], "%zu:%zu", &depth, &nameBytes) != 2 || nameBytes == 0 || nameBytes > 255)
            return 2;
        chains.emplace_back(depth, nameBytes);
    }
    if (chains.empty())
        chains = {{1000, 255}, {2000, 255}, {4000, 255}, {10000, 1}, {100000, 1}};
    const std::string self = argv[0];
    const std::string helper = self + "_helper";
    for (const auto& [depth, nameBytes] : chains) {
        const std::string base = qv::test::folderForManyFolders();
        std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/qv-deep-chain-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return 1;
        const std::string top = pattern;
        const std::string name(nameBytes, 'd');
        std::printf("chain of %zu folders, names of %zu bytes\n", depth, nameBytes);
        if (!qv::test::makeFolderChain(top, depth, name)) {
            std::printf("  could not make it: %s\n", std::strerror(errno));
            qv::test::removeFolderChain(top, name);
            rmdir(top.c_str());
            continue;
        }
        measure(self, "application's scan", "scan", top, depth);
        measure(helper, "helper's scan", "helper-scan", top, depth);
        measure(self, "application's deletion", "deletion", top, depth);
        measure(helper, "helper's scan deletion", "helper-scan-deletion", top, depth);
        qv::test::removeFolderChain(top, name);
        rmdir(top.c_str());
    }
    return 0;
#endif
}
