// The summary beside the chart on a navigation into a folder of a million
// files: the walk over the folder's children that decides what is listed and
// what the group of smaller items stands for, and the rebuild of the list.
// Two folders: the chart's folder of files of similar sizes under a parent
// (every child listed: none reaches the threshold, and a list never begins
// with the group) and a folder of a few large files and a million small ones
// (the large ones listed, the rest in the group). Each figure is a navigation
// from the parent into the folder (and one back out), cold (the first) and
// then repeated; median, 99th percentile and worst, wall and main-thread
// CPU, with the load average at the start.
//   bench_summary_navigation [files] [repeats]
#include "bench/BenchFigures.h"
#include "bench/ChartBenchTrees.h"
#include "window/tests/support/SummaryTestPage.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace qv;
using namespace qv::bench;

namespace {

// A few large files and `items` small ones, under a parent beside one
// sibling folder.
Ref<DirectoryItem> largeAndSmall(long items, DirectoryItem** outFolder)
{
    auto root = makeRef<DirectoryItem>();
    root->setName("parent");
    root->setIsTopmostDirectory(true);
    auto folder = makeRef<DirectoryItem>();
    folder->setName("mixed");
    folder->addChildItemsCapacity(size_t(items) + 20);
    std::mt19937_64 random(5);
    std::uniform_int_distribution<uint64_t> small(1, 4096);
    for (int i = 0; i < 20; ++i) {
        auto file = makeRef<FileItem>();
        file->setName("large" + std::to_string(i));
        file->setSizeInBytes(uint64_t(1) << 30 | random() % 1000);
        folder->addObjectToChildItems(file);
    }
    for (long i = 0; i < items; ++i) {
        auto file = makeRef<FileItem>();
        file->setName("f" + std::to_string(i));
        file->setSizeInBytes(small(random));
        folder->addObjectToChildItems(file);
    }
    *outFolder = folder.get();
    root->addObjectToChildItems(folder);
    auto sibling = makeRef<DirectoryItem>();
    sibling->setName("sibling");
    auto file = makeRef<FileItem>();
    file->setName("s");
    file->setSizeInBytes(uint64_t(1) << 32);
    sibling->addObjectToChildItems(file);
    root->addObjectToChildItems(sibling);
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();
    return root;
}

void navigate(SummaryViewController& summary, test::SummaryTestPage& page, DirectoryItem* folder)
{
    page.title = folder;
    page.current = folder;
    summary.setCurrentDirectory(folder);
    summary.rebuildSummaryAndItemTableForSameTitleItem(false);
}

void run(const char* title, DirectoryItem* parent, DirectoryItem* folder, int repeats)
{
    std::printf("%s\n", title);
    test::SummaryTestPage page;
    SummaryViewController summary;
    summary.setDelegate(&page);
    summary.summaryView()->resize(360, 800);
    summary.summaryView()->show();
    navigate(summary, page, parent);
    const Sample cold = sampleOf([&] { navigate(summary, page, folder); });
    std::printf("  rows listed %llu, realised %zu\n",
                static_cast<unsigned long long>(summary.itemTable().itemList().itemViewsTotalCount()),
                summary.itemTable().refreshableItemViews().size());
    std::vector<Sample> into, out;
    for (int i = 0; i < repeats; ++i) {
        out.push_back(sampleOf([&] { navigate(summary, page, parent); }));
        into.push_back(sampleOf([&] { navigate(summary, page, folder); }));
    }
    printTiming("navigation into the folder, cold", timingOf({cold}), nullptr);
    printTiming("navigation into the folder", timingOf(into), &into);
    printTiming("navigation back to the parent", timingOf(out), &out);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 9;
    printLoadAverage();
    {
        DirectoryItem* folder = nullptr;
        const Ref<DirectoryItem> parent = flatTreeWithSiblings(files, &folder);
        run("The folder of files of similar sizes under a parent (every child listed)", parent.get(), folder,
            repeats);
    }
    {
        DirectoryItem* folder = nullptr;
        const Ref<DirectoryItem> parent = largeAndSmall(files, &folder);
        run("A folder of 20 large files and the small ones (the rest in the group)", parent.get(), folder, repeats);
    }
    return 0;
}
