// How long the main loop stands still while a large tree is let go of. A
// folder source holds a tree of a million files or more; a whole rescan
// replaces it (the source controller's own path, with a scan request that
// reports a new tree of the same shape at once), and then the source forgets
// its tree. A timer on the main queue ticks every millisecond meanwhile; the
// longest gap between its ticks, from the rescan's end until every file of
// the old tree is freed (the finished request's hold of a few seconds
// included), is the longest stall, in wall time and in the main thread's
// processor time. Also the time until the old tree was gone.
//   bench_tree_release [files] [files per folder]
// Default: 1,000,000 files, 100 per folder, in folders of 100 folders.

#include "bench/BenchFigures.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Source.h"
#include "sources/DiskProperties.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "sources/tests/support/PrivateTestSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace qv;
using namespace std::chrono_literals;

namespace {

std::atomic<long> freedFiles{0};

// A file of the tree to be let go of, counted as it is freed.
class CountedFile final : public FileItem {
public:
    ~CountedFile() override { freedFiles.fetch_add(1, std::memory_order_relaxed); }
};

// `files` files, `perFolder` to a folder, folders grouped 100 to a folder
// above them until one root is left. The files are made in a shuffled order
// of their folders, as a scan's threads make them side by side: a folder's
// files lie scattered in memory, and freeing them misses the cache as a
// scanned tree's do.
Ref<DirectoryItem> makeTree(const std::string& name, long files, long perFolder, bool counted)
{
    ItemArray level;
    std::vector<DirectoryItem*> folders;
    for (long made = 0; made < files; made += perFolder) {
        auto folder = makeRef<DirectoryItem>();
        folder->setName("folder" + std::to_string(level.size()));
        folders.push_back(folder.get());
        level.push_back(Ref<Item>(folder));
    }
    std::vector<uint32_t> order;
    order.reserve(size_t(files));
    for (long i = 0; i < files; ++i)
        order.push_back(uint32_t(i / perFolder));
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    for (long made = 0; made < files; ++made) {
        Ref<FileItem> file = counted ? Ref<FileItem>(makeRef<CountedFile>()) : makeRef<FileItem>();
        file->setName("file-" + std::to_string(made) + ".dat");
        file->setSizeInBytes(uint64_t(made % 9973) * 512);
        folders[order[size_t(made)]]->addObjectToChildItems(file);
    }
    for (DirectoryItem* folder : folders)
        folder->shrinkChildItems();
    while (level.size() > 100) {
        ItemArray above;
        for (size_t i = 0; i < level.size(); i += 100) {
            auto folder = makeRef<DirectoryItem>();
            folder->setName("group" + std::to_string(above.size()));
            for (size_t j = i; j < std::min(level.size(), i + 100); ++j)
                folder->addObjectToChildItems(level[j]);
            above.push_back(Ref<Item>(folder));
        }
        level = std::move(above);
    }
    auto root = makeRef<DirectoryItem>();
    root->setName(name);
    for (const Ref<Item>& item : level)
        root->addObjectToChildItems(item);
    root->calculateSizeInBytesRecursively();
    root->setIsTopmostDirectory(true);
    return root;
}

// The longest gap between ticks of a one-millisecond timer on the main
// queue: in wall time, and in the main thread's own processor time, which a
// loaded machine's waits for a processor leave out.
class StallWatch {
public:
    StallWatch() : timer_(dispatch::Source::timer(dispatch::Queue::main()))
    {
        const dispatch::Duration tick = 1ms;
        timer_.setTimer(tick, tick);
        timer_.setEventHandler([this] { this->tick(); });
    }
    ~StallWatch() { timer_.cancel(); }
    void start()
    {
        last_ = std::chrono::steady_clock::now();
        lastCpu_ = bench::threadCpuMilliseconds();
        longest_ = longestCpu_ = 0;
        timer_.resume();
    }
    void stop()
    {
        tick();
        timer_.suspend();
    }
    double longestMilliseconds() const { return longest_; }
    double longestCpuMilliseconds() const { return longestCpu_; }

private:
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = bench::threadCpuMilliseconds();
        longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }
    dispatch::Source timer_;
    std::chrono::steady_clock::time_point last_;
    double lastCpu_ = 0;
    double longest_ = 0;
    double longestCpu_ = 0;
};

void printStall(const char* what, const StallWatch& watch, double goneAfter)
{
    std::printf("  %-28s longest main-loop stall %7.1f ms wall, %7.1f ms main-thread CPU;"
                " tree gone after %6.0f ms\n",
                what, watch.longestMilliseconds(), watch.longestCpuMilliseconds(), goneAfter);
}

// Turns the main loop until every counted file is freed; answers the time
// from `since` in milliseconds.
double runUntilFreed(long files, std::chrono::steady_clock::time_point since)
{
    dispatch::MainLoop::runUntil([files] { return freedFiles.load() >= files; }, dispatch::fromSeconds(600));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const long files = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long perFolder = argc > 2 ? std::max(1L, std::atol(argv[2])) : 100;
    QCoreApplication application(argc, argv);
    test::usePrivateTestSettings(QStringLiteral("bench-tree-release"));

    bench::printLoadAverage();
    std::printf("a tree of %ld files, %ld to a folder\n", files, perFolder);

    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    auto volume = test::makeVolume("/mnt/bench-tree-release", HardDiskSolidState, DiskTypeLocal, "nvme9n1");
    test::FolderControllerRig rig(path, volume);
    auto& [source, clock, view, controller] = rig;
    StallWatch watch;

    // A whole rescan replaces the tree: the old one goes with the finished
    // request, once its hold is over.
    {
        const auto built = std::chrono::steady_clock::now();
        source->setTopmostDirectory(makeTree(path, files, perFolder, true));
        Ref<Item> fresh(makeTree(path, files, perFolder, false));
        std::printf("  built both trees in %.0f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count());
        controller->scanSourceAsNormalUser();
        controller->lastFakeScan->finishWith({std::move(fresh)});
        // The fakes keep the request and its inputs for tests.
        controller->lastFakeScan.reset();
        controller->lastInputs.clear();
        watch.start();
        const auto finished = std::chrono::steady_clock::now();
        clock.advance(dispatch::fromSeconds(test::TestFolderController::kFinishDelay));
        dispatch::MainLoop::drain();
        const double gone = runUntilFreed(files, finished);
        watch.stop();
        printStall("rescan replacing the tree", watch, gone);
    }

    // The source forgets its tree (its row's Forget, a source removed).
    {
        freedFiles = 0;
        source->setTopmostDirectory(makeTree(path, files, perFolder, true));
        watch.start();
        const auto forgotten = std::chrono::steady_clock::now();
        controller->resetTopmostDirectory();
        const double gone = runUntilFreed(files, forgotten);
        watch.stop();
        printStall("source forgetting its tree", watch, gone);
    }

    controller.reset();
    source.reset();
    // Whatever is still being freed ends with the process.
    return 0;
}
