// Lays out and colours a tree of a million items built in memory, as the
// chart does on every navigation (layout) and each time a tree changes
// (colouring), and prints the times in milliseconds.
//   bench_chart_layout [items] [seed]
//
// Three shapes: a random tree of nested folders (log-uniform file sizes, a
// few big folders among many small ones), a single folder holding every item
// as files (the worst case for folding small items into a group), and that
// folder under a parent beside a few siblings (a drill down into it).
//
// A drill down's and a bubble up's layouts are timed as the navigation chain
// runs them: the set-up in ring 1, the slices of the child totals prepared
// during the frames, and the last layout with them.
//
// Colouring is timed both ways: the walk on the main thread, as every binding
// of the report page paid it before, and the way it runs now: the source
// colours on a worker when its tree changes, and the binding only finds the
// colours ready.

#include "bench/BenchFigures.h"
#include "bench/ChartBenchTrees.h"
#include "chart/TPLayout.h"
#include "sources/DirectorySource.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::bench;

namespace {

void colouring(const Ref<DirectoryItem>& root)
{
    NormalColorScheme scheme = makeScheme();
    printTiming("colour the tree on the main thread (before)",
                measureSamples(7, [&] { scheme.cacheColorsRecursivelyFromDirectory(root.get()); }));

    // The source's worker, with the scheme the report page hands it.
    std::atomic<bool> done{false};
    std::vector<Sample> worker;
    auto copy = std::make_shared<const NormalColorScheme>(scheme);
    const int owner = 0;
    SourceTreeColoring::setColorer(&owner, [&, copy](DirectoryItem* topmost, const SpecialItemMap& specialItems,
                                                     const std::atomic<bool>& cancelled) {
        bool finished = false;
        worker.push_back(sampleOf([&] { finished = copy->colorTree(topmost, &specialItems, &cancelled); }));
        done = true;
        return finished;
    });
    std::shared_ptr<DirectorySource> source = DirectorySource::create("/");
    std::vector<Sample> change, binding;
    for (int i = 0; i < 7; ++i) {
        source->setTopmostDirectory(nullptr);
        done = false;
        // The main thread's part of a tree change: the tree is set and a
        // worker starts colouring it.
        change.push_back(sampleOf([&] { source->setTopmostDirectory(root); }));
        while (!done.load())
            std::this_thread::yield();
        binding.push_back(sampleOf([&] { source->treeColoring().colorNow(root.get()); }));
    }
    source.reset();
    SourceTreeColoring::removeColorer(&owner);
    printTiming("colouring: main thread at a tree change", timingOf(change));
    printTiming("colouring: main thread at binding (now)", timingOf(binding));
    printTiming("colouring: the worker (its own thread)", timingOf(worker));
}

void run(const char* title, const Ref<DirectoryItem>& root, long items, DirectoryItem* drillInto = nullptr)
{
    std::printf("%s: %ld items\n", title, items);
    colouring(root);
    NormalColorScheme scheme = makeScheme();
    TPLayout layout;
    layout.setColorScheme(&scheme);
    layout.setScaledDiameter(520.0);

    printTiming("layout of the topmost directory", measureSamples(21, [&] { layout.rebuild(root.get()); }));
    std::printf("  %-46s %zu segments, %zu groups\n", "", layout.segments().size(),
                layout.smallerItemsGroupSegments().size());
    printTiming("  of which building the segment list", measureSamples(21, [&] {
                    layout.rebuildSegmentsForDirectory(root.get(), 0, root.get());
                }));
    printTiming("  of which calculating the paths", measureSamples(21, [&] { layout.recalculateAllSegments(); }));
    if (drillInto) {
        printTiming("layout of the drilled-into folder", measureSamples(21, [&] { layout.rebuild(drillInto); }));
        printTiming("layout of its parent (bubble up)", measureSamples(21, [&] { layout.rebuild(root.get()); }));
        // What a navigation chain does: the folder in ring 1 as the expand's
        // and the collapse's set-up lay it out, the sizes of its children
        // summed a slice per frame, and its last layout with them.
        printTiming("  the folder in ring 1 (expand, collapse set-up)", measureSamples(21, [&] {
                        layout.rebuildSegmentsForDirectory(drillInto, 1, drillInto);
                    }));
        std::vector<Sample> slices, prepared;
        for (int i = 0; i < 21; ++i) {
            layout.prepareChildTotals(drillInto);
            bool complete = false;
            while (!complete)
                slices.push_back(sampleOf([&] {
                    complete = layout.continuePreparingChildTotals(TPLayout::childTotalsSliceSize);
                }));
            prepared.push_back(sampleOf([&] {
                layout.rebuildSegmentsForDirectory(drillInto, 0, drillInto);
                layout.recalculateAllSegments();
            }));
        }
        layout.dropPreparedChildTotals();
        printTiming("  a slice of the child totals (one frame's)", timingOf(slices));
        printTiming("  its last layout, child totals prepared", timingOf(prepared));
    }

    std::vector<DirectoryItem*> directories;
    collectDirectories(root.get(), directories);
    if (directories.empty() || drillInto)
        return;
    // Navigation: the 200 largest folders one after another, as a user drills
    // down and back up.
    std::stable_sort(directories.begin(), directories.end(),
                     [](const DirectoryItem* a, const DirectoryItem* b) { return a->sizeInBytes() > b->sizeInBytes(); });
    directories.resize(std::min<size_t>(directories.size(), 200));
    std::vector<Sample> times;
    for (DirectoryItem* directory : directories)
        times.push_back(sampleOf([&] { layout.rebuild(directory); }));
    printTiming("layout of each of the 200 largest folders", timingOf(times));
}

} // namespace

int main(int argc, char** argv)
{
    const long items = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 1;
    printLoadAverage();
    forEachTree(items, seed, [&](const char* title, const Ref<DirectoryItem>& root, DirectoryItem* drillInto) {
        run(title, root, items, drillInto);
    });
    return 0;
}
