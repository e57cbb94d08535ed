// Builds a tree of millions of items on worker threads, as a scan does, then
// frees it on the main thread, and prints the time and memory per item.
//   bench_item_tree [files] [files-per-directory] [threads] [ids]
// With "ids" every file keeps a file ID beside its node, as a scan of a local
// folder makes it (for the deletion's identity check); without, as the other
// sources and the item streams make files.

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/ItemAllocator.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

using namespace qv;

namespace {

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// "prefix-NNNNN.ext" without printf, so that the figures are the tree's.
void formatName(char* out, const char* prefix, long number, const char* suffix)
{
    char* p = out;
    while (*prefix)
        *p++ = *prefix++;
    char digits[8];
    for (int i = 6; i >= 0; --i, number /= 10)
        digits[i] = char('0' + number % 10);
    for (char d : digits)
        *p++ = d;
    while (*suffix)
        *p++ = *suffix++;
    *p = 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long files = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    const long perDirectory = argc > 2 ? std::atol(argv[2]) : 20;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
    const bool withFileIDs = argc > 4 && std::string_view(argv[4]) == "ids";
    const long directories = files / perDirectory;

    const long rssBefore = residentBytes();
    const auto buildStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    std::vector<Ref<DirectoryItem>> branches(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            auto branch = makeRef<DirectoryItem>();
            branch->setName("branch-" + std::to_string(t));
            char name[32];
            for (long d = t; d < directories; d += threads) {
                formatName(name, "dir-", d, "");
                auto dir = Item::makeWithName<DirectoryItem>(name); // as the scan makes them
                dir->addChildItemsCapacity(size_t(perDirectory));
                for (long f = 0; f < perDirectory; ++f) {
                    formatName(name, "file-", f, ".dat");
                    Ref<FileItem> file = withFileIDs ? FileItem::makeScanned(name, uint64_t(d * perDirectory + f + 12))
                                                     : Item::makeWithName<FileItem>(name);
                    file->setSizeInBytes(uint64_t(4096 * (f + 1)));
                    dir->addObjectToChildItems(std::move(file));
                }
                dir->calculateSizeInBytes();
                dir->sortChildItemsBySizeNonRecursively();
                dir->shrinkChildItems();
                branch->addObjectToChildItems(std::move(dir));
            }
            branch->calculateSizeInBytes();
            branch->shrinkChildItems();
            branches[size_t(t)] = std::move(branch);
        });
    for (auto& w : workers)
        w.join();
    const double buildSeconds = secondsSince(buildStart);
    const double buildCpuSeconds = processCpuSeconds() - cpuStart;
    const long rssAfter = residentBytes();

    const long items = files + directories + threads;
    const auto stats = ItemAllocator::statistics();
    // Names: "file-0000000.dat" is 16 characters, 18 bytes with prefix and
    // NUL, in a 24-byte name area in front of its node; directories' alike.
    const double nameBytes = 18.0;
    std::printf("items: %ld (%ld files in %ld directories, %d threads), pooling %s, file IDs %s\n", items, files,
                directories, threads, ItemAllocator::isPooling() ? "on" : "off", withFileIDs ? "kept" : "none");
    std::printf("sizeof FileItem %zu, DirectoryItem %zu\n", sizeof(FileItem), sizeof(DirectoryItem));
    std::printf("build: %.3f s wall, %.1f ns CPU per item\n", buildSeconds, buildCpuSeconds * 1e9 / double(items));
    std::printf("resident: %.1f bytes per item (names ~%.0f of them)\n",
                double(rssAfter - rssBefore) / double(items), nameBytes);
    std::printf("node pools: %.1f bytes per item reserved, %llu nodes in use\n",
                double(stats.reservedBytes) / double(items), (unsigned long long)stats.nodesInUse);
    std::printf("per item beyond names: %.1f bytes (resident - names)\n",
                double(rssAfter - rssBefore) / double(items) - nameBytes);

    const auto freeStart = std::chrono::steady_clock::now();
    branches.clear();
    const double freeSeconds = secondsSince(freeStart);
    std::printf("free on one thread: %.3f s, %.1f ns per item\n", freeSeconds, freeSeconds * 1e9 / double(items));
    return 0;
}
