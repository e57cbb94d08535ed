// Lays out and colours a tree of a million items built in memory, as the
// chart does on every navigation (layout) and once per scanned tree
// (colouring), and prints the times in milliseconds.
//   bench_chart_layout [items] [seed]
//
// Two shapes: a random tree of nested folders (log-uniform file sizes, a few
// big folders among many small ones), and a single folder holding every item
// as files, the worst case for folding small items into a group.

#include "bench/ChartBenchTrees.h"
#include "chart/TPLayout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::bench;

namespace {

void run(const char* title, const Ref<DirectoryItem>& root, long items)
{
    std::printf("%s: %ld items\n", title, items);
    NormalColorScheme scheme = makeScheme();
    TPLayout layout;
    layout.setColorScheme(&scheme);
    layout.setScaledDiameter(520.0);

    print("colour the whole tree", measure(5, [&] { scheme.cacheColorsRecursivelyFromDirectory(root.get()); }));
    print("layout of the topmost directory", measure(21, [&] { layout.rebuild(root.get()); }));
    std::printf("  %-44s %zu segments, %zu groups\n", "", layout.segments().size(),
                layout.smallerItemsGroupSegments().size());
    print("  of which building the segment list", measure(21, [&] {
              layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
          }));
    print("  of which calculating the paths", measure(21, [&] { layout.recalculateAllSegments(); }));

    std::vector<DirectoryItem*> directories;
    collectDirectories(root.get(), directories);
    if (directories.empty())
        return;
    // Navigation: the 200 largest folders one after another, as a user drills
    // down and back up.
    std::stable_sort(directories.begin(), directories.end(),
                     [](const DirectoryItem* a, const DirectoryItem* b) { return a->sizeInBytes() > b->sizeInBytes(); });
    directories.resize(std::min<size_t>(directories.size(), 200));
    std::vector<double> times;
    for (DirectoryItem* directory : directories)
        times.push_back(millisecondsOf([&] { layout.rebuild(directory); }));
    std::sort(times.begin(), times.end());
    print("layout of each of the 200 largest folders", {times[times.size() / 2], times.front(), times.back()});
}

} // namespace

int main(int argc, char** argv)
{
    const long items = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 1;
    long directories = 0;
    const Ref<DirectoryItem> tree = randomTree(items, seed, directories);
    std::printf("(random tree: %ld folders)\n", directories);
    run("Random tree", tree, items);
    const Ref<DirectoryItem> flat = flatTree(items);
    run("One folder of files", flat, items);
    return 0;
}
