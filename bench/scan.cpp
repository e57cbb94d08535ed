// Runs the real FileScanRequest on one folder and prints what it found and
// what it cost: items, total bytes, wall and CPU time, peak memory and the heap
// that the tree (with its link tables) keeps per item.
//
//   build/bench/bench_scan [--threads N] [--logical] [--json] [--quick] [--stream FILE] PATH
//
// --quick leaves out the walk that counts the items and their names for the
// heap per item: it reads the whole tree once more (some 50 ms for a million
// items), which the application never does, so timed runs of whole processes
// leave it out and take the tree's figures from another run.
//
// --stream writes the settled tree as a full item stream to FILE, so that two
// builds can be shown to give the same tree byte for byte (sizes, links, order).
//
// bench/scan_compare.py runs it beside du, gdu, ncdu and the limit probe.

#include "engine/items/AscendentDirectoryStack.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemAllocator.h"
#include "engine/links/FileLinkTable.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/items/XString.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "platform/dispatch/MainLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

namespace {

using namespace qv;

struct Outcome final : ScanRequestDelegate {
    bool done = false;
    uint64_t failure = 0;
    Ref<Item> root;
    std::shared_ptr<LinkTableProtocol> hardLinks;
    std::shared_ptr<FileCloneTable> clones;
    size_t restricted = 0;
    std::chrono::steady_clock::time_point end;

    void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& outputs,
                              const std::vector<Ref<DirectoryItem>>& restrictedDirectories,
                              const std::shared_ptr<LinkTableProtocol>& links,
                              const std::shared_ptr<FileCloneTable>& cloneTable,
                              const std::shared_ptr<const VolumeSpaceSummary>&, const Ref<Item>&,
                              double) override
    {
        end = std::chrono::steady_clock::now();
        root = outputs.empty() ? nullptr : outputs[0];
        hardLinks = links;
        clones = cloneTable;
        restricted = restrictedDirectories.size();
        done = true;
    }
    void scanRequestDidFail(ScanRequestProtocol*, uint64_t result,
                            const std::shared_ptr<const RequestError>&) override
    {
        end = std::chrono::steady_clock::now();
        failure = result;
        done = true;
    }
};

struct Totals {
    uint64_t items = 0;
    uint64_t nameBytes = 0;
    uint64_t readErrors = 0; // folders read only in part
};

void walk(const Item* item, Totals& totals)
{
    ++totals.items;
    if (const XString* name = item->xName())
        totals.nameBytes += XStringSize(name);
    if (item->isDirectory() && static_cast<const DirectoryItem*>(item)->isReadError())
        ++totals.readErrors;
    for (const Ref<Item>& child : item->childItems())
        walk(child.get(), totals);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t threads = 8;
    bool logical = false;
    bool json = false;
    bool quick = false;
    const char* path = nullptr;
    const char* streamPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--logical"))
            logical = true;
        else if (!std::strcmp(argv[i], "--json"))
            json = true;
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--stream") && i + 1 < argc)
            streamPath = argv[++i];
        else
            path = argv[i];
    }
    if (!path || threads == 0) {
        std::fprintf(stderr, "usage: bench_scan [--threads N] [--logical] [--json] [--quick] [--stream FILE] PATH\n");
        return 2;
    }

    const size_t heapBefore = heapInUse();
    const double cpuBefore = cpuSeconds();
    Outcome outcome;
    FileScanRequest::Parameters parameters;
    parameters.inputTopmostPath = path;
    parameters.isTopmostDirectory = true;
    parameters.inputDirectories = {nullptr};
    parameters.maxConcurrentTaskCount = threads;
    parameters.supportsPhysicalSize = !logical;
    auto request = FileScanRequest::create(parameters);
    request->setDelegate(&outcome);
    const auto start = std::chrono::steady_clock::now();
    request->start();
    dispatch::MainLoop::runUntil([&] { return outcome.done; }, dispatch::Forever);
    const double wall = std::chrono::duration<double>(outcome.end - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    // Where the branches waited: parked time over what the branches could
    // have worked (the limit times the scan's wall time). A branch that has
    // ended is not counted, so this is a lower bound.
    const ConcurrentTaskDispatcher::Statistics branches = ConcurrentTaskDispatcher::processStatistics();
    const double idle = double(branches.parkedNanoseconds) / 1e9 / (wall * double(threads));
    request.reset();
    if (outcome.failure || !outcome.root) {
        std::fprintf(stderr, "scan failed with result %llu\n", (unsigned long long)outcome.failure);
        return 1;
    }

    // What the source controller does next with a topmost scan's tables:
    // fix dirty sets, settle every link type where it differs, drop the path
    // caches, then sum (deepest first) and sort the folders above the links
    // whose type changed. The request settles its own tree before it reports,
    // so this finds little left to do; its cost is inside the wall time.
    const auto settleStart = std::chrono::steady_clock::now();
    auto* root = static_cast<DirectoryItem*>(outcome.root.get());
    AscendentDirectoryStack modified;
    for (LinkTableProtocol* table : {static_cast<LinkTableProtocol*>(outcome.hardLinks.get()),
                                     static_cast<LinkTableProtocol*>(outcome.clones.get())}) {
        table->fixDirtyRecords();
        table->setModelFlags(modified);
        table->resetPathCaches();
    }
    modified.sortAndReset();
    for (const auto& directory : modified.directories())
        directory->calculateSizeInBytes();
    for (const auto& directory : modified.directories())
        directory->sortChildItemsBySizeNonRecursively();
    const double settle =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - settleStart).count();

    Totals totals;
    if (!quick)
        walk(root, totals);
    const size_t heap = heapInUse() - heapBefore;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double perItem = quick ? 0.0 : double(heap) / double(totals.items);
    const double beyondNames = quick ? 0.0 : double(heap - totals.nameBytes) / double(totals.items);

    if (streamPath) {
        const std::vector<uint8_t> stream = writeItemStreamFull(*root);
        FILE* file = std::fopen(streamPath, "wb");
        if (!file || std::fwrite(stream.data(), 1, stream.size(), file) != stream.size()) {
            std::fprintf(stderr, "cannot write %s\n", streamPath);
            return 1;
        }
        std::fclose(file);
    }

    if (json) {
        std::printf("{\"items\": %llu, \"total_bytes\": %llu, \"restricted\": %zu, \"read_errors\": %llu, "
                    "\"wall_seconds\": %.3f, \"cpu_seconds\": %.3f, \"settle_seconds\": %.3f, "
                    "\"peak_rss_mib\": %.1f, \"heap_bytes_per_item\": %.1f, "
                    "\"heap_bytes_per_item_beyond_names\": %.1f, \"threads\": %llu, "
                    "\"parked_fraction\": %.3f, \"branches_started\": %llu, \"hand_overs\": %llu, "
                    "\"early_starts\": %llu, \"tasks_stacked\": %llu}\n",
                    (unsigned long long)totals.items, (unsigned long long)root->sizeInBytes(),
                    outcome.restricted, (unsigned long long)totals.readErrors, wall, cpu, settle,
                    usage.ru_maxrss / 1024.0, perItem, beyondNames, (unsigned long long)threads, idle,
                    (unsigned long long)branches.branchesStarted, (unsigned long long)branches.handOvers,
                    (unsigned long long)branches.earlyStarts, (unsigned long long)branches.tasksStacked);
    } else {
        if (!quick)
            std::printf("items scanned      %llu\n", (unsigned long long)totals.items);
        std::printf("total bytes        %llu (%s)\n", (unsigned long long)root->sizeInBytes(),
                    logical ? "logical" : "allocated");
        std::printf("restricted folders %zu\n", outcome.restricted);
        if (!quick)
            std::printf("read errors        %llu (folders read in part)\n", (unsigned long long)totals.readErrors);
        std::printf("wall time          %.3f s with %llu branches\n", wall,
                    (unsigned long long)threads);
        std::printf("CPU time           %.3f s\n", cpu);
        std::printf("link settling      %.3f s (after the report)\n", settle);
        std::printf("branches           %llu started, %llu hand-overs to parked branches, %llu early "
                    "starts, %llu tasks stacked, parked %.1f%% of the time\n",
                    (unsigned long long)branches.branchesStarted, (unsigned long long)branches.handOvers,
                    (unsigned long long)branches.earlyStarts, (unsigned long long)branches.tasksStacked,
                    100.0 * idle);
        std::printf("peak memory        %.1f MiB\n", usage.ru_maxrss / 1024.0);
        if (!quick)
            std::printf("heap per item      %.1f bytes, %.1f beyond the names\n", perItem, beyondNames);
        if (!quick) {
            // Where the heap went: the item pools (nodes with their names),
            // then the link tables, dropped here (the walk is done).
            std::printf("item pools         %.1f bytes per item reserved\n",
                        double(ItemAllocator::statistics().reservedBytes) / double(totals.items));
            const size_t withTables = heapInUse();
            outcome.hardLinks.reset();
            outcome.clones.reset();
            std::printf("link tables        %.1f bytes per item\n",
                        double(withTables - heapInUse()) / double(totals.items));
        }
    }
    std::fflush(stdout);
    std::_Exit(0); // the tree is not freed item by item, as the application keeps it
}
