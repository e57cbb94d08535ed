// Memory the helper spends on a names-only stream: the tree it reads from a
// stream of N items, in bytes per item, beside the stream's own bytes per item.
//   bench_names_memory [ITEMS [FILES_PER_DIRECTORY]]   default 1,000,000 x 1000
//
// The stream is built as bytes (no tree of the writer's side in the figures);
// the resident size is read before and after the tree is built.

#include "engine/items/Item.h"
#include "engine/streams/ItemSerialization.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qv;

void appendName(std::vector<uint8_t>& out, const std::string& name)
{
    XString* xName = XStringCreate(name);
    out.insert(out.end(), xName, xName + XStringSize(xName));
    XStringFree(xName);
}

// A folder of folders with `perDirectory` files each, `items` items in all.
std::vector<uint8_t> namesStream(size_t items, size_t perDirectory)
{
    std::vector<uint8_t> out;
    out.push_back(ItemStreamMarker::Directory);
    appendName(out, "/");
    char name[64];
    size_t made = 1;
    for (size_t d = 0; made < items; ++d) {
        out.push_back(ItemStreamMarker::Directory);
        std::snprintf(name, sizeof name, "folder-%06zu", d);
        appendName(out, name);
        ++made;
        for (size_t f = 0; f < perDirectory && made < items; ++f, ++made) {
            out.push_back(ItemStreamMarker::File);
            std::snprintf(name, sizeof name, "file-%06zu.dat", f);
            appendName(out, name);
        }
        out.push_back(ItemStreamMarker::EndOfChildren);
    }
    out.push_back(ItemStreamMarker::EndOfChildren);
    return out;
}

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
    const std::vector<uint8_t> stream = namesStream(items, perDirectory);

    const long before = residentBytes();
    ItemStreamLimits limits;
    limits.maxItemCount = items;
    std::string error;
    Ref<Item> tree = readItemStreamOnlyNames(stream.data(), stream.size(), &error, limits);
    if (!tree) {
        std::fprintf(stderr, "read failed: %s\n", error.c_str());
        return 1;
    }
    const long after = residentBytes();

    std::printf("items                 %zu\n", items);
    std::printf("stream                %.1f MiB, %.1f bytes per item\n", stream.size() / 1048576.0,
                double(stream.size()) / items);
    std::printf("tree                  %.1f MiB, %.1f bytes per item\n", (after - before) / 1048576.0,
                double(after - before) / items);
    std::printf("peak resident         %.1f MiB\n", peakResidentBytes() / 1048576.0);
    return 0;
}
