// Resident memory over rescans of one folder in the assembled application
// (offscreen): the folder is opened, its report shown, then rescanned as
// Ctrl+R does, again and again; after each scan the program waits until the
// replaced tree's short holds are over and prints the resident set, the item
// nodes in use and the bytes malloc hands out (the rest of the resident set
// is what the allocators keep). Each mode runs in a process of its own: the
// report's list with the group of smaller items as it comes ("collapsed") and
// with every row listed ("expanded", Always Expand Smaller Objects).
//   bench_rescan_memory [FOLDER] [rescans] [collapsed|expanded|both]
// Without a folder it makes one of 200,000 files (200 folders of 1,000) in a
// temporary folder; /work/shared/tools/mktree.py makes a more varied one.

#include "app/Application.h"
#include "app/AppInfo.h"
#include "app/StartUp.h"
#include "app/tests/support/CommandFixture.h"
#include "bench/BenchFigures.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemAllocator.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "window/MainWindowController.h"
#include "window/report/ReportNavigationHistory.h"
#include "window/report/ReportPageController.h"
#include "window/report/SummaryViewController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

using namespace qv;

namespace {

// Longer than the hold a replaced scan request keeps on its inputs (3 s) and
// the return of what it freed that follows.
constexpr int kSettleMilliseconds = 4500;

double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

double mallocInUseMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

void settle()
{
    QDeadlineTimer deadline(kSettleMilliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

std::string makeFolder(QTemporaryDir& temporary)
{
    const std::string root = temporary.path().toStdString() + "/rescanned";
    mkdir(root.c_str(), 0755);
    for (int d = 0; d < 200; ++d) {
        const std::string folder = root + "/folder" + std::to_string(d);
        mkdir(folder.c_str(), 0755);
        for (int f = 0; f < 1000; ++f) {
            const std::string file = folder + "/file" + std::to_string(f) + ".bin";
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                if (ftruncate(fd, off_t(d * 1000 + f) * 64) != 0)
                    std::perror("ftruncate");
                close(fd);
            }
        }
    }
    return root;
}

void printLine(const char* what, int index)
{
    const ItemAllocator::Statistics nodes = ItemAllocator::statistics();
    std::printf("%-10s %2d  RSS %7.1f MB  malloc in use %7.1f MB  item nodes %9llu  pools %6.1f MB\n", what, index,
                residentMegabytes(), mallocInUseMegabytes(), static_cast<unsigned long long>(nodes.nodesInUse),
                double(nodes.reservedBytes) / 1e6);
    std::fflush(stdout);
}

int runMode(const std::string& folder, int rescans, bool expanded)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorvanta";
    static char* argv[] = {name, nullptr};
    AppInfo::configureSettings();
    app::Application application(argc, argv);
    AppInfo::configureSettings();
    app::AssembledApplication assembled(application);
    window::MainWindowController& window = assembled.mainWindow();
    window.showWindow();

    std::printf("%s: %s\n", expanded ? "rows expanded" : "rows collapsed", folder.c_str());
    const std::string path = window.scannablePathFromPath(folder).value_or(folder);
    window.applicationOpenFile(path);
    auto report = [&]() -> window::ReportPageController* {
        if (!window.isShowingReportPage() || window.isSlidingPages())
            return nullptr;
        window::ReportPageController* page = window.reportPageViewController();
        SourceController* controller = page ? page->sourceController() : nullptr;
        if (!controller || !controller->source() || controller->source()->path() != path || !page->currentDirectory())
            return nullptr;
        return page;
    };
    if (!test::runEventsUntil([&] { return report() != nullptr; }, 600000)) {
        std::fprintf(stderr, "the report of %s did not show\n", path.c_str());
        return 1;
    }
    window::ReportPageController* page = report();
    SourceController* controller = page->sourceController();
    if (expanded) {
        page->navigationHistory()->setAlwaysExpandSmallerObjects(true);
        page->summaryViewController()->rebuildSummaryAndItemTableForSameTitleItem(true);
    }
    settle();
    printLine("scan", 0);
    for (int i = 1; i <= rescans; ++i) {
        const DirectoryItem* before = controller->source()->topmostDirectory();
        page->rescanSourceAsLastTime(nullptr);
        const bool done = test::runEventsUntil(
            [&] {
                return !controller->isScanning() && !controller->isFinishingScanRequest()
                       && controller->source()->topmostDirectory() != before && page->currentDirectory();
            },
            600000);
        if (!done) {
            std::fprintf(stderr, "rescan %d did not end\n", i);
            return 1;
        }
        settle();
        printLine("rescan", i);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temporary;
    const std::string folder = argc > 1 && argv[1][0] ? std::string(argv[1]) : makeFolder(temporary);
    const int rescans = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string modes = argc > 3 ? argv[3] : "both";
    bench::printLoadAverage();
    int status = 0;
    for (const bool expanded : {false, true}) {
        if (modes != "both" && modes != (expanded ? "expanded" : "collapsed"))
            continue;
        // A process per mode: neither inherits what the other left in the allocators.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
            _exit(runMode(folder, rescans, expanded));
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
    }
    return status;
}
