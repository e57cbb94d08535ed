// How long the main loop stands still while a large tree is let go of. A
// folder source holds a tree of a million files or more; a whole rescan
// replaces it (the source controller's own path, with a scan request that
// reports a new tree of the same shape at once), and then the source forgets
// its tree. A timer on the main queue ticks every millisecond meanwhile; the
// longest gap between its ticks, from the rescan's end until every file of
// the old tree is freed (the finished request's hold of a few seconds
// included), is the longest stall. Also the time until the old tree was gone.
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

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
// above them until one root is left.
Ref<DirectoryItem> makeTree(const std::string& name, long files, long perFolder, bool counted)
{
    ItemArray level;
    for (long made = 0; made < files;) {
        auto folder = makeRef<DirectoryItem>();
        folder->setName("folder" + std::to_string(level.size()));
        for (long i = 0; i < perFolder && made < files; ++i, ++made) {
            Ref<FileItem> file = counted ? Ref<FileItem>(makeRef<CountedFile>()) : makeRef<FileItem>();
            file->setName("file-" + std::to_string(made) + ".dat");
            file->setSizeInBytes(uint64_t(made % 9973) * 512);
            folder->addObjectToChildItems(file);
        }
        folder->shrinkChildItems();
        level.push_back(Ref<Item>(folder));
    }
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

// The longest gap between ticks of a one-millisecond timer on the main queue.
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
        longest_ = 0;
        timer_.resume();
    }
    void stop()
    {
        tick();
        timer_.suspend();
    }
    double longestMilliseconds() const { return longest_; }

private:
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    dispatch::Source timer_;
    std::chrono::steady_clock::time_point last_;
    double longest_ = 0;
};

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
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("quorvanta-bench-tree-release"));
    QCoreApplication::setApplicationName(QStringLiteral("tree-release"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    test::installTestNavigationHistory();

    bench::printLoadAverage();
    std::printf("a tree of %ld files, %ld to a folder\n", files, perFolder);

    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    auto volume = test::makeVolume("/mnt/bench-tree-release", HardDiskSolidState, DiskTypeLocal, "nvme9n1");
    auto source = test::TestFolderSource::create(path, volume);
    dispatch::ManualClock clock;
    test::RecordingView view;
    auto controller = std::make_shared<test::TestFolderController>(clock);
    controller->bindToModel(source, &view);
    controller->useFakeScans = true;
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
        watch.start();
        const auto finished = std::chrono::steady_clock::now();
        clock.advance(dispatch::fromSeconds(test::TestFolderController::kFinishDelay));
        dispatch::MainLoop::drain();
        // The fakes keep the request and its inputs for tests.
        controller->lastFakeScan.reset();
        controller->lastInputs.clear();
        const double gone = runUntilFreed(files, finished);
        watch.stop();
        std::printf("  %-44s longest main-loop stall %8.1f ms   old tree gone after %8.0f ms\n",
                    "rescan replacing the tree", watch.longestMilliseconds(), gone);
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
        std::printf("  %-44s longest main-loop stall %8.1f ms   tree gone after %8.0f ms\n",
                    "source forgetting its tree", watch.longestMilliseconds(), gone);
    }

    controller.reset();
    source.reset();
    // Whatever is still being freed ends with the process.
    return 0;
}
