// Figures for the item stream: how fast a large scanned tree is written and
// read in each form, in memory and through the compressed file streams.
//   bench_item_stream [DIRECTORIES [FILES_PER_DIRECTORY]]   default 1000 x 1000

#include "engine/items/FileItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/ZipByteReader.h"
#include "engine/streams/ZipByteWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

// Builds a root with the given number of folders, each with the given number of files. Names,
// sizes and links follow from the loop counters and a fixed seed, so equal arguments give equal
// trees and runs can be compared.
Ref<DirectoryItem> makeTree(size_t directories, size_t files)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    uint64_t seed = 1;
    char name[64];
    for (size_t d = 0; d < directories; ++d) {
        Ref<DirectoryItem> directory = makeRef<DirectoryItem>();
        // Padding to six digits keeps the names equally long for numbers below 1,000,000, so the
        // name bytes per item don't vary with the position.
        std::snprintf(name, sizeof name, "folder-%06zu", d);
        directory->setName(name);
        directory->addChildItemsCapacity(files);
        for (size_t f = 0; f < files; ++f) {
            Ref<FileItem> file = makeRef<FileItem>();
            std::snprintf(name, sizeof name, "file-%06zu.dat", f);
            file->setName(name);
            // A linear congruential step that wraps modulo 2^64, as unsigned arithmetic does. The
            // shift by 44 keeps the top 20 bits, which gives sizes from 0 to 1,048,575.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            file->setSizeInBytes(seed >> 44);
            if (f % 100 == 0) // one file in a hundred is one of a pair of hard links
                file->setHardlink(LinkType::Unsettled, 1, f + 1);
            directory->addObjectToChildItems(file);
        }
        root->addObjectToChildItems(directory);
    }
    return root;
}

template <typename Work>
double milliseconds(Work&& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rates use decimal millions: 50,000,000 bytes in 100 ms are 50 / 0.1 = 500 MB/s.
void report(const char* what, double ms, uint64_t bytes, uint64_t items)
{
    std::printf("%-40s %9.1f ms %9.1f MB/s %7.2f M items/s\n", what, ms, bytes / 1e6 / (ms / 1e3),
                items / 1e6 / (ms / 1e3));
}

} // namespace

int main(int argc, char** argv)
{
    const size_t directories = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const size_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    // The root, the folders and their files: 1 + 1000 * 1001 = 1,001,001 with the defaults.
    const uint64_t items = 1 + directories * (files + 1);
    Ref<DirectoryItem> tree = makeTree(directories, files);
    std::printf("tree: %zu folders x %zu files = %llu items\n", directories, files, (unsigned long long)items);

    // Each step runs twice and reports the faster run; results are kept
    // outside the timing so that freeing a tree is not counted.
    auto best = [](auto&& work) { return std::min(milliseconds(work), milliseconds(work)); };
    uint64_t length = 0;
    double ms = best([&] { length = calculateSerializationLengthFull(*tree); });
    report("full: length", ms, length, items);
    std::vector<uint8_t> full;
    ms = best([&] { full = writeItemStreamFull(*tree); });
    report("full: write (memory)", ms, full.size(), items);
    Ref<Item> read;
    // The earlier tree is let go before the next is read, so that two read trees are never held at
    // once.
    ms = best([&] { read = nullptr; read = readItemStreamFull(full.data(), full.size(), {}); });
    report("full: read bare", ms, full.size(), items);
    // The tables are made anew for each run, so the second run does not meet the entries of the
    // first.
    ms = best([&] {
        FileHardLinkTable hardLinks;
        FileCloneTable clones;
        read = nullptr;
        read = readItemStreamFull(full.data(), full.size(), {"/mnt/volume", &hardLinks, &clones, true});
    });
    report("full: read into link tables, sizes", ms, full.size(), items);
    // Frees the tree outside any timed step, before the names-only figures are taken.
    read = nullptr;

    std::vector<uint8_t> names;
    ms = best([&] { names = writeItemStreamOnlyNames(*tree); });
    report("names only: write", ms, names.size(), items);
    Ref<Item> rebuilt;
    ms = best([&] { rebuilt = nullptr; rebuilt = readItemStreamOnlyNames(names.data(), names.size()); });
    report("names only: read", ms, names.size(), items);
    std::vector<uint8_t> flags;
    // The flags are written from the rebuilt tree and applied below to the one it came from. The
    // two must match item for item, which holds because rebuilt was read from that tree's own
    // names.
    ms = best([&] { flags = writeItemStreamOnlyIsDeletedFlags(*rebuilt); });
    report("deleted flags: write", ms, flags.size(), items);
    ms = best([&] { readItemStreamOnlyIsDeletedFlags(*tree, flags.data(), flags.size()); });
    report("deleted flags: apply", ms, flags.size(), items);

    // The process ID in the name keeps two benchmarks running at once from writing to the same
    // file.
    const std::string path = (std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()))).string();
    uint64_t compressed = 0;
    // Runs once, unlike the steps above. Opening and finalizing count in the time, and the first
    // call that fails skips the rest of the chain; the program then reports it and goes on.
    ms = milliseconds([&] {
        ZipByteWriter writer;
        if (!writer.prepareWritingToFile(path.c_str()) || !serializeFull(*tree, writer) || !writer.finalizeWriting())
            std::fprintf(stderr, "compressed write failed\n");
    });
    // Taken after the block, when the writer has been finalized and destroyed.
    compressed = std::filesystem::file_size(path);
    // The rate is worked out from the uncompressed length, so it compares directly with the
    // in-memory rows.
    report("full: write (zlib file)", ms, full.size(), items);
    // The tree read here is held outside the block, so freeing it is not timed, and read was
    // emptied earlier, so no old tree is freed here either.
    ms = milliseconds([&] {
        ZipByteReader reader;
        if (!reader.prepareReadingFromFile(path.c_str()) || !(read = deserializeFull(reader, {})))
            std::fprintf(stderr, "compressed read failed: %s\n", reader.error().c_str());
        reader.finalizeReading();
    });
    report("full: read (zlib file)", ms, full.size(), items);
    std::filesystem::remove(path);
    std::printf("full stream %zu bytes, names %zu bytes, flags %zu bytes, compressed %llu bytes\n", full.size(),
                names.size(), flags.size(), (unsigned long long)compressed);
    return 0;
}
