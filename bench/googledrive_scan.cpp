// A whole-drive Google Drive scan against the fake Drive on loopback: the
// listings, the decoding and the building of the tree, as a scan of a real
// account does them (the fake service runs in the same process and its page
// making counts in the time). Prints items per second and memory per item.
//
//   build/bench/bench_googledrive_scan [--items N] [--per-folder K]
//
// N items (default 200000): folders of K files (default 100) under the root.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveScanRequest.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace qv;

// Completion and failure both set done, so that the wait in main ends either way; failed then
// tells the two apart.
struct Recorder final : CSScanRequestDelegate {
    bool done = false;
    bool failed = false;
    void scanRequestDidReauthorize(CSScanRequestProtocol&, std::shared_ptr<CSCredentials>) override {}
    void scanRequestActivityDidHappen(CSScanRequestProtocol&) override {}
    void scanRequestDidComplete(CSScanRequestProtocol&) override { done = true; }
    void scanRequestDidFail(CSScanRequestProtocol&, const RequestError& error, uint64_t) override
    {
        std::fprintf(stderr, "scan failed: %s\n", error.message.c_str());
        done = failed = true;
    }
};

// Linux gives ru_maxrss in units of 1024 bytes. It is a high-water mark for the whole life of the
// process and does not fall when memory is freed.
long peakBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024;
}

// The second number in statm is the resident size in pages, hence the multiplication by the page
// size. If the file can't be read the result is 0.
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Counts the item itself and everything below it, so an item without children gives 1. The
// recursion goes as deep as the tree.
uint64_t countItems(const Item& item)
{
    uint64_t count = 1;
    for (const Ref<Item>& child : item.childItems())
        count += countItems(*child);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t items = 200000;
    uint64_t perFolder = 100;
    // Options are read in pairs of name and value: a name left without a value at the end is
    // ignored, and so is a pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--items"))
            items = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--per-folder"))
            perFolder = std::max<uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    }

    test::ScopedCloudTestSettings settings;
    test::FakeGoogleDriveServer server;
    if (!server.listen())
        return 1;
    server.installSettings();
    server.files.reserve(qsizetype(items));
    uint64_t made = 0;
    // Folders count towards the total as well. With the defaults a full folder takes 101 items:
    // 1980 of them make 199,980, and the last folder takes the remaining 20 as itself and 19
    // files.
    for (uint64_t folder = 0; made < items; ++folder) {
        const QString folderID = QStringLiteral("d%1").arg(folder);
        server.files.append(test::FakeGoogleDriveServer::folder(folderID, folderID, {server.rootFolderID}));
        ++made;
        for (uint64_t i = 0; i < perFolder && made < items; ++i, ++made) {
            // The ID comes from the running total, so it is unique in the whole drive, while the
            // names start again from 0 in each folder.
            auto file = test::FakeGoogleDriveServer::plainFile(QStringLiteral("f%1").arg(made),
                                                               QStringLiteral("file-%1.dat").arg(i), {folderID}, 4096);
            file.modifiedTime = QStringLiteral("2024-05-01T10:20:30.456Z");
            server.files.append(file);
        }
    }

    dispatch::Queue queue = dispatch::Queue::serial("org.quorvanta.bench.GoogleDriveBuilder");
    auto top = Item::makeWithName<CloudDirectoryItem>("bench@example.org");
    top->setIsTopmostDirectory(true);
    auto links = std::make_shared<CloudHardLinkTable>();
    auto builder = std::make_shared<CloudSourceScanItemBuilder>(top, links, queue);
    // The request gets the same serial queue as the builder it feeds. Its last argument counts
    // 4096 for folders too, so it comes out somewhat above what the files alone add up to.
    auto scan = std::make_shared<CSGoogleDriveScanRequest>(
        std::make_shared<CSAccessTokenCredentials>(server.accessToken, server.refreshToken),
        test::FakeGoogleDriveServer::kClientID, test::FakeGoogleDriveServer::kClientSecret, QString(), 0, true, false,
        builder, queue, items * 4096);
    Recorder recorder;
    scan->setDelegate(&recorder);

    // Both figures are taken after the fake drive's file list is made, so that list is not part of
    // the growth. The peak grows only by what the scan needs beyond the highest point reached
    // before it.
    const long peakBefore = peakBytes();
    const long residentBefore = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    scan->start();
    // Waits for an hour at most. If the time runs out done is still false, which the check below
    // treats like a failure.
    test::runUntil([&] { return recorder.done; }, 3600 * 1000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (recorder.failed || !recorder.done)
        return 1;
    // Read while top still holds the built tree, since the figure is meant to include it.
    const long residentAfter = residentBytes();
    const long peakAfter = peakBytes();
    // The topmost directory was made here and not listed by the drive, so it is taken off the
    // count.
    const uint64_t built = countItems(*top) - 1;

    std::printf("items listed       %llu (%d listings)\n", (unsigned long long)items, server.listings);
    std::printf("items built        %llu\n", (unsigned long long)built);
    std::printf("time               %.2f s\n", seconds);
    std::printf("items per second   %.0f\n", double(built) / seconds);
    std::printf("resident per item  %.1f bytes (tree held after the scan)\n",
                double(residentAfter - residentBefore) / double(built));
    std::printf("peak growth        %.1f bytes per item\n", double(peakAfter - peakBefore) / double(built));
    return 0;
}
