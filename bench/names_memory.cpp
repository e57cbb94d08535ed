// Memory the helper spends on a names-only stream: the tree it reads from a
// stream of N items, in bytes per item, beside the stream's own bytes per item.
//   bench_names_memory [ITEMS [FILES_PER_DIRECTORY [NAME_BYTES]]]
// default 1,000,000 x 1000, names of 15 bytes; NAME_BYTES pads every name to
// that length (at most NAME_MAX), to find the largest stream the helper takes.
//
// The stream is built as bytes (no tree of the writer's side in the figures);
// the resident size is read before and after the tree is built. It is read
// under the helper's own limits for a model deletion, and the program says
// whether the helper would accept it.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/items/Item.h"
#include "engine/streams/ItemSerialization.h"
#include "bench/NamesStream.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qv;
using qv::bench::namesStream;

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const size_t perDirectory = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    const size_t nameBytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
    const std::vector<uint8_t> stream = namesStream(items, perDirectory, nameBytes);
    const bool accepted = stream.size() <= kAdminMaxNamesBytes && items <= kAdminMaxNamedItems && nameBytes <= NAME_MAX;

    const long before = residentBytes();
    ItemStreamLimits limits; // the helper's, for a model deletion
    limits.maxItemCount = kAdminMaxNamedItems;
    limits.maxNameLength = NAME_MAX;
    std::string error;
    Ref<Item> tree = readItemStreamOnlyNames(stream.data(), stream.size(), &error, limits);
    if (!tree) {
        std::fprintf(stderr, "read failed: %s\n", error.c_str());
        return 1;
    }
    const long after = residentBytes();

    std::printf("items                 %zu, names of %zu bytes\n", items, nameBytes ? nameBytes : size_t(15));
    std::printf("helper accepts it     %s (at most %llu items, %llu MiB of names)\n", accepted ? "yes" : "NO",
                (unsigned long long)kAdminMaxNamedItems, (unsigned long long)(kAdminMaxNamesBytes >> 20));
    std::printf("stream                %.1f MiB, %.1f bytes per item\n", stream.size() / 1048576.0,
                double(stream.size()) / items);
    std::printf("tree                  %.1f MiB, %.1f bytes per item\n", (after - before) / 1048576.0,
                double(after - before) / items);
    std::printf("peak resident         %.1f MiB\n", peakResidentBytes() / 1048576.0);
    return 0;
}
