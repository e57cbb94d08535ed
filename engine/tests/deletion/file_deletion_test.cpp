#include "engine/items/DirectoryItem.h"
#include "engine/admin/AdminDeletionQuestion.h"
#include "engine/admin/FileDeletionAdminHelperGateway.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/admin/BackgroundCallQueue.h"
#include "engine/admin/IpcConnection.h"
#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/deletion/FileRestrictedDeletionConcurrentTask.h"
#include "engine/deletion/FileScanDeletionConcurrentTask.h"
#include "engine/deletion/ScannedNamesStream.h"
#include "engine/links/FileLinkTable.h"
#include "engine/admin/FileScanAdminHelperGateway.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/items/FileItem.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/items/XString.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/tests/support/FolderSizes.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/NullAdminHelper.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/tests/support/ScanRequestFixtures.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/tests/support/ProgressWait.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/tests/support/RemovalRace.h"

#include <gtest/gtest.h>
#include <iostream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <csignal>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <condition_variable>
#include <mutex>
#include <set>
#include <tuple>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::folderBytes;
using test::makeDirectory;
using test::removeTree;
using test::TempDir;
using test::writeFile;

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The item tree of a folder as a finished scan leaves it: logical sizes,
// children sorted, the folder itself the topmost directory of `source`. With
// `mountsAsScanned`, a mount point is what the scan makes of it: an empty
// file (without, a plain folder, as if mounted after the scan).
Ref<Item> modelEntry(const std::string& path, const std::string& name, bool mountsAsScanned = false,
                     dev_t parentDevice = 0)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return nullptr;
    if (mountsAsScanned && parentDevice != 0 && st.st_dev != parentDevice)
        return fixture::file(name, 0);
    if (!S_ISDIR(st.st_mode)) {
        // As the scan makes files: with the file ID it read.
        Ref<FileItem> file = FileItem::makeScanned(name, st.st_ino);
        file->setSizeInBytes(uint64_t(st.st_size));
        return file;
    }
    Ref<DirectoryItem> folder = fixture::directory(name);
    folder->setFileID(st.st_ino);
    folder->setOwnSizeInBytes(uint64_t(st.st_size)); // as the scan counts a folder itself
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string child = entry->d_name;
            if (child == "." || child == "..")
                continue;
            if (Ref<Item> item = modelEntry(path + "/" + child, child, mountsAsScanned, st.st_dev))
                folder->addObjectToChildItems(std::move(item));
        }
        closedir(dir);
    }
    return folder;
}

struct Model {
    std::unique_ptr<fixture::PathSource> source;
    Ref<DirectoryItem> root;
    Item* find(const std::string& relativePath) const { return fixture::find(root.get(), relativePath); }
};

Model scanModel(const std::string& path, bool mountsAsScanned = false)
{
    Model model;
    model.source = std::make_unique<fixture::PathSource>(path);
    // As the scan does: what it reads was born before it started.
    const int64_t scanStartTime = fs::fileStampClockTick();
    model.root = Ref<DirectoryItem>(static_cast<DirectoryItem*>(modelEntry(path, path, mountsAsScanned).get()));
    model.root->setScanStartTime(scanStartTime);
    model.root->setIsTopmostDirectory(true);
    model.root->setParentSource(model.source.get());
    fixture::finish(model.root.get());
    return model;
}

struct Recorder final : DeletionRequestDelegate {
    int calls = 0;
    DeletionOutcome outcome;
    void deletionRequestDidFinish(DeletionRequestProtocol*, const DeletionOutcome& result) override
    {
        ++calls;
        outcome = result;
    }
};

// A gateway whose administrator prompt the user refuses; `onAcquire` runs
// first (on the task thread that asked).
class RefusingGateway final : public FileDeletionAdminHelperGateway {
public:
    std::function<void()> onAcquire;
    int acquisitions = 0;
    std::vector<std::vector<AdminDeletionItem>> questions;
    std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled) override
    {
        ++acquisitions;
        questions.push_back(deletionItems());
        if (onAcquire)
            onAcquire();
        *outWasCanceled = true;
        return nullptr;
    }
};

// A gateway whose helper was reached and refused this application (its
// client check ended the link before any answer).
class ApplicationRefusedGateway final : public FileDeletionAdminHelperGateway {
public:
    int acquisitions = 0;
    std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled) override
    {
        ++acquisitions;
        *outWasCanceled = false;
        return nullptr;
    }
    bool helperRefusedThisApplication() const override { return true; }
};

struct Run {
    std::shared_ptr<FileDeletionRequest> request;
    Recorder recorder;
    std::vector<std::pair<uint8_t, double>> readings; // phase, progress as polled
};

// Deletions and scans here wait as long as they move; a step may ask the
// helper's test server, which shares a loaded machine with them.
constexpr std::chrono::milliseconds kDeletionStallBound = 60s;

std::unique_ptr<Run> runDeletion(FileDeletionRequest::Parameters parameters,
                                 const std::function<void(FileDeletionRequest&)>& beforeStart = {})
{
    auto run = std::make_unique<Run>();
    if (parameters.volumePath.empty())
        parameters.volumePath = "/";
    parameters.supportsPhysicalSize = false;
    run->request = FileDeletionRequest::create(std::move(parameters));
    run->request->setDelegate(&run->recorder);
    if (beforeStart)
        beforeStart(*run->request);
    run->request->start();
    Run* raw = run.get();
    EXPECT_TRUE(test::waitForProgress([raw] { return raw->recorder.calls > 0; },
                                      [raw] {
                                          raw->readings.emplace_back(raw->request->progressPhase(),
                                                                     raw->request->progress());
                                          return raw->readings.back();
                                      },
                                      kDeletionStallBound));
    dispatch::MainLoop::drain();
    EXPECT_EQ(run->recorder.calls, 1);
    run->readings.emplace_back(run->request->progressPhase(), run->request->progress());
    return run;
}

// Runs a deletion that the user stops as soon as a task asks `gateway` for
// the helper.
template <typename Gateway>
std::unique_ptr<Run> runDeletionStoppedWhenTheHelperIsAsked(FileDeletionRequest::Parameters parameters,
                                                            const std::shared_ptr<Gateway>& gateway)
{
    parameters.adminHelperGateway = gateway;
    auto weak = std::make_shared<std::weak_ptr<FileDeletionRequest>>();
    auto run = runDeletion(std::move(parameters), [&](FileDeletionRequest& request) {
        *weak = request.weak_from_this();
        gateway->onAcquire = [weak] {
            if (auto request = weak->lock())
                request->stopWithResult(kFileRequestResultStopped);
        };
    });
    gateway->onAcquire = nullptr;
    return run;
}

FileDeletionRequest::Parameters collect(std::vector<Ref<Item>> items)
{
    FileDeletionRequest::Parameters parameters;
    parameters.inputItems = std::move(items);
    return parameters;
}

TEST(FileDeletionRequest, CollectedFolderGoesWholly)
{
    TempDir temp;
    makeDirectory(temp / "keep");
    writeFile(temp / "keep/a", 100);
    makeDirectory(temp / "col");
    writeFile(temp / "col/b", 200);
    writeFile(temp / "col/c", 300);
    makeDirectory(temp / "col/sub");
    makeDirectory(temp / "col/sub/deeper");
    makeDirectory(temp / "col/sub/empty");
    writeFile(temp / "col/sub/deeper/d", 400);
    ASSERT_EQ(symlink("../keep/a", (temp / "col/link").c_str()), 0);
    Model model = scanModel(temp.path());
    const uint64_t folders = folderBytes({temp / "col", temp / "col/sub", temp / "col/sub/deeper", temp / "col/sub/empty"});

    auto run = runDeletion(collect({Ref<Item>(model.find("col"))}));

    EXPECT_FALSE(exists(temp / "col"));
    EXPECT_TRUE(exists(temp / "keep/a"));
    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_TRUE(outcome.inputSurvivedItems.empty());
    EXPECT_TRUE(outcome.outputItems.empty());
    // The folders free their own blocks with them.
    EXPECT_EQ(outcome.deletedBytes, 200u + 300u + 400u + uint64_t(std::string("../keep/a").size()) + folders);
    EXPECT_TRUE(model.find("col")->isDeleted());
    EXPECT_TRUE(model.find("col/sub/deeper/d")->isDeleted());
    EXPECT_FALSE(model.find("keep")->isDeleted());
}

TEST(FileDeletionRequest, OneOfThreeHardLinksGoes)
{
    TempDir temp;
    writeFile(temp / "x", 4096);
    ASSERT_EQ(link((temp / "x").c_str(), (temp / "y").c_str()), 0);
    makeDirectory(temp / "dir");
    ASSERT_EQ(link((temp / "x").c_str(), (temp / "dir/z").c_str()), 0);
    Model model = scanModel(temp.path());

    auto run = runDeletion(collect({Ref<Item>(model.find("y"))}));

    EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
    EXPECT_FALSE(exists(temp / "y"));
    struct stat st;
    ASSERT_EQ(stat((temp / "x").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_size, 4096);
    EXPECT_TRUE(exists(temp / "dir/z"));
}

// A folder swapped for a symbolic link after the scan: whatever was
// collected, nothing in the link's target may go.
TEST(FileDeletionRequest, FolderSwappedForALinkLeadsNowhere)
{
    struct Case {
        const char* collected;   // relative to the scanned folder
        const char* swapped;     // the folder replaced by a link to "target"
        bool linkItselfRemains;  // the collected item was the link's place itself
    };
    const Case cases[] = {
        {"col", "col/inner", true},        // a folder inside the collected one: the link stays too
        {"col/inner", "col/inner", true},  // the collected folder itself
        {"col/inner/f1", "col/inner", true}, // a collected file below the swap
        {"col/inner/deep", "col", true},   // an ancestor of the collected folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collected);
        TempDir temp;
        makeDirectory(temp / "col");
        makeDirectory(temp / "col/inner");
        makeDirectory(temp / "col/inner/deep");
        writeFile(temp / "col/inner/f1", 10);
        writeFile(temp / "col/inner/deep/f2", 10);
        makeDirectory(temp / "target");
        makeDirectory(temp / "target/inner");
        makeDirectory(temp / "target/inner/deep");
        makeDirectory(temp / "target/deep");
        for (const char* name : {"target/f1", "target/deep/f2", "target/inner/f1", "target/inner/deep/f2"})
            writeFile(temp / name, 10);
        Model model = scanModel(temp.path());
        Item* collected = model.find(c.collected);
        ASSERT_NE(collected, nullptr);

        // The swap, between the scan and the deletion.
        ASSERT_TRUE(removeTree(temp / c.swapped));
        const std::string target = temp / "target";
        ASSERT_EQ(symlink(target.c_str(), (temp / c.swapped).c_str()), 0);

        auto run = runDeletion(collect({Ref<Item>(collected)}));

        for (const char* name : {"target/f1", "target/deep/f2", "target/inner/f1", "target/inner/deep/f2"})
            EXPECT_TRUE(exists(temp / name)) << name;
        EXPECT_EQ(exists(temp / c.swapped), c.linkItselfRemains);
        EXPECT_FALSE(collected->isDeleted());
        // What went is not reported as left alone.
        const DeletionOutcome& outcome = run->recorder.outcome;
        if (!c.linkItselfRemains) {
            for (const std::string& line : outcome.failures)
                EXPECT_EQ(line.find(temp / c.swapped), std::string::npos) << line;
            EXPECT_TRUE(outcome.survivorReasons.empty());
        }
    }
}

// Every entry below `path` (folders too) by inode, with its size: what left
// the disk between two censuses is what a deletion may count as freed.
std::map<ino_t, uint64_t> census(const std::string& path)
{
    std::map<ino_t, uint64_t> files;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            if (lstat((folder + "/" + name).c_str(), &st) != 0)
                continue;
            files[st.st_ino] = uint64_t(st.st_size);
            if (S_ISDIR(st.st_mode))
                walk(folder + "/" + name);
        }
        closedir(dir);
    };
    walk(path);
    return files;
}

// An object on disk as a census by object tells it: its device, inode and
// birth, so that a file made later in a freed inode is another object.
using ObjectOnDisk = std::tuple<uint32_t, uint64_t, int64_t>;

std::optional<ObjectOnDisk> objectAt(const std::string& path)
{
    fs::FileStat status;
    if (fs::statPath(path.c_str(), &status) != 0)
        return std::nullopt;
    return ObjectOnDisk{status.deviceID, status.fileID, status.birthTime};
}

// Every object below `path` (folders too, and `path` itself).
std::set<ObjectOnDisk> objectCensus(const std::string& path)
{
    std::set<ObjectOnDisk> objects;
    std::function<void(const std::string&)> walk = [&](const std::string& at) {
        const std::optional<ObjectOnDisk> object = objectAt(at);
        if (!object)
            return;
        objects.insert(*object);
        DIR* dir = opendir(at.c_str());
        if (!dir)
            return;
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                walk(at + "/" + entry->d_name);
        closedir(dir);
    };
    walk(path);
    return objects;
}

uint64_t bytesThatLeft(const std::map<ino_t, uint64_t>& before, const std::map<ino_t, uint64_t>& after)
{
    uint64_t bytes = 0;
    for (const auto& [inode, size] : before)
        if (!after.count(inode))
            bytes += size;
    return bytes;
}

// Whatever took a scanned entry's place after the scan is left alone, the
// report says so and is true, and the tree keeps what the scan counted there:
// the bytes counted as freed are those that left the disk.
TEST(FileDeletionRequest, AnEntrySwappedAfterTheScanIsLeftAloneAndCountsAsScanned)
{
    struct Case {
        const char* name;
        const char* collected;
        const char* swapped;   // replaced by a 9,000-byte file (or folder) made after the scan
        bool swapWithFolder;   // a folder of that size in a folder's place
        const char* keptPath;  // the output's path to the survivor, relative to `collected`'s output
        uint64_t outputSize;   // the collected item's output size
    };
    const Case cases[] = {
        {"a collected plain file", "col/a", "col/a", false, "", 100},
        {"a plain file inside a collected folder", "col", "col/a", false, "a", 100},
        {"a hard-linked file inside it", "col", "col/h", false, "h", 300},
        {"a collected folder", "col/sub", "col/sub", true, "", 200},
        {"a folder inside a collected folder", "col", "col/sub", true, "sub", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "col");
        writeFile(temp / "col/a", 100);
        writeFile(temp / "col/b", 50);
        writeFile(temp / "col/h", 300);
        ASSERT_EQ(link((temp / "col/h").c_str(), (temp / "h2").c_str()), 0);
        makeDirectory(temp / "col/sub");
        writeFile(temp / "col/sub/s", 200);
        Model model = scanModel(temp.path());
        Item* collected = model.find(c.collected);
        ASSERT_NE(collected, nullptr);
        // The substitute is made while the original still exists, so it
        // cannot reuse the original's inode number.
        if (c.swapWithFolder) {
            makeDirectory(temp / "substitute");
            writeFile(temp / "substitute/new", 9000);
        } else {
            writeFile(temp / "substitute", 9000);
        }
        ASSERT_TRUE(removeTree(temp / c.swapped));
        ASSERT_EQ(rename((temp / "substitute").c_str(), (temp / c.swapped).c_str()), 0);
        const auto before = census(temp.path());

        auto run = runDeletion(collect({Ref<Item>(collected)}));

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultNone);
        // The substitute is untouched, with its data.
        const std::string substitute = temp / c.swapped + (c.swapWithFolder ? "/new" : "");
        struct stat st;
        ASSERT_EQ(lstat(substitute.c_str(), &st), 0) << run->request->debugLog();
        EXPECT_EQ(st.st_size, 9000);
        EXPECT_EQ(outcome.deletedBytes, bytesThatLeft(before, census(temp.path())));
        // The report names it, and it is true.
        ASSERT_EQ(outcome.survivorReasons.size(), 1u);
        EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan);
        EXPECT_EQ(outcome.survivorReasons[0].path, temp / c.swapped);
        // The output counts what the scan counted for what stayed.
        ASSERT_EQ(outcome.outputItems.size(), 1u);
        ASSERT_NE(outcome.outputItems[0], nullptr);
        // Folders count themselves as the scan counted them.
        uint64_t own = 0;
        for (const std::string& path : std::set<std::string>{c.collected, c.swapped})
            if (Item* item = model.find(path); item && item->isDirectory())
                own += static_cast<DirectoryItem*>(item)->ownSizeInBytes();
        EXPECT_EQ(outcome.outputItems[0]->sizeInBytes(), c.outputSize + own);
        if (*c.keptPath) {
            ASSERT_TRUE(outcome.outputItems[0]->isDirectory());
            auto* output = static_cast<DirectoryItem*>(outcome.outputItems[0].get());
            EXPECT_NE(fixture::find(output, c.keptPath), nullptr);
        }
    }
}

// The kinds of entry a scan finds, and how a test makes each in a name's
// place: its scanned size is what the tree counts for it.
enum class Kind { File, Folder, Link, Fifo, FileMadeAgain, FileCopiedOver, FileMovedOver };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::File: return "file";
    case Kind::Folder: return "folder";
    case Kind::Link: return "link";
    case Kind::Fifo: return "fifo";
    case Kind::FileMadeAgain: return "file removed and made again";
    case Kind::FileCopiedOver: return "file copied over with cp -p";
    case Kind::FileMovedOver: return "file moved over it";
    }
    return "";
}

// Makes `kind` at `path`; a folder holds a 9,000-byte file the scan never
// saw, and a file made again has another size than the one it replaces.
void makeEntry(Kind kind, const std::string& path, const std::string& spare)
{
    switch (kind) {
    case Kind::File:
    case Kind::FileMadeAgain:
        writeFile(path, 5000);
        break;
    case Kind::FileCopiedOver:
        writeFile(spare, 100);
        ASSERT_EQ(std::system(("cp -p '" + spare + "' '" + path + "'").c_str()), 0);
        break;
    case Kind::FileMovedOver:
        writeFile(spare, 100);
        ASSERT_EQ(rename(spare.c_str(), path.c_str()), 0);
        break;
    case Kind::Folder:
        makeDirectory(path);
        writeFile(path + "/unseen", 9000);
        break;
    case Kind::Link:
        ASSERT_EQ(symlink("somewhere/else", path.c_str()), 0);
        break;
    case Kind::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    }
}

// One case of the kinds tables: what the scan found under a name, what took
// its place after the scan, and whether the original was one of two links.
struct Swap {
    Kind original;
    Kind substitute;
    bool hardLinked;
    std::string name() const
    {
        return std::string(kindName(original)) + (hardLinked ? " (hard-linked)" : "") + " replaced by a "
            + kindName(substitute);
    }
};

// Every kind of entry a scan finds, replaced by every kind (a file by a new
// file of the same name too, which ext4 may give the freed inode number),
// plain and as one of two hard links (a folder has none).
std::vector<Swap> kindSwaps()
{
    std::vector<Swap> swaps;
    for (const Kind original : {Kind::File, Kind::Folder, Kind::Link, Kind::Fifo})
        for (const Kind substitute : {Kind::File, Kind::Folder, Kind::Link, Kind::Fifo, Kind::FileMadeAgain,
                                      Kind::FileCopiedOver, Kind::FileMovedOver})
            for (const bool hardLinked : {false, true})
                if (!hardLinked || original != Kind::Folder)
                    swaps.push_back({original, substitute, hardLinked});
    return swaps;
}

// The scene of a swap in `temp`: col/other (50 bytes) and col/x as the scan
// finds it (a folder holding a 200-byte file, a 100-byte file, a link, a
// pipe), its second link beside col when it has one.
void makeOriginal(const Swap& swap, const std::string& temp)
{
    makeDirectory(temp + "/col");
    writeFile(temp + "/col/other", 50);
    const std::string entry = temp + "/col/x";
    if (swap.original == Kind::Folder) {
        makeDirectory(entry);
        writeFile(entry + "/seen", 200);
    } else if (swap.original == Kind::File) {
        writeFile(entry, 100);
    } else {
        makeEntry(swap.original, entry, "");
    }
    if (swap.hardLinked) {
        ASSERT_EQ(link(entry.c_str(), (temp + "/second-link").c_str()), 0);
    }
}

// What a deletion of a swap's scene must have done: the substitute at col/x
// (inode `substitute`) and all under it stayed, and the second link; the
// outcome names it "changed since the scan"; the bytes counted as freed are
// those that left the disk since `census0`; the one output item counts what
// the scan counted for x, and when it is col, holds x alone, of x's kind.
void expectOnlyTheSubstituteStayed(const Run& run, const Swap& swap, const std::string& temp, ino_t substitute,
                                   const std::map<ino_t, uint64_t>& census0, uint64_t scannedSize, bool collectedCol)
{
    const DeletionOutcome& outcome = run.recorder.outcome;
    const std::string entry = temp + "/col/x";
    EXPECT_EQ(outcome.result, kFileRequestResultNone) << run.request->debugLog();
    struct stat now;
    ASSERT_EQ(lstat(entry.c_str(), &now), 0) << run.request->debugLog();
    EXPECT_EQ(now.st_ino, substitute);
    if (swap.substitute == Kind::Folder) {
        EXPECT_TRUE(exists(entry + "/unseen"));
    }
    if (swap.hardLinked) {
        EXPECT_TRUE(exists(temp + "/second-link"));
    }
    EXPECT_EQ(outcome.deletedBytes, bytesThatLeft(census0, census(temp)));
    ASSERT_EQ(outcome.survivorReasons.size(), 1u) << run.request->debugLog();
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan)
        << DeletionFailureKindName(outcome.survivorReasons[0].kind);
    EXPECT_EQ(outcome.survivorReasons[0].path, entry) << run.request->debugLog();
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    ASSERT_NE(outcome.outputItems[0], nullptr);
    // The tree keeps what the scan counted there, and no more (col, when
    // it is the output, counts itself too).
    const uint64_t outputOwn = outcome.outputItems[0]->isDirectory() && collectedCol
        ? static_cast<DirectoryItem*>(outcome.outputItems[0].get())->ownSizeInBytes()
        : 0;
    EXPECT_EQ(outcome.outputItems[0]->sizeInBytes(), scannedSize + outputOwn);
    if (collectedCol) {
        EXPECT_EQ(outputOwn, folderBytes({temp + "/col"}));
        auto* output = static_cast<DirectoryItem*>(outcome.outputItems[0].get());
        ASSERT_TRUE(output->isDirectory());
        ASSERT_EQ(output->childCount(), 1u);
        EXPECT_EQ(output->childItems()[0]->name(), "x");
        EXPECT_EQ(output->childItems()[0]->isDirectory(), swap.original == Kind::Folder);
    }
}

// Every swap of the kinds, collected itself and inside a collected folder:
// the newcomer and everything under it stay, reported as changed since the
// scan with the size the scan counted, the bytes counted as freed are those
// that left the disk, and the rest of the collection goes.
TEST(FileDeletionRequest, ANameTheScanKnewKeepsItsKindAndIdentityOrItStays)
{
    int inodesReused = 0;
    int fileCases = 0;
    for (const Swap& swap : kindSwaps()) {
        for (const bool inside : {false, true}) {
            SCOPED_TRACE(swap.name() + (inside ? ", inside a collected folder" : ", collected itself"));
            TempDir temp;
            ASSERT_NO_FATAL_FAILURE(makeOriginal(swap, temp.path()));
            const std::string entry = temp / "col/x";
            Model model = scanModel(temp.path());
            Item* scanned = model.find("col/x");
            ASSERT_NE(scanned, nullptr);
            const uint64_t scannedSize = scanned->sizeInBytes();
            struct stat before;
            ASSERT_EQ(lstat(entry.c_str(), &before), 0);

            // The swap, between the scan and the deletion: the original goes
            // first, so its inode number is free.
            ASSERT_TRUE(removeTree(entry));
            makeEntry(swap.substitute, entry, temp / "spare");
            struct stat after;
            ASSERT_EQ(lstat(entry.c_str(), &after), 0);
            if (swap.original == Kind::File && !swap.hardLinked && swap.substitute == Kind::FileMadeAgain) {
                ++fileCases;
                inodesReused += after.st_ino == before.st_ino;
            }
            const auto census0 = census(temp.path());

            auto run = runDeletion(collect({Ref<Item>(model.find(inside ? "col" : "col/x"))}));

            expectOnlyTheSubstituteStayed(*run, swap, temp.path(), after.st_ino, census0, scannedSize, inside);
            EXPECT_EQ(exists(temp / "col/other"), !inside);
        }
    }
    // Whether the case the identity by inode alone missed happened here (ext4
    // hands a freed inode number to the next new file, unless another process
    // on a busy machine took it first): said, not required, since the cases
    // above hold either way.
    struct statfs volume;
    if (statfs(TempDir().path().c_str(), &volume) == 0 && volume.f_type == 0xEF53)
        std::cout << inodesReused << " of " << fileCases << " files made again on ext4 got their old inode number\n";
}

// A collected file whose scanned folder was swapped for another that lacks
// it: nothing is removed, and the file keeps the size the scan counted
// (it is still on disk, in the folder moved away), reported.
TEST(FileDeletionRequest, AFileBelowASwappedSourceFolderKeepsItsScannedSize)
{
    TempDir temp;
    makeDirectory(temp / "top");
    writeFile(temp / "top/f", 5000);
    Model model = scanModel(temp / "top");
    ASSERT_EQ(rename((temp / "top").c_str(), (temp / "away").c_str()), 0);
    makeDirectory(temp / "top");

    auto run = runDeletion(collect({Ref<Item>(model.find("f"))}));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_TRUE(exists(temp / "away/f"));
    EXPECT_EQ(outcome.deletedBytes, 0u);
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    ASSERT_NE(outcome.outputItems[0], nullptr);
    EXPECT_EQ(outcome.outputItems[0]->sizeInBytes(), 5000u);
    ASSERT_EQ(outcome.survivorReasons.size(), 1u);
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan);
}

// A folder that gained 60,000 files after the scan, stopped after the first
// removals: no removal starts after the stop, so every file there at the
// stop is there after it, the folder stays in the output, and the bytes
// counted are those of the files that went.
TEST(FileDeletionRequest, AStopEndsTheRemovalsOfAFolderReadAgain)
{
    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/seen", 10);
    Model model = scanModel(temp.path());
    constexpr int kAdded = 60000;
    for (int i = 0; i < kAdded; ++i) {
        const int fd = open((temp / "col/n" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
    }
    const auto listing = [&] {
        std::set<std::string> names;
        if (DIR* dir = opendir((temp / "col").c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.insert(entry->d_name);
            closedir(dir);
        }
        return names;
    };

    // The user stops once the first 2,000 removals were seen.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (temp / "col").c_str(), IN_DELETE), 0);
    std::atomic<bool> stopped{false};
    std::set<std::string> presentAtStop;
    std::weak_ptr<FileDeletionRequest> weak;
    const auto watchRemovals = [&] {
        int removals = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        while (removals < 2000) {
            const ssize_t length = read(watch, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                removals += (event->mask & IN_DELETE) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (auto request = weak.lock())
            request->stopWithResult(kFileRequestResultStopped);
        presentAtStop = listing();
        stopped = true;
    };
    std::thread watcher;
    auto run = runDeletion(collect({Ref<Item>(model.find("col"))}), [&](FileDeletionRequest& request) {
        weak = request.weak_from_this();
        watcher = std::thread(watchRemovals);
    });
    close(watch); // ends the watcher if the deletion ended first
    watcher.join();
    ASSERT_TRUE(stopped.load()) << "the deletion ended before 2,000 removals";

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultStopped);
    const std::set<std::string> left = listing();
    // At most the one removal already under way when the stop came ends
    // after it (the folder's files are removed one at a time).
    size_t goneAfterStop = 0;
    for (const std::string& name : presentAtStop)
        goneAfterStop += !left.count(name);
    EXPECT_LE(goneAfterStop, 1u);
    EXPECT_GT(left.size(), size_t(kAdded) / 2);
    // The folder stays in the output; the bytes counted are those that went.
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    EXPECT_EQ(outcome.outputItems[0].get(), model.find("col"));
    const uint64_t gone = uint64_t(kAdded + 1) - left.size();
    const uint64_t seenGone = left.count("seen") ? 0 : 1;
    EXPECT_EQ(outcome.deletedBytes, (gone - seenGone) * 1 + seenGone * 10);
    EXPECT_EQ(model.find("col/seen") ? model.find("col/seen")->isDeleted() : true, seenGone == 1);
    EXPECT_TRUE(outcome.survivorReasons.empty()) << "a stop gives no reasons";
}

// On a FUSE file system (bindfs over a scratch folder) whose kernel caches
// were dropped between the scan and the deletion: the file IDs the scan read
// still name the same files, so what the scan saw goes, and a file made
// again in a scanned one's place (no birth time there: its change time
// tells) stays.
TEST(FileDeletionRequest, OnAFuseMountTheScannedFilesAreKnownAfterTheCachesWereDropped)
{
    ASSERT_EQ(std::system("command -v bindfs >/dev/null && command -v fusermount3 >/dev/null"), 0)
        << "bindfs and fusermount3 (Debian packages bindfs and fuse3) are needed";
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "mounting bindfs and dropping the kernel's caches needs root and /dev/fuse";
    TempDir source;
    TempDir mount;
    if (std::system(("bindfs '" + source.path() + "' '" + mount.path() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "bindfs could not mount here";
    struct Unmount {
        std::string path;
        ~Unmount() { (void)std::system(("fusermount3 -u '" + path + "'").c_str()); }
    } unmount{mount.path()};

    makeDirectory(mount / "col");
    writeFile(mount / "col/seen", 100);
    writeFile(mount / "col/again", 200);
    writeFile(mount / "kept", 300);
    Model model = scanModel(mount.path());
    struct stat before;
    ASSERT_EQ(lstat((mount / "col/again").c_str(), &before), 0);
    ASSERT_EQ(unlink((mount / "col/again").c_str()), 0);
    writeFile(mount / "col/again", 5000);
    ASSERT_EQ(std::system("sync; echo 2 > /proc/sys/vm/drop_caches"), 0);

    auto run = runDeletion(collect({Ref<Item>(model.find("col/seen")), Ref<Item>(model.find("col/again"))}));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_FALSE(exists(mount / "col/seen")) << run->request->debugLog();
    EXPECT_FALSE(exists(source / "col/seen"));
    struct stat after;
    ASSERT_EQ(lstat((mount / "col/again").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 5000);
    EXPECT_TRUE(exists(mount / "kept"));
    ASSERT_EQ(outcome.survivorReasons.size(), 1u);
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan);
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    ASSERT_NE(outcome.outputItems[0], nullptr);
    EXPECT_EQ(outcome.outputItems[0]->sizeInBytes(), 200u);
}

// A folder renamed away after the scan and another one moved into its place:
// the deletion tells them apart by their file IDs and leaves the newcomer,
// with files the scan never saw, alone and reported.
TEST(FileDeletionRequest, AFolderMovedIntoACollectedOnesPlaceStays)
{
    struct Case {
        const char* collected;
        const char* swapped;
        std::vector<const char*> gone; // what the scan saw outside the swapped folder
    };
    const Case cases[] = {
        {"col", "col", {}},
        {"col", "col/inner", {"col/a"}},
        {"col/inner", "col/inner", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.collected) + " with " + c.swapped + " swapped");
        TempDir temp;
        makeDirectory(temp / "col");
        writeFile(temp / "col/a", 10);
        makeDirectory(temp / "col/inner");
        writeFile(temp / "col/inner/seen", 10);
        Model model = scanModel(temp.path());

        ASSERT_EQ(rename((temp / c.swapped).c_str(), (temp / "away").c_str()), 0);
        makeDirectory(temp / "other");
        writeFile(temp / "other/unseen", 10);
        makeDirectory(temp / "other/sub");
        writeFile(temp / "other/sub/unseen", 10);
        ASSERT_EQ(rename((temp / "other").c_str(), (temp / c.swapped).c_str()), 0);

        auto run = runDeletion(collect({Ref<Item>(model.find(c.collected))}));

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultNone);
        EXPECT_TRUE(exists(temp / c.swapped + "/unseen"));
        EXPECT_TRUE(exists(temp / c.swapped + "/sub/unseen"));
        for (const char* name : c.gone)
            EXPECT_FALSE(exists(temp / name)) << name;
        EXPECT_FALSE(model.find(c.collected)->isDeleted());
        EXPECT_FALSE(outcome.failures.empty());
        ASSERT_EQ(outcome.survivorReasons.size(), 1u);
        EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan);
        EXPECT_EQ(outcome.survivorReasons[0].path, temp / c.swapped);
        ASSERT_EQ(outcome.outputItems.size(), 1u);
        EXPECT_EQ(outcome.survivorReasons[0].item, outcome.outputItems[0]);
    }
}

// The source was chosen through a symbolic link on the way to it: the
// deletion follows it once to the link-free path, and only while it still
// leads to the folder the scan read.
TEST(FileDeletionRequest, ASourceBehindALinkIsDeletedOnlyWhileTheLinkLeadsToIt)
{
    for (const bool retargeted : {false, true}) {
        SCOPED_TRACE(retargeted ? "the link leads elsewhere now" : "the link as scanned");
        TempDir temp;
        for (const char* folder : {"a", "a/src", "a/src/col", "b", "b/src", "b/src/col"})
            makeDirectory(temp / folder);
        writeFile(temp / "a/src/col/x", 10);
        writeFile(temp / "b/src/col/x", 10);
        ASSERT_EQ(symlink((temp / "a").c_str(), (temp / "via").c_str()), 0);
        Model model = scanModel(temp / "via/src");
        if (retargeted) {
            ASSERT_EQ(unlink((temp / "via").c_str()), 0);
            ASSERT_EQ(symlink((temp / "b").c_str(), (temp / "via").c_str()), 0);
        }

        auto run = runDeletion(collect({Ref<Item>(model.find("col"))}));

        EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
        EXPECT_TRUE(exists(temp / "b/src/col/x"));
        EXPECT_EQ(exists(temp / "a/src/col"), retargeted);
        EXPECT_EQ(model.find("col")->isDeleted(), !retargeted);
    }
}

TEST(FileDeletionRequest, StopLeavesUnprocessedItemsInPlace)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    // "s" is closed to the user's writing (root's, as far as the user's
    // process goes): the user's own process deletes "own" and none of the
    // three in "s", and the administrator is asked about those three, which
    // is when the user stops. The question's first item is processed, the
    // others never.
    makeDirectory(temp / "s");
    for (const char* name : {"stubborn", "b", "c"})
        writeFile(temp / "s/" + name, 10);
    writeFile(temp / "own", 10);
    Model model = scanModel(temp.path());
    struct Reopen {
        std::string path;
        ~Reopen() { chmod(path.c_str(), 0755); }
    } reopen{temp / "s"};
    ASSERT_EQ(chmod((temp / "s").c_str(), 0555), 0);

    auto gateway = std::make_shared<RefusingGateway>();
    auto run = runDeletionStoppedWhenTheHelperIsAsked(
        collect({Ref<Item>(model.find("s/stubborn")), Ref<Item>(model.find("own")), Ref<Item>(model.find("s/b")),
                 Ref<Item>(model.find("s/c"))}),
        gateway);

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultStopped);
    EXPECT_FALSE(exists(temp / "own"));
    for (const char* name : {"stubborn", "b", "c"}) {
        EXPECT_TRUE(exists(temp / "s/" + name)) << name;
        EXPECT_FALSE(model.find(std::string("s/") + name)->isDeleted()) << name;
    }
    // What the user's own process left is what survived; after a stop the
    // output is the survivors as they were.
    const std::vector<Item*> left{model.find("s/stubborn"), model.find("s/b"), model.find("s/c")};
    ASSERT_EQ(outcome.inputSurvivedItems.size(), left.size());
    ASSERT_EQ(outcome.outputItems.size(), left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(outcome.inputSurvivedItems[i].get(), left[i]);
        EXPECT_EQ(outcome.outputItems[i].get(), left[i]);
    }
    EXPECT_EQ(gateway->acquisitions, 1);
    ASSERT_EQ(gateway->questions.size(), 1u);
    EXPECT_EQ(gateway->questions[0].size(), 3u) << "the question names the three in s";
    // A stop is the user's choice: no reason for what it left.
    EXPECT_TRUE(outcome.survivorReasons.empty());
    EXPECT_TRUE(outcome.failures.empty());
}

// An item whose size the tree no longer knows (an earlier deletion lost the
// helper's answer about it, or about something at or below it, or about a
// folder holding it) goes to the question as of a size not known, never at
// the scan's size, because it may have changed since it was read; a folder
// the scan could not read goes as of a size not known because its contents
// were not read, even when an answer about it was lost too; the rest keep
// theirs. Runs as an unprivileged user, for whom folders closed to writing
// need the administrator.
TEST(FileDeletionRequest, AnItemWhoseAnswerWasLostGoesToTheQuestionAsOfASizeNotKnown)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    for (const char* folder : {"s", "t", "u", "r", "q", "p"})
        makeDirectory(temp / folder);
    for (const char* file : {"s/lost", "s/known", "t/x", "u/y", "r/z", "q/z", "p/z"})
        writeFile(temp / file, 10);
    struct Reopen {
        std::string path;
        ~Reopen()
        {
            for (const char* folder : {"s", "t", "u", "r", "q", "p"})
                chmod((path + "/" + folder).c_str(), 0755);
        }
    } reopen{temp.path()};
    // Closed to the scan: never read, marked as the scan marks them.
    for (const char* folder : {"r", "q", "p"})
        ASSERT_EQ(chmod((temp / folder).c_str(), 0), 0);
    Model model = scanModel(temp.path());
    for (const char* folder : {"r", "q", "p"})
        model.find(folder)->setRestricted(true);
    // p, as a rescan that started from it and could not read it leaves it:
    // with that scan's start time, and why it was not read.
    auto* rescanned = static_cast<DirectoryItem*>(model.find("p"));
    rescanned->setScanStartTime(fs::fileStampClockTick());
    rescanned->setUnread(UnreadReason::NotPermitted);
    for (const char* folder : {"s", "t", "u"})
        ASSERT_EQ(chmod((temp / folder).c_str(), 0555), 0);

    auto gateway = std::make_shared<RefusingGateway>();
    FileDeletionRequest::Parameters parameters
        = collect({Ref<Item>(model.find("s/lost")), Ref<Item>(model.find("s/known")), Ref<Item>(model.find("t")),
                   Ref<Item>(model.find("u/y")), Ref<Item>(model.find("r")), Ref<Item>(model.find("q")),
                   Ref<Item>(model.find("p"))});
    // The item itself, one below a collected folder, a folder above one, and
    // a folder the scan could not read.
    parameters.sizesNotKnown = {Ref<Item>(model.find("s/lost")), Ref<Item>(model.find("t/x")),
                                Ref<Item>(model.find("u")), Ref<Item>(model.find("r"))};
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));

    ASSERT_EQ(gateway->questions.size(), 1u);
    std::map<std::string, std::optional<AdminSizeNotKnown>> why;
    for (const AdminDeletionItem& item : gateway->questions[0])
        why[item.path] = item.sizeKnown ? std::nullopt : std::optional(item.sizeNotKnownBecause);
    const auto changed = AdminSizeNotKnown::MayHaveChanged, notRead = AdminSizeNotKnown::ContentsNotRead;
    EXPECT_EQ(why, (std::map<std::string, std::optional<AdminSizeNotKnown>>{{temp / "s/lost", changed},
                                                                            {temp / "s/known", std::nullopt},
                                                                            {temp / "t", changed},
                                                                            {temp / "u/y", changed},
                                                                            {temp / "r", notRead},
                                                                            {temp / "q", notRead},
                                                                            {temp / "p", notRead}}));
    for (const char* file : {"s/lost", "s/known", "t/x", "u/y"})
        EXPECT_TRUE(exists(temp / file)) << file;
}

// What was added to the disk after the scan goes only where a collected
// folder's own removal finds it: the model deletion removes what the scan
// knew; a collected folder that then still has entries survives it and is
// read again, and everything found inside it is deleted. Entries added
// beside the collected items are never read, so never touched.
TEST(FileDeletionRequest, AddedAfterTheScanGoesOnlyInsideCollectedFolders)
{
    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/a", 10);
    makeDirectory(temp / "col/sub");
    writeFile(temp / "col/sub/b", 10);
    writeFile(temp / "sibling", 10);
    Model model = scanModel(temp.path());
    writeFile(temp / "col/new", 7);
    makeDirectory(temp / "col/sub/newdir");
    writeFile(temp / "col/sub/newdir/x", 5);
    writeFile(temp / "beside", 3);
    const uint64_t folders = folderBytes({temp / "col", temp / "col/sub", temp / "col/sub/newdir"});

    auto run = runDeletion(collect({Ref<Item>(model.find("col"))}));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_FALSE(exists(temp / "col"));
    EXPECT_TRUE(exists(temp / "sibling"));
    EXPECT_TRUE(exists(temp / "beside"));
    // The collected folder survived the model deletion and was read again.
    ASSERT_EQ(outcome.inputSurvivedItems.size(), 1u);
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    EXPECT_EQ(outcome.outputItems[0], nullptr); // gone entirely
    EXPECT_EQ(outcome.deletedBytes, 10u + 10u + 7u + 5u + folders);
}

TEST(FileDeletionRequest, ProgressNeverGoesBackWithinAPhaseAndEndsAtOne)
{
    TempDir temp;
    for (int d = 0; d < 20; ++d) {
        const std::string folder = temp / ("d" + std::to_string(d));
        makeDirectory(folder);
        for (int f = 0; f < 100; ++f)
            writeFile(folder + "/f" + std::to_string(f), 1, false);
    }
    Model model = scanModel(temp.path());
    writeFile(temp / "d3/late", 1); // a survivor for the rescan stage
    std::vector<Ref<Item>> items;
    for (const Ref<Item>& child : model.root->childItems())
        items.push_back(child);

    auto run = runDeletion(collect(items));

    EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
    ASSERT_FALSE(run->readings.empty());
    for (size_t i = 1; i < run->readings.size(); ++i) {
        const auto& [phase, value] = run->readings[i];
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
        if (phase == run->readings[i - 1].first) {
            EXPECT_GE(value, run->readings[i - 1].second) << "reading " << i;
        }
    }
    EXPECT_EQ(run->readings.back().second, 1.0);
    for (int d = 0; d < 20; ++d)
        EXPECT_FALSE(exists(temp / ("d" + std::to_string(d))));
}

TEST(FileDeletionRequest, SpecialItemsAreNotFilesAndNothingCollectedIsFine)
{
    auto empty = runDeletion(collect({}));
    EXPECT_EQ(empty->recorder.outcome.result, kFileRequestResultNone);
    EXPECT_TRUE(empty->recorder.outcome.outputItems.empty());
    EXPECT_EQ(empty->readings.back().second, 1.0);

    TempDir temp;
    writeFile(temp / "Free space", 10); // a file named like the special item
    Model model = scanModel(temp.path());
    Ref<SpecialItem> free = makeRef<SpecialItem>(SpecialType::FreeSpace);
    free->setName("Free space");
    model.root->addObjectToChildItems(free);
    auto run = runDeletion(collect({Ref<Item>(free)}));
    EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
    EXPECT_TRUE(exists(temp / "Free space"));
}

// A volume mounted over a scanned folder after the scan: never entered, the
// folder stays with its reason, and keeps what the scan counted below it
// (still on the disk, under the mount).
TEST(FileDeletionRequest, AMountInsideACollectedFolderIsNeverEntered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/a", 10);
    makeDirectory(temp / "col/mnt");
    writeFile(temp / "col/mnt/under", 4096);
    Model model = scanModel(temp.path());
    // What the two folders count of themselves, read before the mount hides
    // one of them.
    const uint64_t mntOwn = static_cast<const DirectoryItem*>(model.find("col/mnt"))->ownSizeInBytes();
    const uint64_t colOwn = static_cast<const DirectoryItem*>(model.find("col"))->ownSizeInBytes();
    if (mount("qv-test", (temp / "col/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    writeFile(temp / "col/mnt/inside", 10);

    auto run = runDeletion(collect({Ref<Item>(model.find("col"))}));

    EXPECT_TRUE(exists(temp / "col/mnt/inside"));
    EXPECT_FALSE(exists(temp / "col/a"));
    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.deletedBytes, 10u);
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    ASSERT_NE(outcome.outputItems[0], nullptr);
    const Item* mnt = fixture::find(static_cast<DirectoryItem*>(outcome.outputItems[0].get()), "mnt");
    ASSERT_NE(mnt, nullptr);
    EXPECT_EQ(mnt->sizeInBytes(), 4096u + mntOwn) << run->request->debugLog();
    EXPECT_EQ(outcome.outputItems[0]->sizeInBytes(), 4096u + mntOwn + colOwn);
    ASSERT_EQ(outcome.survivorReasons.size(), 1u);
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::MountPoint);
    EXPECT_EQ(outcome.survivorReasons[0].path, temp / "col/mnt");
    umount2((temp / "col/mnt").c_str(), MNT_DETACH);
    EXPECT_TRUE(exists(temp / "col/mnt/under"));
}

// Mount points found by the scan, and errors no administrator can overcome:
// each stays with a reason, the helper is never asked for it (without one
// that would end the deletion with result 4), and the rest goes.
TEST(FileDeletionRequest, MountPointsAndFinalErrorsStayWithoutTheHelper)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    struct Case {
        const char* name;
        std::vector<const char*> collected; // relative to the scanned folder
        std::vector<const char*> gone;
        std::vector<const char*> kept;
        bool readOnly; // the scanned folder is a read-only mount
    };
    const Case cases[] = {
        {"a mount inside a collected folder", {"col"}, {"col/a", "col/b"}, {"col/mnt/inside"}, false},
        {"a collected mount point", {"col/mnt", "col/a"}, {"col/a"}, {"col/mnt/inside", "col/b"}, false},
        {"a read-only volume", {"col/a", "col/b"}, {}, {"col/a", "col/b"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        std::string base = temp.path();
        if (c.readOnly) {
            base = temp / "ro";
            makeDirectory(base);
            if (mount("qv-test", base.c_str(), "tmpfs", 0, "size=1m") != 0)
                GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        makeDirectory(base + "/col");
        writeFile(base + "/col/a", 10);
        writeFile(base + "/col/b", 20);
        makeDirectory(base + "/col/mnt");
        if (mount("qv-test", (base + "/col/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        writeFile(base + "/col/mnt/inside", 10);
        if (c.readOnly) {
            ASSERT_EQ(mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        Model model = scanModel(base, true);
        std::vector<Ref<Item>> collected;
        for (const char* name : c.collected) {
            ASSERT_NE(model.find(name), nullptr) << name;
            collected.emplace_back(model.find(name));
        }

        // No helper at all: asking for one would end the deletion with 4.
        auto run = runDeletion(collect(collected));
        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultNone);
        for (const char* name : c.gone)
            EXPECT_FALSE(exists(base + "/" + name)) << name;
        for (const char* name : c.kept)
            EXPECT_TRUE(exists(base + "/" + name)) << name;
        EXPECT_FALSE(outcome.failures.empty());
        std::string failures;
        for (const std::string& failure : outcome.failures)
            failures += failure + "\n";
        if (!c.readOnly) {
            EXPECT_NE(failures.find(base + "/col/mnt"), std::string::npos) << failures;
            ASSERT_EQ(outcome.survivorReasons.size(), 1u);
            EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::MountPoint);
            EXPECT_EQ(outcome.survivorReasons[0].path, base + "/col/mnt");
        } else {
            ASSERT_EQ(outcome.survivorReasons.size(), 2u);
            for (const DeletionSurvivorReason& reason : outcome.survivorReasons)
                EXPECT_EQ(reason.kind, DeletionFailureKind::Other) << reason.path;
        }

        umount2((base + "/col/mnt").c_str(), MNT_DETACH);
        if (c.readOnly)
            umount2(base.c_str(), MNT_DETACH);
    }
}

// Freed bytes: a file counts once, when its last link goes, and a file that
// was already gone frees nothing.
TEST(FileDeletionRequest, FreedBytesCountEachFileWhenItsLastLinkGoes)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;       // before the scan; "col" exists
        std::function<void(const TempDir&)> afterScan;  // between the scan and the deletion
        uint64_t freed;
    };
    const auto linked = [](const TempDir& temp, const std::string& second) {
        ASSERT_EQ(link((temp / "col/a").c_str(), (temp / second).c_str()), 0);
    };
    const Case cases[] = {
        {"three links, all collected",
         [&](const TempDir& temp) {
             linked(temp, "col/b");
             makeDirectory(temp / "col/sub");
             linked(temp, "col/sub/c");
         },
         {}, 3000},
        {"a link outside the collection", [&](const TempDir& temp) { linked(temp, "outside"); }, {}, 0},
        {"already gone", {}, [](const TempDir& temp) { ASSERT_EQ(unlink((temp / "col/a").c_str()), 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "col");
        writeFile(temp / "col/a", 3000);
        if (c.make)
            c.make(temp);
        Model model = scanModel(temp.path());
        if (c.afterScan)
            c.afterScan(temp);
        // The folders go too, with their own blocks.
        uint64_t folders = folderBytes({temp / "col"});
        if (exists(temp / "col/sub"))
            folders += folderBytes({temp / "col/sub"});

        auto run = runDeletion(collect({Ref<Item>(model.find("col"))}));

        EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
        EXPECT_FALSE(exists(temp / "col"));
        EXPECT_EQ(run->recorder.outcome.deletedBytes, c.freed + folders);
    }
}

// Flags cleared to delete an item come back when the item, or the folder
// they were cleared on, stays.
TEST(FileDeletionRequest, ClearedFlagsComeBackOnWhatStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "clearing locking flags and mounting need root";
    struct Case {
        const char* name;
        const char* locked;   // gets `flag`
        uint32_t flag;
        const char* collected;
        const char* gone;     // or null
    };
    const Case cases[] = {
        // The file's folder is not collected: it is never unlocked, so the
        // file cannot go and keeps its own flag.
        {"an immutable file that stays", "dir/f", fs::kFileFlagImmutable, "dir/f", nullptr},
        // The folder was unlocked for its file; a mount point keeps it.
        {"an append-only folder whose file went", "col/sub", fs::kFileFlagAppendOnly, "col", "col/sub/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "dir");
        writeFile(temp / "dir/f", 10);
        makeDirectory(temp / "col");
        makeDirectory(temp / "col/sub");
        writeFile(temp / "col/sub/f", 10);
        makeDirectory(temp / "col/sub/mnt");
        if (mount("qv-test", (temp / "col/sub/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        struct Cleanup {
            std::string mnt, dirLock, locked;
            ~Cleanup()
            {
                umount2(mnt.c_str(), MNT_DETACH);
                fs::setFileFlags(dirLock.c_str(), 0);
                fs::setFileFlags(locked.c_str(), 0);
            }
        } cleanup{temp / "col/sub/mnt", temp / "dir", temp / c.locked};
        if (fs::setFileFlags((temp / c.locked).c_str(), c.flag) != 0)
            GTEST_SKIP() << "this file system keeps no locking flags";
        // The file's folder refuses its removal even to root until unlocked.
        if (std::string(c.locked) == "dir/f") {
            ASSERT_EQ(fs::setFileFlags((temp / "dir").c_str(), fs::kFileFlagAppendOnly), 0);
        }
        Model model = scanModel(temp.path(), true);

        // The administrator is refused: what stays, stays as it was.
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find(c.collected))});
        parameters.adminHelperGateway = std::make_shared<RefusingGateway>();
        auto run = runDeletion(std::move(parameters));

        EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
        if (c.gone) {
            EXPECT_FALSE(exists(temp / c.gone));
        }
        ASSERT_TRUE(exists(temp / c.locked));
        uint32_t flags = 0;
        ASSERT_EQ(fs::getFileFlags((temp / c.locked).c_str(), &flags), 0);
        EXPECT_EQ(flags & c.flag, c.flag);
    }
}

TEST(FileDeletionRequest, FirstResultWinsAndAStopReachesWorkInTheHelper)
{
    struct Proxy final : FileDeletionProxyRequest {
        Proxy(uint64_t id, uint64_t kind) : id_(id), kind_(kind) {}
        uint64_t requestID() const override { return id_; }
        uint64_t tag() const override { return kind_; }
        void stop() override { stopped = true; }
        void atomicallyUpdateAbsoluteProgressCount(uint64_t, double) override {}
        bool stopped = false;
        uint64_t id_, kind_;
    };
    auto request = FileDeletionRequest::create(collect({}));
    auto model = std::make_shared<Proxy>(7, FileDeletionProxyRequest::ModelDeletion);
    auto scan = std::make_shared<Proxy>(9, FileDeletionProxyRequest::ScanDeletion);
    request->atomicRegisterRestrictedRequest(model);
    request->atomicRegisterRestrictedRequest(scan);
    EXPECT_EQ(request->restrictedModelRequestsIDs(), std::vector<uint64_t>{7});
    EXPECT_EQ(request->restrictedScanRequestsIDs(), std::vector<uint64_t>{9});

    // A failed helper request stops only the model side.
    request->atomicSetResultAndStop(kFileRequestResultVolumeGone, true);
    EXPECT_TRUE(model->stopped);
    EXPECT_FALSE(scan->stopped);
    request->atomicSetResultAndStop(kFileRequestResultHelperUnavailable, false);
    EXPECT_TRUE(scan->stopped);
    EXPECT_EQ(request->result(), kFileRequestResultVolumeGone);

    request->atomicUnregisterRestrictedRequest(model);
    request->atomicUnregisterRestrictedRequest(scan);
    EXPECT_TRUE(request->restrictedModelRequestsIDs().empty());
    EXPECT_TRUE(request->restrictedScanRequestsIDs().empty());
}

// ----- Restricted folders: what the helper's answers and absences do ---------------------------

// A helper whose deletion requests answer as each test scripts them; it
// "stops running" when told to.
class ScriptedHelper final : public test::NullAdminHelper {
public:
    std::function<void(const std::string& path, DeletionReply reply)> onModelDeletion;
    std::function<void(const std::string& path, DeletionReply reply)> onScanDeletion;
    // Single entries; without it, never answered.
    std::function<void(const std::string& path, DeleteReply reply)> onDeleteItem;
    std::atomic<int> modelDeletions{0};
    std::atomic<int> scanDeletions{0};
    std::atomic<bool> running{true};
    // "start <id>" and "stop <id>" as they came, model and scan requests alike.
    std::mutex eventsMutex;
    std::vector<std::pair<std::string, uint64_t>> events;
    // The names each kind of request was sent last.
    AdminData modelNames;
    AdminData scanNames;

    void startModelDeletionRequest(uint64_t id, const std::string& path, const AdminData& names, bool, bool, double,
                                   uint64_t, DeletionReply reply) override
    {
        ++modelDeletions;
        {
            std::lock_guard lock(eventsMutex);
            modelNames = names;
        }
        note("start", id);
        if (onModelDeletion)
            onModelDeletion(path, std::move(reply));
    }
    void startScanDeletionRequest(uint64_t id, const std::string& path, const FirmLinkNodeRef&, const AdminData& names,
                                  bool, bool, double, uint64_t, DeletionReply reply) override
    {
        ++scanDeletions;
        {
            std::lock_guard lock(eventsMutex);
            scanNames = names;
        }
        note("start", id);
        if (onScanDeletion)
            onScanDeletion(path, std::move(reply));
    }
    void stopModelDeletionRequest(uint64_t id) override { note("stop", id); }
    void stopScanDeletionRequest(uint64_t id) override { note("stop", id); }
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>&, bool, bool,
                          const ScannedIdentity&, const ScannedIdentity&, DeleteReply reply) override
    {
        if (onDeleteItem)
            onDeleteItem(path, std::move(reply));
    }

private:
    void note(const char* what, uint64_t id)
    {
        std::lock_guard lock(eventsMutex);
        events.emplace_back(what, id);
    }
};

class ScriptedGateway final : public FileDeletionAdminHelperGateway {
public:
    explicit ScriptedGateway(std::shared_ptr<ScriptedHelper> helper) : helper_(std::move(helper)) {}
    std::atomic<int> acquisitions{0};
    std::function<void()> onAcquire; // runs on the task thread that asked
    // The items each question named, in the order asked.
    std::vector<std::vector<AdminDeletionItem>> questions;
    std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled) override
    {
        ++acquisitions;
        questions.push_back(deletionItems()); // one acquisition at a time: the request asks once per question
        if (onAcquire)
            onAcquire();
        if (outWasCanceled)
            *outWasCanceled = false;
        return helper_;
    }
    bool isRunning() override { return helper_->running; }
    std::shared_ptr<AdminHelperProtocol> helper() override { return helper_; }

private:
    std::shared_ptr<ScriptedHelper> helper_;
};

// The part that runs as an unprivileged user, for whom folders closed to
// others are restricted: selected by the test below.
TEST(FileDeletionRequest, RestrictedFoldersWithoutAnAnsweringHelperStay)
{
    QV_CONTINUE_UNPRIVILEGED();

    struct Case {
        const char* name;
        // null: a deletion without a helper at all
        std::function<std::shared_ptr<FileDeletionAdminHelperGateway>(std::shared_ptr<ScriptedHelper>)> gateway;
        // what the helper does when asked
        std::function<void(ScriptedHelper&, AdminHelperProtocol::DeletionReply)> answer;
        uint64_t result;
        int prompts;
        bool failuresReported;
        DeletionFailureKind kind; // of both folders
    };
    const auto refusing = [](std::shared_ptr<ScriptedHelper>) { return std::make_shared<RefusingGateway>(); };
    const auto scripted = [](std::shared_ptr<ScriptedHelper> helper) {
        return std::make_shared<ScriptedGateway>(std::move(helper));
    };
    const Case cases[] = {
        // The user refused: not an error, and one prompt for both folders;
        // both stay for want of permission.
        {"refused", refusing, {}, kFileRequestResultNone, 1, true, DeletionFailureKind::PermissionDenied},
        // Nobody could be asked: each folder stays for want of the helper, whose
        // words say so, never the user's own "permission denied".
        {"no helper", {}, {}, kFileRequestResultHelperUnavailable, 0, true, DeletionFailureKind::HelperUnavailable},
        // The helper was reached and refused this application: its refusal
        // is the reason, never "could not be reached".
        {"the helper refused this application",
         [](std::shared_ptr<ScriptedHelper>) { return std::make_shared<ApplicationRefusedGateway>(); }, {},
         kFileRequestResultHelperUnavailable, 1, true, DeletionFailureKind::RefusedByHelper},
        // The helper goes while a folder waits for it: result 4 at the next
        // 1-second slice, never a hang; what became of a folder it had is
        // not known (it may have removed some or all of it).
        {"helper gone", scripted, [](ScriptedHelper& helper, auto) { helper.running = false; },
         kFileRequestResultHelperUnavailable, 1, true, DeletionFailureKind::HelperAnswerLost},
        // The helper's own failure code reaches the deletion.
        {"helper failed", scripted, [](ScriptedHelper&, auto reply) { reply(std::nullopt, 0, 0, 2, {}); },
         kFileRequestResultVolumeGone, 1, false, DeletionFailureKind::Other},
        // The helper refused the path: the folders stay as the scan knew
        // them, reported, and the deletion goes on without an error.
        {"helper refused the path", scripted,
         [](ScriptedHelper&, auto reply) { reply(std::nullopt, 0, 0, kAdminResultRefused, {}); },
         kFileRequestResultNone, 1, true, DeletionFailureKind::RefusedByHelper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        for (const char* folder : {"one", "two"}) {
            makeDirectory(temp / folder);
            writeFile(temp / folder + "/inside", 10);
        }
        Model model = scanModel(temp.path());
        for (const char* folder : {"one", "two"})
            ASSERT_EQ(chmod((temp / folder).c_str(), 0), 0);

        auto helper = std::make_shared<ScriptedHelper>();
        if (c.answer) {
            helper->onModelDeletion = [&](const std::string&, AdminHelperProtocol::DeletionReply reply) {
                c.answer(*helper, std::move(reply));
            };
            helper->onScanDeletion = helper->onModelDeletion;
        }
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("one")), Ref<Item>(model.find("two"))});
        std::shared_ptr<FileDeletionAdminHelperGateway> gateway;
        if (c.gateway)
            parameters.adminHelperGateway = gateway = c.gateway(helper);
        const auto started = std::chrono::steady_clock::now();
        auto run = runDeletion(std::move(parameters));
        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, c.result);
        if (auto* refused = dynamic_cast<RefusingGateway*>(gateway.get())) {
            EXPECT_EQ(refused->acquisitions, c.prompts);
        }
        if (auto* refused = dynamic_cast<ApplicationRefusedGateway*>(gateway.get())) {
            EXPECT_EQ(refused->acquisitions, c.prompts);
        }
        if (auto* asked = dynamic_cast<ScriptedGateway*>(gateway.get())) {
            EXPECT_EQ(asked->acquisitions, c.prompts);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

        for (const char* folder : {"one", "two"}) {
            ASSERT_EQ(chmod((temp / folder).c_str(), 0755), 0);
            EXPECT_TRUE(exists(temp / folder + "/inside")) << folder;
        }
        if (c.result == kFileRequestResultNone) {
            // Both folders come back as they were.
            ASSERT_EQ(outcome.outputItems.size(), 2u);
            EXPECT_EQ(outcome.outputItems[0].get(), model.find("one"));
            EXPECT_EQ(outcome.outputItems[1].get(), model.find("two"));
            EXPECT_EQ(outcome.outputItems[0]->sizeInBytes(),
                      10u + static_cast<DirectoryItem*>(model.find("one"))->ownSizeInBytes());
            EXPECT_EQ(outcome.deletedBytes, 0u);
        }
        EXPECT_EQ(!outcome.failures.empty(), c.failuresReported);
        // Each folder that stayed tells why; without a path below it, its own.
        ASSERT_EQ(outcome.survivorReasons.size(), outcome.outputItems.size());
        for (const DeletionSurvivorReason& reason : outcome.survivorReasons) {
            EXPECT_EQ(reason.kind, c.kind) << reason.path;
            EXPECT_TRUE(reason.path == temp / "one" || reason.path == temp / "two") << reason.path;
            // Without the helper, the window's advice about it stays, also
            // when it refused this application (it says why).
            if (c.result == kFileRequestResultHelperUnavailable && c.kind != DeletionFailureKind::HelperAnswerLost) {
                EXPECT_TRUE(reason.helperCouldRemove) << reason.path;
            }
        }
    }
}

// The items that need the administrator lie in more folders than one
// question names: the first question names those of the first folders, and
// once its items were dealt with a second names the rest, so every one is
// put to the administrator. A no to the first ends the asking: the rest stay,
// reported as not asked for. Closed folders (a helper request each) and files
// in folders closed to writing (a single deletion each) alike.
TEST(FileDeletionRequest, ItemsInMoreFoldersThanOneQuestionNamesAreAskedInAnotherUnlessTheFirstIsRefused)
{
    QV_CONTINUE_UNPRIVILEGED();

    constexpr size_t kFolders = AdminDeletionQuestion::kMaxLines + 2;
    for (const bool refused : {false, true})
        for (const bool closedFolders : {true, false}) {
            SCOPED_TRACE(std::string(closedFolders ? "closed folders" : "files in folders closed to writing")
                         + (refused ? ", the first question refused" : ""));
            TempDir temp;
            std::vector<std::string> collected;
            for (size_t i = 0; i < kFolders; ++i) {
                const std::string holder = "p" + std::to_string(i);
                makeDirectory(temp / holder);
                if (closedFolders) {
                    makeDirectory(temp / holder + "/c");
                    writeFile(temp / holder + "/c/inside", 10);
                    collected.push_back(holder + "/c");
                } else {
                    writeFile(temp / holder + "/f", 10);
                    collected.push_back(holder + "/f");
                }
            }
            Model model = scanModel(temp.path());
            std::vector<Ref<Item>> items;
            for (const std::string& item : collected)
                items.push_back(Ref<Item>(model.find(item)));
            const auto closed = [&](size_t i) {
                return closedFolders ? temp / collected[i] : temp / ("p" + std::to_string(i));
            };
            for (size_t i = 0; i < kFolders; ++i)
                ASSERT_EQ(chmod(closed(i).c_str(), closedFolders ? 0 : 0555), 0);

            auto helper = std::make_shared<ScriptedHelper>();
            std::mutex askedMutex;
            std::set<std::string> asked;
            const auto note = [&](const std::string& path) {
                std::lock_guard lock(askedMutex);
                asked.insert(path);
            };
            helper->onModelDeletion = [&](const std::string& path, AdminHelperProtocol::DeletionReply reply) {
                note(path);
                reply(std::nullopt, 0, 0, kAdminResultRefused, {});
            };
            helper->onScanDeletion = helper->onModelDeletion;
            helper->onDeleteItem = [&](const std::string& path, AdminHelperProtocol::DeleteReply reply) {
                note(path);
                reply(EACCES, false);
            };
            FileDeletionRequest::Parameters parameters = collect(items);
            std::vector<std::vector<AdminDeletionItem>> questions;
            std::shared_ptr<FileDeletionAdminHelperGateway> gateway;
            if (refused)
                parameters.adminHelperGateway = gateway = std::make_shared<RefusingGateway>();
            else
                parameters.adminHelperGateway = gateway = std::make_shared<ScriptedGateway>(helper);
            auto run = runDeletion(std::move(parameters));
            for (size_t i = 0; i < kFolders; ++i)
                ASSERT_EQ(chmod(closed(i).c_str(), 0755), 0);
            if (auto* refusing = dynamic_cast<RefusingGateway*>(gateway.get())) {
                questions = refusing->questions;
            }
            if (auto* scripted = dynamic_cast<ScriptedGateway*>(gateway.get())) {
                questions = scripted->questions;
            }

            // The first question names the items of the first folders, in the
            // order collected; the second, if any, the rest.
            ASSERT_EQ(questions.size(), refused ? 1u : 2u);
            for (size_t q = 0; q < questions.size(); ++q) {
                std::vector<AdminDeletionItem> expected;
                for (size_t i = q == 0 ? 0 : AdminDeletionQuestion::kMaxLines;
                     i < (q == 0 ? AdminDeletionQuestion::kMaxLines : kFolders); ++i)
                    expected.push_back({temp / collected[i], items[i]->sizeInBytes()});
                EXPECT_EQ(questions[q], expected) << "question " << q;
            }

            const DeletionOutcome& outcome = run->recorder.outcome;
            EXPECT_EQ(outcome.result, kFileRequestResultNone);
            std::map<std::string, DeletionFailureKind> reasons;
            for (const DeletionSurvivorReason& reason : outcome.survivorReasons)
                reasons[reason.path] = reason.kind;
            ASSERT_EQ(reasons.size(), kFolders);
            for (size_t i = 0; i < kFolders; ++i) {
                const bool inFirst = i < AdminDeletionQuestion::kMaxLines;
                EXPECT_TRUE(exists(temp / collected[i])) << collected[i];
                EXPECT_EQ(asked.count(temp / collected[i]), refused ? 0u : 1u) << collected[i];
                const DeletionFailureKind expected = !refused ? DeletionFailureKind::RefusedByHelper
                                                     : inFirst ? DeletionFailureKind::PermissionDenied
                                                               : DeletionFailureKind::NotAskedFor;
                EXPECT_EQ(reasons[temp / collected[i]], expected) << collected[i];
            }
            if (refused) {
                EXPECT_NE(run->request->debugLog().find(
                              "not asked for: the administrator declined an earlier question of this deletion"),
                          std::string::npos);
            }
        }
}

// A helper that removes what it is asked to, as root would: it opens the
// closed folder that holds the entry for the removal alone, and answers
// ENOENT for an entry that is not there.
void removeAsRoot(const std::string& path, const std::string& closedFolder, mode_t closedMode, std::mutex& mutex,
                  AdminHelperProtocol::DeleteReply reply)
{
    int error = 0;
    {
        std::lock_guard lock(mutex);
        chmod(closedFolder.c_str(), 0755);
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            error = errno;
        else if ((S_ISDIR(status.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) != 0)
            error = errno;
        chmod(closedFolder.c_str(), closedMode);
    }
    reply(error, false);
}

// The helper removes each entry as root from its own folder (closed with 0555)
// and records the path it was asked for in `removed` (a vector or a set).
template <class Paths>
void removeEachAsRootRecording(ScriptedHelper& helper, std::mutex& removing, Paths& removed)
{
    helper.onDeleteItem = [&helper, &removing, &removed](const std::string& path,
                                                        AdminHelperProtocol::DeleteReply reply) {
        {
            std::lock_guard lock(helper.eventsMutex);
            removed.insert(removed.end(), path);
        }
        removeAsRoot(path, DeletionParentPath(path), 0555, removing, std::move(reply));
    };
}

// 25 files collected in 25 folders, five of them closed to the user's
// writing (root's): the user's own process deletes the other twenty, and
// one question names only the five it could not, which the helper removes.
// Where the five lie among the twenty five makes no difference.
TEST(FileDeletionRequest, TheQuestionNamesOnlyTheItemsTheUsersOwnProcessCouldNotDelete)
{
    QV_CONTINUE_UNPRIVILEGED();

    constexpr size_t kFolders = 25;
    for (const size_t firstRoots : {size_t(20), size_t(0)}) {
        SCOPED_TRACE(firstRoots == 0 ? "the first five root's" : "the last five root's");
        const auto isRoots = [&](size_t i) { return i >= firstRoots && i < firstRoots + 5; };
        TempDir temp;
        for (size_t i = 0; i < kFolders; ++i) {
            makeDirectory(temp / ("p" + std::to_string(i)));
            writeFile(temp / ("p" + std::to_string(i)) + "/f", 100 + i);
        }
        Model model = scanModel(temp.path());
        std::vector<Ref<Item>> items;
        for (size_t i = 0; i < kFolders; ++i)
            items.push_back(Ref<Item>(model.find("p" + std::to_string(i) + "/f")));
        for (size_t i = 0; i < kFolders; ++i) {
            if (isRoots(i)) {
                ASSERT_EQ(chmod((temp / ("p" + std::to_string(i))).c_str(), 0555), 0);
            }
        }

        auto helper = std::make_shared<ScriptedHelper>();
        std::mutex removing;
        std::vector<std::string> removed;
        removeEachAsRootRecording(*helper, removing, removed);
        auto gateway = std::make_shared<ScriptedGateway>(helper);
        FileDeletionRequest::Parameters parameters = collect(items);
        parameters.adminHelperGateway = gateway;
        auto run = runDeletion(std::move(parameters));
        for (size_t i = 0; i < kFolders; ++i)
            ASSERT_EQ(chmod((temp / ("p" + std::to_string(i))).c_str(), 0755), 0);

        std::vector<AdminDeletionItem> roots;
        uint64_t total = 0;
        for (size_t i = 0; i < kFolders; ++i) {
            total += 100 + i;
            if (isRoots(i))
                roots.push_back({temp / ("p" + std::to_string(i)) + "/f", 100 + i});
        }
        ASSERT_EQ(gateway->questions.size(), 1u);
        EXPECT_EQ(gateway->questions[0], roots);
        std::sort(removed.begin(), removed.end());
        std::vector<std::string> rootPaths;
        for (const AdminDeletionItem& item : roots)
            rootPaths.push_back(item.path);
        std::sort(rootPaths.begin(), rootPaths.end());
        EXPECT_EQ(removed, rootPaths) << "the helper removes only what the user could not";

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultNone);
        EXPECT_TRUE(outcome.survivorReasons.empty()) << run->request->debugLog();
        EXPECT_TRUE(outcome.failures.empty()) << run->request->debugLog();
        for (const Ref<Item>& item : outcome.outputItems)
            EXPECT_EQ(item, nullptr);
        for (size_t i = 0; i < kFolders; ++i)
            EXPECT_FALSE(exists(temp / ("p" + std::to_string(i)) + "/f")) << i;
        EXPECT_EQ(outcome.deletedBytes, total);
    }
}

// A single file and a single folder collected inside a folder the user may
// not enter (the administrator's scan read it): the helper removes them,
// holding what the scan read of them, and the deletion counts what the scan
// counted, though this process cannot measure them there.
TEST(FileDeletionRequest, ItemsTheHelperRemovesInAClosedFolderFreeWhatTheScanCounted)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "closed");
    writeFile(temp / "closed/file", 5000);
    makeDirectory(temp / "closed/folder");
    for (const char* name : {"a", "b", "c"})
        writeFile(temp / "closed/folder/" + name, 1000);
    writeFile(temp / "closed/stays", 77);
    Model model = scanModel(temp.path());
    auto* folder = static_cast<DirectoryItem*>(model.find("closed/folder"));
    const uint64_t folderSize = 3000 + folder->ownSizeInBytes();
    ASSERT_EQ(folder->sizeInBytes(), folderSize);
    ASSERT_EQ(chmod((temp / "closed").c_str(), 0), 0);

    auto helper = std::make_shared<ScriptedHelper>();
    std::mutex removing;
    helper->onDeleteItem = [&](const std::string& path, AdminHelperProtocol::DeleteReply reply) {
        removeAsRoot(path, temp / "closed", 0, removing, std::move(reply));
    };
    auto gateway = std::make_shared<ScriptedGateway>(helper);
    FileDeletionRequest::Parameters parameters
        = collect({Ref<Item>(model.find("closed/file")), Ref<Item>(model.find("closed/folder"))});
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));
    ASSERT_EQ(chmod((temp / "closed").c_str(), 0755), 0);

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_FALSE(exists(temp / "closed/file"));
    EXPECT_FALSE(exists(temp / "closed/folder"));
    EXPECT_TRUE(exists(temp / "closed/stays")) << "never collected";
    EXPECT_TRUE(outcome.survivorReasons.empty()) << run->request->debugLog();
    EXPECT_EQ(outcome.deletedBytes, 5000u + folderSize);
    EXPECT_EQ(gateway->acquisitions, 1);
}

// Inside a folder the user may not enter, an entry that is no longer at its
// path when the helper comes (root removed it after the scan, or moved it
// within the folder) was not removed by this deletion: it counts nothing,
// and is done. A collected folder whose file went so counts only itself.
TEST(FileDeletionRequest, WhatTheHelperDidNotFindFreesNothing)
{
    QV_CONTINUE_UNPRIVILEGED();

    struct Case {
        const char* name;
        const char* collected;
        const char* change; // a shell command run in the closed folder while the question is open
        bool folderCounts;  // the collected folder's own size is freed
        std::vector<const char*> stays;
    };
    const Case cases[] = {
        {"removed after the scan", "f", "rm f", false, {}},
        {"renamed within the folder", "f", "mv f f.moved", false, {"f.moved"}},
        {"moved into a subfolder", "f", "mv f sub/f", false, {"sub/f"}},
        {"a collected folder whose file went", "folder", "rm folder/a", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "closed");
        writeFile(temp / "closed/f", 5000);
        makeDirectory(temp / "closed/sub");
        makeDirectory(temp / "closed/folder");
        writeFile(temp / "closed/folder/a", 3000);
        Model model = scanModel(temp.path());
        const std::string collected = std::string("closed/") + c.collected;
        const uint64_t folderSize = static_cast<DirectoryItem*>(model.find("closed/folder"))->ownSizeInBytes();
        ASSERT_EQ(chmod((temp / "closed").c_str(), 0), 0);

        auto helper = std::make_shared<ScriptedHelper>();
        std::mutex removing;
        helper->onDeleteItem = [&](const std::string& path, AdminHelperProtocol::DeleteReply reply) {
            removeAsRoot(path, temp / "closed", 0, removing, std::move(reply));
        };
        auto gateway = std::make_shared<ScriptedGateway>(helper);
        gateway->onAcquire = [&] {
            std::lock_guard lock(removing);
            chmod((temp / "closed").c_str(), 0755);
            const std::string change = "cd '" + (temp / "closed") + "' && " + c.change;
            EXPECT_EQ(std::system(change.c_str()), 0) << change;
            chmod((temp / "closed").c_str(), 0);
        };
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find(collected))});
        parameters.adminHelperGateway = gateway;
        auto run = runDeletion(std::move(parameters));
        ASSERT_EQ(chmod((temp / "closed").c_str(), 0755), 0);

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultNone);
        EXPECT_EQ(gateway->acquisitions, 1);
        EXPECT_FALSE(exists(temp / collected));
        for (const char* stays : c.stays)
            EXPECT_TRUE(exists(temp / "closed/" + stays)) << stays;
        EXPECT_TRUE(outcome.survivorReasons.empty()) << run->request->debugLog();
        EXPECT_EQ(outcome.deletedBytes, c.folderCounts ? folderSize : 0u) << run->request->debugLog();
        EXPECT_NE(run->request->debugLog().find("gone before its removal, nothing freed: " + (temp / collected)
                                                + (c.folderCounts ? "/a" : "")),
                  std::string::npos)
            << run->request->debugLog();
    }
}

// A folder the user may read but not write (root's), inside a collected
// folder of the user's: after the administrator says no, it comes back with
// the files the user reads in it and their sizes, not as an empty folder
// marked as one the user cannot read.
TEST(FileDeletionRequest, AfterANoAKeptFolderTheUserReadsKeepsItsFilesAndSizes)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/own", 10);
    makeDirectory(temp / "col/roots");
    for (int i = 0; i < 5; ++i)
        writeFile(temp / "col/roots/f" + std::to_string(i), 1000);
    Model model = scanModel(temp.path());
    const uint64_t rootsSize = model.find("col/roots")->sizeInBytes();
    ASSERT_EQ(rootsSize, 5000u + folderBytes({temp / "col/roots"}));
    ASSERT_EQ(chmod((temp / "col/roots").c_str(), 0555), 0);
    struct Reopen {
        std::string path;
        ~Reopen() { chmod(path.c_str(), 0755); }
    } reopen{temp / "col/roots"};

    auto gateway = std::make_shared<RefusingGateway>();
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_EQ(gateway->acquisitions, 1);
    EXPECT_FALSE(exists(temp / "col/own"));
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    ASSERT_NE(outcome.outputItems[0], nullptr);
    ASSERT_TRUE(outcome.outputItems[0]->isDirectory());
    auto* col = static_cast<DirectoryItem*>(outcome.outputItems[0].get());
    ASSERT_EQ(col->childCount(), 1u) << col->debugTree(0);
    ASSERT_TRUE(col->childItems()[0]->isDirectory());
    auto* roots = static_cast<DirectoryItem*>(col->childItems()[0].get());
    EXPECT_EQ(roots->name(), "roots");
    EXPECT_FALSE(roots->isRestricted());
    ASSERT_EQ(roots->childCount(), 5u) << col->debugTree(0);
    for (const Ref<Item>& file : roots->childItems())
        EXPECT_EQ(file->sizeInBytes(), 1000u) << file->name();
    EXPECT_EQ(roots->sizeInBytes(), rootsSize);
    EXPECT_EQ(col->sizeInBytes(), rootsSize + col->ownSizeInBytes());
    for (const Ref<DirectoryItem>& restricted : outcome.outputRestrictedDirectories)
        EXPECT_NE(restricted->name(), "roots") << "the user reads it";
}

// A gateway that goes through the real acquisition on the main thread, where
// the question would be put; `beforeAsking` runs on the task thread that asks.
class MainThreadGateway final : public FileDeletionAdminHelperGateway {
public:
    explicit MainThreadGateway(std::shared_ptr<ScriptedHelper> helper) : helper_(std::move(helper)) {}
    std::function<void(int acquisition)> beforeAsking;
    int acquisitions = 0;
    int questions = 0; // main thread
    std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled) override
    {
        if (beforeAsking)
            beforeAsking(++acquisitions);
        return FileDeletionAdminHelperGateway::acquireAdminInTaskThread(outWasCanceled);
    }
    bool isRunning() override { return helper_->running; }
    std::shared_ptr<AdminHelperProtocol> helper() override { return helper_; }

protected:
    bool acquireAdminInMainThread(bool* outWasCanceled) override
    {
        ++questions;
        *outWasCanceled = false;
        return true;
    }

private:
    std::shared_ptr<ScriptedHelper> helper_;
};

// Items in more folders than one question names, and a Stop that reaches the
// main thread just before the second question would: once the Stop has
// returned, no question goes out, and nothing of the second is removed.
TEST(FileDeletionRequest, NoQuestionIsAskedOnceTheStopHasReturned)
{
    QV_CONTINUE_UNPRIVILEGED();

    constexpr size_t kFolders = AdminDeletionQuestion::kMaxLines + 2;
    TempDir temp;
    std::vector<std::string> collected;
    for (size_t i = 0; i < kFolders; ++i) {
        makeDirectory(temp / ("p" + std::to_string(i)));
        writeFile(temp / ("p" + std::to_string(i)) + "/f", 10);
        collected.push_back(temp / ("p" + std::to_string(i)) + "/f");
    }
    Model model = scanModel(temp.path());
    std::vector<Ref<Item>> items;
    for (size_t i = 0; i < kFolders; ++i)
        items.push_back(Ref<Item>(model.find("p" + std::to_string(i) + "/f")));
    for (size_t i = 0; i < kFolders; ++i)
        ASSERT_EQ(chmod((temp / ("p" + std::to_string(i))).c_str(), 0555), 0);

    auto helper = std::make_shared<ScriptedHelper>();
    std::mutex removing;
    std::set<std::string> removed;
    removeEachAsRootRecording(*helper, removing, removed);
    auto gateway = std::make_shared<MainThreadGateway>(helper);
    auto weak = std::make_shared<std::weak_ptr<FileDeletionRequest>>();
    gateway->beforeAsking = [weak](int acquisition) {
        if (acquisition == 2)
            dispatch::Queue::main().async([weak] {
                if (auto request = weak->lock())
                    request->stopWithResult(kFileRequestResultStopped);
            });
    };
    FileDeletionRequest::Parameters parameters = collect(items);
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters),
                           [&](FileDeletionRequest& request) { *weak = request.weak_from_this(); });
    for (size_t i = 0; i < kFolders; ++i)
        ASSERT_EQ(chmod((temp / ("p" + std::to_string(i))).c_str(), 0755), 0);

    EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultStopped);
    EXPECT_EQ(gateway->acquisitions, 2);
    EXPECT_EQ(gateway->questions, 1) << "the second question went out after the Stop";
    for (size_t i = 0; i < kFolders; ++i) {
        const bool inFirst = i < AdminDeletionQuestion::kMaxLines;
        EXPECT_EQ(exists(collected[i]), !inFirst) << collected[i];
        EXPECT_EQ(removed.count(collected[i]), inFirst ? 1u : 0u) << collected[i];
    }
}

// While the helper removes root's items, the deletion's progress is short of
// its end and grows with each removal.
TEST(FileDeletionRequest, ProgressMovesThroughTheHelpersRemovals)
{
    QV_CONTINUE_UNPRIVILEGED();

    constexpr int kFolders = 5;
    TempDir temp;
    std::vector<Ref<Item>> items;
    for (int i = 0; i < kFolders; ++i) {
        makeDirectory(temp / ("p" + std::to_string(i)));
        writeFile(temp / ("p" + std::to_string(i)) + "/f", 10);
    }
    Model model = scanModel(temp.path());
    for (int i = 0; i < kFolders; ++i) {
        items.push_back(Ref<Item>(model.find("p" + std::to_string(i) + "/f")));
        ASSERT_EQ(chmod((temp / ("p" + std::to_string(i))).c_str(), 0555), 0);
    }

    // Each removal waits until the test has read the progress.
    auto helper = std::make_shared<ScriptedHelper>();
    std::mutex pendingMutex;
    std::vector<std::pair<std::string, AdminHelperProtocol::DeleteReply>> pending;
    helper->onDeleteItem = [&](const std::string& path, AdminHelperProtocol::DeleteReply reply) {
        std::lock_guard lock(pendingMutex);
        pending.emplace_back(path, std::move(reply));
    };
    auto gateway = std::make_shared<ScriptedGateway>(helper);
    FileDeletionRequest::Parameters parameters = collect(items);
    parameters.adminHelperGateway = gateway;
    parameters.volumePath = "/";
    parameters.supportsPhysicalSize = false;
    auto request = FileDeletionRequest::create(std::move(parameters));
    Recorder recorder;
    request->setDelegate(&recorder);
    request->start();

    std::mutex removing;
    double previous = -1;
    for (int k = 0; k < kFolders; ++k) {
        const auto hasPending = [&] {
            std::lock_guard lock(pendingMutex);
            return !pending.empty();
        };
        ASSERT_TRUE(test::waitForProgress(hasPending, [&] { return request->progress(); }, kDeletionStallBound));
        const double value = request->progress();
        EXPECT_LT(value, 1.0) << "removal " << k;
        if (k > 0) {
            EXPECT_GT(value, previous) << "removal " << k;
        }
        previous = value;
        std::pair<std::string, AdminHelperProtocol::DeleteReply> next;
        {
            std::lock_guard lock(pendingMutex);
            next = std::move(pending.front());
            pending.erase(pending.begin());
        }
        removeAsRoot(next.first, DeletionParentPath(next.first), 0555, removing, std::move(next.second));
    }
    EXPECT_TRUE(test::waitForProgress([&] { return recorder.calls > 0; }, [&] { return request->progress(); },
                                      kDeletionStallBound));
    dispatch::MainLoop::drain();
    for (int i = 0; i < kFolders; ++i)
        ASSERT_EQ(chmod((temp / ("p" + std::to_string(i))).c_str(), 0755), 0);
    EXPECT_EQ(recorder.outcome.result, kFileRequestResultNone);
    EXPECT_EQ(recorder.outcome.deletedBytes, 10u * kFolders);
    EXPECT_EQ(request->progress(), 1.0);
}

// A collected file whose own folder is locked: the helper never unlocks that
// folder, so nobody is asked; the file stays, locked, and its reason names
// the folder, which is what is locked.
TEST(FileDeletionRequest, AnItemItsOwnLockedFolderKeepsIsNotPutToTheAdministrator)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "setting locking flags needs root";
    TempDir temp;
    makeDirectory(temp / "locked");
    writeFile(temp / "locked/f", 10);
    writeFile(temp / "own", 10);
    Model model = scanModel(temp.path());
    struct Unlock {
        std::string path;
        ~Unlock() { fs::setFileFlags(path.c_str(), 0); }
    } unlock{temp / "locked"};
    if (fs::setFileFlags((temp / "locked").c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "this file system cannot lock a folder";

    auto helper = std::make_shared<ScriptedHelper>();
    auto gateway = std::make_shared<ScriptedGateway>(helper);
    FileDeletionRequest::Parameters parameters
        = collect({Ref<Item>(model.find("locked/f")), Ref<Item>(model.find("own"))});
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_EQ(gateway->acquisitions, 0) << "a question for what the helper would refuse";
    EXPECT_TRUE(exists(temp / "locked/f"));
    EXPECT_FALSE(exists(temp / "own"));
    ASSERT_EQ(outcome.survivorReasons.size(), 1u);
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::LockedBeyondRoot);
    EXPECT_EQ(outcome.survivorReasons[0].path, temp / "locked");
    EXPECT_FALSE(outcome.survivorReasons[0].helperCouldRemove);
    EXPECT_EQ(outcome.deletedBytes, 10u);
}

// While the administrator reads the question, the collected closed folder
// is replaced by a symbolic link: the helper refuses the path (it follows
// no link), and the folder stays, reported as what it is, no longer the
// folder the scan found, not as a refusal.
TEST(FileDeletionRequest, AFolderReplacedByALinkWhileTheQuestionIsOpenStaysChangedSinceTheScan)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/inside", 10);
    Model model = scanModel(temp.path());
    ASSERT_EQ(chmod((temp / "col").c_str(), 0), 0);

    auto helper = std::make_shared<ScriptedHelper>();
    helper->onModelDeletion = [](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        reply(std::nullopt, 0, 0, kAdminResultRefused, {});
    };
    helper->onScanDeletion = helper->onModelDeletion;
    auto gateway = std::make_shared<ScriptedGateway>(helper);
    gateway->onAcquire = [&] {
        ASSERT_EQ(rename((temp / "col").c_str(), (temp / "away").c_str()), 0);
        ASSERT_EQ(symlink((temp / "away").c_str(), (temp / "col").c_str()), 0);
    };
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));
    ASSERT_EQ(chmod((temp / "away").c_str(), 0755), 0);

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_TRUE(exists(temp / "away/inside"));
    ASSERT_EQ(outcome.survivorReasons.size(), 1u) << run->request->debugLog();
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan) << run->request->debugLog();
    EXPECT_EQ(outcome.survivorReasons[0].path, temp / "col");
    EXPECT_EQ(gateway->acquisitions, 1);
}

// A helper that answers "more names than one request takes": never a
// refusal. The model deletion leaves the folder to the rescan, whose request
// goes again without names (the helper reads the folder as it finds it).
// The client's own bound counts as the helper's reader does: the folder
// itself and every file and folder below it.
TEST(FileDeletionRequest, NamesTooManyForOneHelperRequestGoToTheRescanWithoutNames)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/a", 10);
    makeDirectory(temp / "col/sub");
    writeFile(temp / "col/sub/b", 20);
    Model model = scanModel(temp.path());
    const auto& col = static_cast<const DirectoryItem&>(*model.find("col"));
    EXPECT_TRUE(ScannedNamesForHelper(col, 4, kAdminMaxNamesBytes));
    EXPECT_FALSE(ScannedNamesForHelper(col, 3, kAdminMaxNamesBytes));
    const size_t bytes = WriteScannedNamesStream(col).size();
    EXPECT_TRUE(ScannedNamesForHelper(col, 4, bytes));
    EXPECT_FALSE(ScannedNamesForHelper(col, 4, bytes - 1));
    ASSERT_EQ(chmod((temp / "col").c_str(), 0), 0);

    auto helper = std::make_shared<ScriptedHelper>();
    helper->onModelDeletion = [](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        reply(std::nullopt, 0, 0, kAdminResultTooLarge, {});
    };
    std::vector<bool> scanSentNames;
    helper->onScanDeletion = [&](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        bool named = false;
        {
            std::lock_guard lock(helper->eventsMutex);
            named = helper->scanNames.has_value();
            scanSentNames.push_back(named);
        }
        // "Gone" once asked without names.
        if (named)
            reply(std::nullopt, 0, 0, kAdminResultTooLarge, {});
        else
            reply(std::nullopt, 1, 30, 0, {});
    };
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
    parameters.adminHelperGateway = std::make_shared<ScriptedGateway>(helper);
    auto run = runDeletion(std::move(parameters));
    ASSERT_EQ(chmod((temp / "col").c_str(), 0755), 0);

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_EQ(helper->modelDeletions, 1);
    EXPECT_EQ(scanSentNames, (std::vector<bool>{true, false}));
    EXPECT_TRUE(outcome.failures.empty()) << run->request->debugLog();
    EXPECT_TRUE(outcome.survivorReasons.empty());
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    EXPECT_EQ(outcome.outputItems[0], nullptr);
    EXPECT_EQ(outcome.deletedBytes, 30u);
}

// A collected folder the helper answered as kept (its survivors' tree) but
// that is gone from the disk when the deletion reports, as a rename racing
// the deletion can leave it: not a survivor, and no reason is made up.
TEST(FileDeletionRequest, ACollectedFolderGoneFromTheDiskIsNoSurvivor)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/inside", 10);
    writeFile(temp / "kept", 10);
    Model model = scanModel(temp.path());
    ASSERT_EQ(chmod((temp / "col").c_str(), 0), 0);

    auto helper = std::make_shared<ScriptedHelper>();
    helper->onModelDeletion = [](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        reply(std::nullopt, 0, 0, 0, {}); // nothing of it went
    };
    helper->onScanDeletion = [&](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        // It goes meanwhile, yet the answer is a (bare) tree of survivors.
        ASSERT_EQ(chmod((temp / "col").c_str(), 0755), 0);
        ASSERT_TRUE(removeTree(temp / "col"));
        Ref<DirectoryItem> survivors = makeRef<DirectoryItem>();
        survivors->setRestricted(true, true);
        reply(writeItemStreamFull(*survivors), 1, 10, 0, {});
    };
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col")), Ref<Item>(model.find("kept"))});
    parameters.adminHelperGateway = std::make_shared<ScriptedGateway>(helper);
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    ASSERT_FALSE(exists(temp / "col"));
    ASSERT_EQ(outcome.outputItems.size(), 1u) << run->request->debugLog();
    EXPECT_EQ(outcome.outputItems[0], nullptr) << run->request->debugLog();
    EXPECT_TRUE(outcome.survivorReasons.empty());
    EXPECT_FALSE(exists(temp / "kept"));
}

// Entries that come into a collected folder after the rescan read it: the
// folder stays, and says why. The rescan reads the folder, then opens its
// subfolder; a fanotify permission event holds that open while an entry is
// made in the folder, so the order is certain.
TEST(FileDeletionRequest, AFolderThatGainsEntriesWhileItIsDeletedStaysWithItsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "fanotify permission events need root";
    TempDir temp;
    makeDirectory(temp / "col");
    makeDirectory(temp / "col/s");
    writeFile(temp / "col/s/f", 10);
    Model model = scanModel(temp.path());
    // Unknown to the scan, so both folders outlive the model deletion and the
    // rescan reads them.
    writeFile(temp / "col/new", 10);
    writeFile(temp / "col/s/new", 10);

    const int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan < 0)
        GTEST_SKIP() << "no fanotify permission events here: " << std::strerror(errno);
    if (fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, (temp / "col/s").c_str()) != 0) {
        close(fan);
        GTEST_SKIP() << "no fanotify permission events here: " << std::strerror(errno);
    }
    const int quit = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(quit, 0);
    // Every open of col/s (the model deletion's, the rescan's) makes a new
    // entry in col first; the rescan opens col/s only after it read col.
    std::thread watcher([&] {
        int made = 0;
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fan, POLLIN, 0}, {quit, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            const ssize_t length = read(fan, buffer, sizeof buffer);
            if (length <= 0)
                return;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                writeFile(temp / "col/late" + std::to_string(made++), 1);
                fanotify_response response{event->fd, FAN_ALLOW};
                (void)!write(fan, &response, sizeof response);
                if (event->fd >= 0)
                    close(event->fd);
            }
        }
    });
    auto run = runDeletion(collect({Ref<Item>(model.find("col"))}));
    const uint64_t one = 1;
    (void)!write(quit, &one, sizeof one);
    watcher.join();
    close(quit);
    close(fan);

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_TRUE(exists(temp / "col"));
    EXPECT_FALSE(exists(temp / "col/s"));
    EXPECT_FALSE(exists(temp / "col/new"));
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    ASSERT_NE(outcome.outputItems[0], nullptr);
    ASSERT_EQ(outcome.survivorReasons.size(), 1u) << run->request->debugLog();
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan);
    EXPECT_EQ(outcome.survivorReasons[0].path, temp / "col");
    std::string failures;
    for (const std::string& failure : outcome.failures)
        failures += failure + "\n";
    EXPECT_NE(failures.find(temp / "col: entries were added to it during the deletion"), std::string::npos)
        << failures;
}

// A stop while restricted folders are being handed to the helper: whatever
// the timing, no start reaches the helper without a stop after it, and the
// folders stay.
TEST(FileDeletionRequest, AStopWhileTheHelperIsAskedIsNeverLost)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    for (const char* folder : {"one", "two", "three"}) {
        makeDirectory(temp / folder);
        writeFile(temp / folder + "/inside", 10);
    }
    Model model = scanModel(temp.path());
    for (const char* folder : {"one", "two", "three"})
        ASSERT_EQ(chmod((temp / folder).c_str(), 0), 0);

    auto helper = std::make_shared<ScriptedHelper>(); // never answers
    auto gateway = std::make_shared<ScriptedGateway>(helper);
    FileDeletionRequest::Parameters parameters = collect(
        {Ref<Item>(model.find("one")), Ref<Item>(model.find("two")), Ref<Item>(model.find("three"))});
    parameters.maxConcurrentTaskCount = 3;
    // The stop is issued while the first folder registers with the helper.
    auto run = runDeletionStoppedWhenTheHelperIsAsked(std::move(parameters), gateway);

    EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultStopped);
    for (const char* folder : {"one", "two", "three"}) {
        ASSERT_EQ(chmod((temp / folder).c_str(), 0755), 0);
        EXPECT_TRUE(exists(temp / folder + "/inside")) << folder;
    }
    std::lock_guard lock(helper->eventsMutex);
    for (size_t i = 0; i < helper->events.size(); ++i) {
        if (helper->events[i].first != "start")
            continue;
        bool stoppedLater = false;
        for (size_t j = i + 1; j < helper->events.size(); ++j)
            stoppedLater |= helper->events[j] == std::make_pair(std::string("stop"), helper->events[i].second);
        EXPECT_TRUE(stoppedLater) << "request " << helper->events[i].second << " started and never stopped";
    }
    EXPECT_TRUE(run->recorder.outcome.survivorReasons.empty()) << "a stop gives no reasons";
}

// A collected folder closed to the user: the helper's rescan of it is sent
// the names the scan knew there that its model deletion left, so that the
// helper keeps an entry of another kind under one of them, as the rescan of
// an open folder does.
TEST(FileDeletionRequest, TheHelpersRescanOfAClosedCollectedFolderIsSentTheNamesThatAreLeft)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/a", 10);
    writeFile(temp / "col/b", 20);
    makeDirectory(temp / "col/sub");
    writeFile(temp / "col/sub/c", 30);
    Model model = scanModel(temp.path());
    ASSERT_EQ(chmod((temp / "col").c_str(), 0), 0);

    auto helper = std::make_shared<ScriptedHelper>();
    // The model deletion removed "a" only.
    helper->onModelDeletion = [&](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        AdminData names;
        {
            std::lock_guard lock(helper->eventsMutex);
            names = helper->modelNames;
        }
        Ref<DirectoryItem> tree = names ? ReadScannedNamesStream(names->data(), names->size(), {}) : nullptr;
        if (!tree) {
            reply(std::nullopt, 0, 0, kAdminResultRefused, {});
            return;
        }
        for (const Ref<Item>& child : tree->childItems())
            if (child->name() == "a")
                child->setDeleted(true);
        reply(writeItemStreamOnlyIsDeletedFlags(*tree), 1, 10, 0, {});
    };
    helper->onScanDeletion = [](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        reply(std::nullopt, 1, 0, 0, {});
    };
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
    parameters.adminHelperGateway = std::make_shared<ScriptedGateway>(helper);
    auto run = runDeletion(std::move(parameters));
    ASSERT_EQ(chmod((temp / "col").c_str(), 0755), 0);

    EXPECT_EQ(run->recorder.outcome.result, kFileRequestResultNone);
    ASSERT_EQ(helper->scanDeletions, 1);
    std::lock_guard lock(helper->eventsMutex);
    ASSERT_TRUE(helper->scanNames);
    std::string error;
    Ref<DirectoryItem> sent = ReadScannedNamesStream(helper->scanNames->data(), helper->scanNames->size(), {}, &error);
    ASSERT_TRUE(sent) << error;
    std::map<std::string, bool> names; // name: is a folder
    for (const Ref<Item>& child : sent->childItems())
        names[child->name()] = child->isDirectory();
    EXPECT_EQ(names, (std::map<std::string, bool>{{"b", false}, {"sub", true}}));
    for (const Ref<Item>& child : sent->childItems())
        if (child->isDirectory()) {
            ASSERT_EQ(child->childItems().size(), 1u);
            EXPECT_EQ(child->childItems()[0]->name(), "c");
        }
    // Each with what the scan knew of it: "b" is held to its inode and the
    // scan's start, and counts the size the scan counted.
    struct stat status;
    ASSERT_EQ(lstat((temp / "col/b").c_str(), &status), 0);
    for (const Ref<Item>& child : sent->childItems())
        if (child->name() == "b") {
            const ScannedIdentity identity = ScannedIdentityOf(*child);
            EXPECT_EQ(identity.fileID, status.st_ino);
            EXPECT_NE(identity.scanStartTime, 0);
            EXPECT_EQ(child->sizeInBytes(), model.find("col/b")->sizeInBytes());
        }
}

// The folders a test locked as root, unlocked whatever way it ends, and the
// root it handed to its rerun (QV_TEST_LOCKED_ROOT) forgotten.
struct LockedRootCleanup {
    std::vector<std::string> locked;
    ~LockedRootCleanup()
    {
        unsetenv("QV_TEST_LOCKED_ROOT");
        for (const std::string& path : locked)
            fs::setFileFlags(path.c_str(), 0);
    }
};

// The helper's test server (helper/tests/server), started as root on one end
// of a socket pair whose other end the test's rerun as an unprivileged user
// inherits, named by QV_TEST_HELPER_FD; ended when the test ends.
class RootHelperServer {
public:
    RootHelperServer()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        // Only the server's end goes to the server, only the other to the rerun.
        fcntl(fds[0], F_SETFD, 0);
        const std::string serverFD = std::to_string(fds[0]);
        char* argv[] = {const_cast<char*>(QV_TEST_HELPER_SERVER_PATH), const_cast<char*>(serverFD.c_str()), nullptr};
        if (posix_spawn(&pid_, QV_TEST_HELPER_SERVER_PATH, nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        close(fds[0]);
        fd_ = fds[1];
        fcntl(fd_, F_SETFD, 0);
        setenv("QV_TEST_HELPER_FD", std::to_string(fd_).c_str(), 1);
    }
    ~RootHelperServer()
    {
        unsetenv("QV_TEST_HELPER_FD");
        if (fd_ >= 0)
            close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    // In the rerun: the connection to the server that it inherited, resumed;
    // null when there is none (the test did not start as root).
    static std::shared_ptr<IpcConnection> inheritedConnection()
    {
        const char* fd = getenv("QV_TEST_HELPER_FD");
        if (!fd)
            return nullptr;
        auto connection = IpcConnection::create(std::atoi(fd));
        connection->resume();
        return connection;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// A deletion's door to the helper behind the test server's connection: the
// helper runs as long as `running` (when given) says so.
class ServerGateway final : public FileDeletionAdminHelperGateway {
public:
    explicit ServerGateway(std::shared_ptr<AdminHelperProtocol> helper, std::function<bool()> running = {})
        : helper_(std::move(helper)), running_(std::move(running))
    {
    }
    std::atomic<int> acquisitions{0};
    // The items the questions named (read once the deletion has ended).
    std::set<std::string> askedPaths;
    std::shared_ptr<AdminHelperProtocol> acquireAdminInTaskThread(bool* outWasCanceled) override
    {
        ++acquisitions;
        for (const AdminDeletionItem& item : deletionItems())
            askedPaths.insert(item.path);
        if (outWasCanceled)
            *outWasCanceled = false;
        return helper_;
    }
    bool isRunning() override { return !running_ || running_(); }
    std::shared_ptr<AdminHelperProtocol> helper() override { return helper_; }

private:
    std::shared_ptr<AdminHelperProtocol> helper_;
    std::function<bool()> running_;
};

// The scan gateway of an administrator scan whose helper is `helper`.
class ServerScanGateway final : public FileScanAdminHelperGateway {
public:
    explicit ServerScanGateway(std::shared_ptr<AdminHelperProtocol> helper)
        : FileScanAdminHelperGateway(true), helper_(std::move(helper))
    {
    }
    bool isRunning() override { return true; }
    std::shared_ptr<AdminHelperProtocol> helper() override { return helper_; }

private:
    std::shared_ptr<AdminHelperProtocol> helper_;
};

// The tree of `path` as the scan leaves it in the logical view, every
// hard-link set settled and the sizes summed, as the source does after a
// scan; `parameters` say how to scan.
Model scannedModel(const std::string& path, FileScanRequest::Parameters parameters = {})
{
    parameters.inputTopmostPath = path;
    parameters.isTopmostDirectory = true;
    parameters.inputDirectories = {nullptr};
    parameters.supportsPhysicalSize = false;
    auto request = FileScanRequest::create(parameters);
    test::ScanRecorder recorder;
    request->setDelegate(&recorder);
    request->start();
    EXPECT_TRUE(test::waitForProgress([&] { return recorder.called(); }, [&] { return test::scanMovement(*request); },
                                      kDeletionStallBound));
    dispatch::MainLoop::drain();
    Model model;
    if (recorder.outputs.empty() || !recorder.outputs[0] || !recorder.outputs[0]->isDirectory())
        return model;
    test::settleHardLinks(dynamic_cast<FileHardLinkTable*>(recorder.hardLinks.get()));
    model.source = std::make_unique<fixture::PathSource>(path);
    model.root = Ref<DirectoryItem>(static_cast<DirectoryItem*>(recorder.outputs[0].get()));
    model.root->setParentSource(model.source.get());
    model.root->calculateSizeInBytesRecursively();
    return model;
}

// The tree of `path` as the application's administrator scan leaves it: the
// folders closed to the user read by `helper`.
Model adminScanModel(const std::string& path, std::shared_ptr<AdminHelperProtocol> helper)
{
    FileScanRequest::Parameters parameters;
    parameters.isAdmin = true;
    parameters.adminHelperGateway = std::make_shared<ServerScanGateway>(std::move(helper));
    return scannedModel(path, std::move(parameters));
}

// An administrator scan of several large folders closed to the user, as the
// application makes it (many tasks at once): the helper reads each and the
// connection lasts however the trees' replies crowd, every entry arrives,
// and the scan's calls beyond the connection's turns wait their turn.
TEST(FileScanRequest, AnAdministratorScanOfSeveralLargeClosedFoldersKeepsItsHelper)
{
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const auto connection = RootHelperServer::inheritedConnection();
    if (!connection)
        GTEST_SKIP() << "the helper's test server must run as root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);

    // Trees of some 3 MB each, more of them than the connection's turns.
    constexpr int kFolders = 6, kFiles = 10000;
    const std::string longName(240, 'n');
    TempDir temp;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = temp / ("closed" + std::to_string(folder));
        makeDirectory(path);
        for (int file = 0; file < kFiles; ++file)
            writeFile(path + "/" + longName + std::to_string(file), 1, false);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }
    FileScanRequest::Parameters parameters;
    parameters.isAdmin = true;
    parameters.maxConcurrentTaskCount = 48;
    parameters.adminHelperGateway = std::make_shared<ServerScanGateway>(proxy);
    const Model model = scannedModel(temp.path(), std::move(parameters));
    for (int folder = 0; folder < kFolders; ++folder)
        ASSERT_EQ(chmod((temp / ("closed" + std::to_string(folder))).c_str(), 0755), 0);

    EXPECT_TRUE(connection->isValid()) << "the helper went during the scan";
    ASSERT_TRUE(model.root);
    for (int folder = 0; folder < kFolders; ++folder) {
        const Item* closed = model.find("closed" + std::to_string(folder));
        ASSERT_NE(closed, nullptr);
        EXPECT_TRUE(closed->isRestricted());
        EXPECT_EQ(closed->childItems().size(), size_t(kFiles)) << closed->name();
    }
    EXPECT_EQ(proxy->backgroundCalls()->underWay(), 0u);
    EXPECT_EQ(proxy->backgroundCalls()->waiting(), 0u);
}

// The kinds table again for a collected folder closed to the user, which the
// helper deletes as root (its model deletion, then its rescan): every swap
// of the kinds inside it, and a subfolder beside: the newcomer and
// everything under it stay, the helper's reason comes back as the
// deletion's, "changed since the scan" at the newcomer's own path, the tree
// counts what the scan counted there, the bytes counted as freed are those
// that left the disk, and the rest of the collection goes. Once with the
// folder's names as the user's scan would know them (file IDs included), and
// once read by the administrator scan through the helper, which carries the
// file IDs it read.
TEST(FileDeletionRequest, AClosedCollectedFolderKeepsThroughTheHelperWhatTookAScannedNamesPlace)
{
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const auto connection = RootHelperServer::inheritedConnection();
    if (!connection)
        GTEST_SKIP() << "the helper's test server must run as root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);

    for (const bool adminScan : {false, true})
    for (const Swap& swap : kindSwaps()) {
        // The application's scan lists no pipe.
        if (adminScan && swap.original == Kind::Fifo)
            continue;
        SCOPED_TRACE(swap.name() + (adminScan ? ", read by the administrator scan" : ""));
        TempDir temp;
        ASSERT_NO_FATAL_FAILURE(makeOriginal(swap, temp.path()));
        makeDirectory(temp / "col/sub");
        writeFile(temp / "col/sub/deeper", 70);
        const std::string entry = temp / "col/x";
        Model model;
        if (adminScan) {
            ASSERT_EQ(chmod((temp / "col").c_str(), 0), 0);
            model = adminScanModel(temp.path(), proxy);
            ASSERT_EQ(chmod((temp / "col").c_str(), 0755), 0);
            ASSERT_TRUE(model.root);
            ASSERT_TRUE(model.find("col") && model.find("col")->isRestricted());
        } else {
            model = scanModel(temp.path());
        }
        ASSERT_NE(model.find("col/x"), nullptr) << model.root->debugTree(0);
        const uint64_t scannedSize = model.find("col/x")->sizeInBytes();

        ASSERT_TRUE(removeTree(entry));
        makeEntry(swap.substitute, entry, temp / "spare");
        struct stat after;
        ASSERT_EQ(lstat(entry.c_str(), &after), 0);
        const auto census0 = census(temp.path());
        ASSERT_EQ(chmod((temp / "col").c_str(), 0), 0);

        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
        parameters.adminHelperGateway = std::make_shared<ServerGateway>(proxy);
        auto run = runDeletion(std::move(parameters));
        ASSERT_EQ(chmod((temp / "col").c_str(), 0755), 0);

        expectOnlyTheSubstituteStayed(*run, swap, temp.path(), after.st_ino, census0, scannedSize, true);
        EXPECT_FALSE(exists(temp / "col/other"));
        EXPECT_FALSE(exists(temp / "col/sub"));
    }
    connection->invalidate();
}

// The same through the helper: a collected folder on tmpfs that is closed
// to the user goes as root, by the helper's model deletion on the names the
// application sends, and frees what the scan counted. The tmpfs is mounted
// as root; the rest runs as 'nobody', for whom the folder is closed.
TEST(FileDeletionRequest, OnTmpfsAClosedFolderTheHelperDeletesFreesItsOwnSizeAsTheScanCountedIt)
{
    std::optional<TempDir> mountPoint;
    struct Unmount {
        std::string path;
        ~Unmount()
        {
            if (!path.empty())
                umount2(path.c_str(), MNT_DETACH);
        }
    } unmount;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        mountPoint.emplace();
        if (mount("tmpfs", mountPoint->path().c_str(), "tmpfs", 0, "size=16m,mode=1777") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        unmount.path = mountPoint->path();
        setenv("QV_TEST_TMPFS", mountPoint->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* tmpfs = getenv("QV_TEST_TMPFS");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!tmpfs || !connection)
        GTEST_SKIP() << "mounting a tmpfs and the helper's test server need root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);

    const std::string top = std::string(tmpfs) + "/top";
    const std::string col = top + "/col";
    makeDirectory(top);
    makeDirectory(col);
    for (int i = 0; i < 900; ++i)
        writeFile(col + "/f" + std::to_string(i), 3, false);
    makeDirectory(col + "/empty");
    Model model = scannedModel(top);
    Item* scanned = model.find("col");
    ASSERT_NE(scanned, nullptr);
    const uint64_t counted = 900 * 3 + folderBytes({col, col + "/empty"});
    ASSERT_EQ(counted, 20800u);
    EXPECT_EQ(scanned->sizeInBytes(), counted);
    ASSERT_EQ(chmod(col.c_str(), 0), 0);

    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(scanned)});
    parameters.adminHelperGateway = std::make_shared<ServerGateway>(proxy);
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_FALSE(exists(col));
    EXPECT_EQ(outcome.deletedBytes, counted) << run->request->debugLog();
    if (exists(col))
        chmod(col.c_str(), 0755);
    connection->invalidate();
}

// An item whose own locked folder is closed to the user (root's, 0700 or
// 0711, read by the administrator's scan) gets the answer of a folder the
// user may open: the lock reads without opening the folder, nobody is asked,
// and the item stays "locked" at that folder. One level deeper (the locked
// folder inside root's 0700 folder) its flags cannot be read without the
// administrator: the item is put to the administrator, and after the consent
// the helper's refusal says that the folder is locked, so that the item stays
// "locked" at that folder all the same. Made as root; the rest runs as
// 'nobody', with the helper's test server for the administrator's scan.
TEST(FileDeletionRequest, AnItemItsOwnLockedClosedFolderKeepsIsNotPutToTheAdministrator)
{
    struct Folder {
        const char* name; // under "outer" (root's, 0700) when asked
        unsigned mode;
        uint32_t flag;
        bool asked; // the user cannot read its flags
    };
    const Folder folders[] = {
        {"closed", 0700, fs::kFileFlagImmutable, false},
        {"searchable", 0711, fs::kFileFlagAppendOnly, false},
        {"outer/immutable", 0755, fs::kFileFlagImmutable, true},
        {"outer/append-only", 0755, fs::kFileFlagAppendOnly, true},
    };
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        ASSERT_EQ(chown(temp->path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        writeFile(*temp / "own", 10);
        ASSERT_EQ(chown((*temp / "own").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        makeDirectory(*temp / "outer", 0700);
        for (const Folder& folder : folders) {
            makeDirectory(*temp / folder.name, folder.mode);
            writeFile(*temp / folder.name + "/f", 10);
            if (fs::setFileFlags((*temp / folder.name).c_str(), folder.flag) != 0)
                GTEST_SKIP() << "this file system cannot lock a folder";
            cleanup.locked.push_back(*temp / folder.name);
        }
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!root || !connection)
        GTEST_SKIP() << "locking a folder and the helper's test server need root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);
    const std::string base = root;
    Model model = adminScanModel(base, proxy);
    ASSERT_TRUE(model.root);
    std::vector<Ref<Item>> items{Ref<Item>(model.find("own"))};
    std::set<std::string> lockedFolders, asked;
    for (const Folder& folder : folders) {
        ASSERT_NE(model.find(std::string(folder.name) + "/f"), nullptr) << model.root->debugTree(0);
        items.emplace_back(model.find(std::string(folder.name) + "/f"));
        lockedFolders.insert(base + "/" + folder.name);
        if (folder.asked)
            asked.insert(base + "/" + folder.name + "/f");
    }

    auto gateway = std::make_shared<ServerGateway>(proxy);
    FileDeletionRequest::Parameters parameters = collect(items);
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_EQ(gateway->acquisitions, 1) << "one question, for the items whose folder the user cannot read";
    EXPECT_EQ(gateway->askedPaths, asked) << "a question for what the helper would refuse";
    EXPECT_FALSE(exists(base + "/own"));
    EXPECT_EQ(outcome.deletedBytes, 10u);
    ASSERT_EQ(outcome.survivorReasons.size(), std::size(folders)) << run->request->debugLog();
    std::set<std::string> named;
    for (const DeletionSurvivorReason& reason : outcome.survivorReasons) {
        SCOPED_TRACE(reason.path);
        EXPECT_EQ(reason.kind, DeletionFailureKind::LockedBeyondRoot) << DeletionFailureKindName(reason.kind);
        EXPECT_FALSE(reason.helperCouldRemove);
        named.insert(reason.path);
    }
    EXPECT_EQ(named, lockedFolders) << "each at its folder";
    connection->invalidate();
}

// The user's own locked folder, collected itself with the one file it holds,
// stays for one reason whether it is collected alone or beside others (one
// the user may delete, and root's file, which needs the administrator too):
// it is "locked", named at the folder, which is what carries the lock (its
// file carries none), and root leaves that lock on (the user could change the
// folder once unlocked): no advice to make the helper work. With no helper
// to be had, the other item's question used to end the deletion before the
// folder's refusal was filed, and the folder was said "permission denied".
// Made as root; the rest runs as 'nobody', who may not clear the flag.
TEST(FileDeletionRequest, AnOwnLockedFolderCollectedAloneOrWithOthersStaysForOneReason)
{
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        makeDirectory(*temp / "col");
        writeFile(*temp / "col/x", 10);
        makeDirectory(*temp / "root");
        writeFile(*temp / "root/r", 10);
        for (const char* name : {"", "/col", "/col/x"})
            ASSERT_EQ(chown((temp->path() + name).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << name;
        if (fs::setFileFlags((*temp / "col").c_str(), fs::kFileFlagImmutable) != 0)
            GTEST_SKIP() << "this file system cannot lock a folder";
        cleanup.locked.push_back(*temp / "col");
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    if (!root)
        GTEST_SKIP() << "locking a folder needs root: run this test as root";
    const std::string base = root;

    for (const bool helperMissing : {true, false})
    for (const bool withOthers : {false, true}) {
        SCOPED_TRACE(std::string(helperMissing ? "no helper, " : "the administrator refuses, ")
                     + (withOthers ? "with others" : "alone"));
        writeFile(base + "/own", 10);
        Model model = scanModel(base);
        std::vector<Ref<Item>> items{Ref<Item>(model.find("col"))};
        if (withOthers) {
            items.emplace_back(model.find("own"));
            items.emplace_back(model.find("root/r"));
        }
        FileDeletionRequest::Parameters parameters = collect(items);
        if (!helperMissing)
            parameters.adminHelperGateway = std::make_shared<RefusingGateway>();
        auto run = runDeletion(std::move(parameters));

        const DeletionOutcome& outcome = run->recorder.outcome;
        // Only root's file needs the helper.
        EXPECT_EQ(outcome.result, helperMissing && withOthers ? kFileRequestResultHelperUnavailable
                                                              : kFileRequestResultNone);
        EXPECT_TRUE(exists(base + "/col/x"));
        ASSERT_FALSE(outcome.survivorReasons.empty()) << run->request->debugLog();
        const DeletionSurvivorReason& reason = outcome.survivorReasons[0];
        ASSERT_EQ(reason.item->name(), "col");
        EXPECT_EQ(reason.kind, DeletionFailureKind::LockedBeyondRoot) << DeletionFailureKindName(reason.kind);
        EXPECT_EQ(reason.path, base + "/col") << "the locked folder, not the file it keeps";
        EXPECT_FALSE(reason.helperCouldRemove);
    }
}

// The test server's helper for single entries, behind a link that ends (as
// when the helper's process ends) just before the `endAt`-th entry goes out.
class LinkEndingHelper final : public test::NullAdminHelper {
public:
    LinkEndingHelper(std::shared_ptr<AdminHelperProxy> proxy, int endAt) : proxy_(std::move(proxy)), endAt_(endAt) {}
    std::atomic<int> sent{0};
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath, bool isDirectory,
                          bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                          const ScannedIdentity& expectedParent, DeleteReply reply) override
    {
        if (++sent == endAt_)
            shutdown(proxy_->connection()->descriptor(), SHUT_RDWR);
        proxy_->deleteItemAtPath(path, parentPath, isDirectory, hasUnlockedParentDirectory, expected,
                                 expectedParent, std::move(reply));
    }

private:
    std::shared_ptr<AdminHelperProxy> proxy_;
    int endAt_;
};

// A locked folder of root's that no user may write to, in a folder of
// root's no user may write to, collected: root
// lifts its lock, so each of its files goes to the helper on its own. The
// helper's link ends mid-way: the deletion ends soon after (nothing is
// removed from then on, so a deletion that went on would stall), sends
// nothing more, counts only what went, and the folder stays for the helper's
// absence: "locked", named at the folder. Made as root; the rest runs as
// 'nobody', with the helper's test server.
TEST(FileDeletionRequest, AHelperWhoseLinkEndsMidDeletionEndsItAndKeepsTheRestForItsAbsence)
{
    constexpr int kFiles = 300, kEndAt = 40, kFileBytes = 10;
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        // In a folder of root's no user may write to: root lifts no lock on
        // a name a user could change.
        makeDirectory(*temp / "closed");
        makeDirectory(*temp / "closed/locked");
        ASSERT_EQ(chown(temp->path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        for (int i = 0; i < kFiles; ++i)
            writeFile(*temp / ("closed/locked/f" + std::to_string(i)), kFileBytes);
        if (fs::setFileFlags((*temp / "closed/locked").c_str(), fs::kFileFlagImmutable) != 0)
            GTEST_SKIP() << "this file system cannot lock a folder";
        cleanup.locked.push_back(*temp / "closed/locked");
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!root || !connection)
        GTEST_SKIP() << "locking a folder and the helper's test server need root: run this test as root";
    const auto helper = std::make_shared<LinkEndingHelper>(std::make_shared<AdminHelperProxy>(connection), kEndAt);
    const std::string locked = std::string(root) + "/closed/locked";
    // The folder's entries still there (0 once it is gone).
    const auto left = [&] {
        size_t count = 0;
        if (DIR* dir = opendir(locked.c_str())) {
            while (const dirent* entry = readdir(dir))
                count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
            closedir(dir);
        }
        return count;
    };
    Model model = scanModel(root);
    ASSERT_NE(model.find("closed/locked"), nullptr);

    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("closed/locked"))});
    parameters.volumePath = "/";
    parameters.supportsPhysicalSize = false;
    parameters.adminHelperGateway
        = std::make_shared<ServerGateway>(helper, [connection] { return connection->isValid(); });
    Recorder recorder;
    const auto request = FileDeletionRequest::create(std::move(parameters));
    request->setDelegate(&recorder);
    request->start();
    const auto finished = [&] { return recorder.calls > 0; };
    const bool ended = test::waitForProgress(finished, left, kDeletionStallBound);
    EXPECT_TRUE(ended) << "the deletion went on, removing nothing, after the helper's link ended";
    if (!ended) {
        request->stopWithResult(kFileRequestResultStopped);
        EXPECT_TRUE(test::waitForProgress(finished, [&] { return request->progress(); }, kDeletionStallBound));
    }
    dispatch::MainLoop::drain();
    ASSERT_EQ(recorder.calls, 1);

    const DeletionOutcome& outcome = recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultHelperUnavailable);
    EXPECT_EQ(helper->sent, kEndAt) << "nothing goes to the helper once its link ended";
    ASSERT_TRUE(exists(locked));
    const size_t removed = kFiles - left();
    EXPECT_GE(removed, size_t(kEndAt - 1)) << "what the helper removed before its link ended is gone";
    EXPECT_LT(removed, size_t(kFiles));
    EXPECT_EQ(outcome.deletedBytes, removed * kFileBytes) << "only what went counts\n" << request->debugLog();
    ASSERT_EQ(outcome.survivorReasons.size(), 1u) << request->debugLog();
    const DeletionSurvivorReason& reason = outcome.survivorReasons[0];
    EXPECT_EQ(reason.item->name(), "locked");
    // The entry sent as the link ended never reached the helper, which no
    // one here can know: it is not known yet, and so is what is left.
    EXPECT_EQ(reason.kind, DeletionFailureKind::HelperAnswerLost) << DeletionFailureKindName(reason.kind);
    EXPECT_EQ(std::filesystem::path(reason.path).parent_path().string(), locked);
}

// Sets an access ACL that lets the user `uid` write to `path`, as setfacl
// "u:<uid>:rwx" does (the mask widened to match); false where the file
// system keeps no ACL.
bool grantWritingByAcl(const std::string& path, uid_t uid)
{
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    constexpr uint32_t kUndefined = 0xffffffff;
    const Entry entries[] = {
        {0x01, 7, kUndefined}, // the owner
        {0x02, 7, uint32_t(uid)},
        {0x04, 5, kUndefined}, // the owning group
        {0x10, 7, kUndefined}, // the mask
        {0x20, 5, kUndefined}, // others
    };
    std::vector<unsigned char> bytes(4 + sizeof entries);
    const uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    for (size_t i = 0; i < std::size(entries); ++i) {
        std::memcpy(bytes.data() + 4 + 8 * i, &entries[i].tag, 2);
        std::memcpy(bytes.data() + 6 + 8 * i, &entries[i].permissions, 2);
        std::memcpy(bytes.data() + 8 + 8 * i, &entries[i].id, 4);
    }
    return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Root lifts no lock that is all that keeps some user from changing its
// object (platform/fs/UnlockRule.h: a user's own, or one a group, others or
// an ACL entry may write to), so an item that only such a lock keeps is
// never put to the administrator: it stays "locked", named at what carries
// the lock, with no advice to make the helper work; so is one whose name a
// user could change once it is off (root's locked folder in the user's
// folder). A folder of root's that no user may write to, in a folder of
// root's no user may write to, is unlocked by root as before: its item is
// put to the administrator and the helper removes it. Where the user cannot even read
// the flags (a file in root's closed folder), the item is put to the
// administrator, and the helper's refusal names the file's own lock. Made as
// root; the rest runs as 'nobody', with the helper's test server.
TEST(FileDeletionRequest, WhatOnlyALockRootLeavesOnKeepsIsNeverPutToTheAdministrator)
{
    const struct Case {
        const char* name;
        const char* collected; // its lock is named when it stays
        bool asked;
        bool stays;
    } cases[] = {
        {"the user's locked folder", "own", false, true},
        {"root's locked folder no user may write to", "closed/root", true, false},
        {"root's locked folder in the user's folder", "root", false, true},
        {"root's locked folder others may write to", "open", false, true},
        {"root's locked folder an ACL entry lets a user write to", "acl", false, true},
        {"the user's locked file", "file", false, true},
        {"the user's locked file in root's closed folder", "outer/file", true, true},
    };
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        const auto own = [&](const std::string& path) {
            ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
        };
        own(temp->path());
        makeDirectory(*temp / "closed");
        for (const char* folder : {"own", "root", "closed/root", "open", "acl"}) {
            makeDirectory(*temp / folder);
            writeFile(*temp / folder + "/x", 10);
        }
        own(*temp / "own");
        own(*temp / "own/x");
        ASSERT_EQ(chmod((*temp / "open").c_str(), 0757), 0);
        if (!grantWritingByAcl(*temp / "acl", nobody->pw_uid))
            GTEST_SKIP() << "this file system keeps no ACL: " << std::strerror(errno);
        writeFile(*temp / "file", 10);
        own(*temp / "file");
        makeDirectory(*temp / "outer", 0700);
        writeFile(*temp / "outer/file", 10);
        own(*temp / "outer/file");
        for (const char* locked : {"own", "root", "closed/root", "open", "acl", "file", "outer/file"}) {
            if (fs::setFileFlags((*temp / locked).c_str(), fs::kFileFlagImmutable) != 0)
                GTEST_SKIP() << "this file system cannot lock a file or folder";
            cleanup.locked.push_back(*temp / locked);
        }
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!root || !connection)
        GTEST_SKIP() << "locking and the helper's test server need root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);
    const std::string base = root;
    Model model = adminScanModel(base, proxy);
    ASSERT_TRUE(model.root);
    std::vector<Ref<Item>> items;
    std::set<std::string> asked;
    for (const Case& c : cases) {
        ASSERT_NE(model.find(c.collected), nullptr) << c.name << "\n" << model.root->debugTree(0);
        items.emplace_back(model.find(c.collected));
        if (c.asked)
            asked.insert(base + "/" + c.collected);
    }

    auto gateway = std::make_shared<ServerGateway>(proxy);
    FileDeletionRequest::Parameters parameters = collect(items);
    parameters.adminHelperGateway = gateway;
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_EQ(gateway->askedPaths, asked) << "the administrator is asked only what root does";
    std::vector<std::string> kept; // in collector order, as the reasons come
    for (const Case& c : cases) {
        // What lies in root's closed folder cannot be looked at here.
        struct stat status;
        const int looked = lstat((base + "/" + c.collected).c_str(), &status) == 0 ? 0 : errno;
        EXPECT_EQ(looked != ENOENT, c.stays) << c.name;
        if (c.stays)
            kept.push_back(base + "/" + c.collected);
    }
    std::vector<std::string> named;
    for (const DeletionSurvivorReason& reason : outcome.survivorReasons) {
        SCOPED_TRACE(reason.path);
        EXPECT_EQ(reason.kind, DeletionFailureKind::LockedBeyondRoot) << DeletionFailureKindName(reason.kind);
        EXPECT_FALSE(reason.helperCouldRemove);
        named.push_back(reason.path);
    }
    EXPECT_EQ(named, kept) << "each at what carries its lock\n" << run->request->debugLog();
    connection->invalidate();
}

// The test server's helper for single entries, which ends (as when its
// process or its link ends) at the `endAt`-th entry it is sent (0: never by
// itself): from then on it runs no more and answers nothing. That entry
// reaches the server only when `lastReachesServer`, and the server's answer
// is then lost on the way back (`onLostAnswer` runs first, on the
// connection's thread). It counts what it is sent once the deletion has
// found it gone (`deletionFoundItGone`).
class EndingHelper final : public test::NullAdminHelper {
public:
    EndingHelper(std::shared_ptr<AdminHelperProxy> proxy, int endAt, bool lastReachesServer)
        : proxy_(std::move(proxy)), endAt_(endAt), lastReachesServer_(lastReachesServer)
    {
    }
    std::atomic<int> sent{0};
    std::atomic<int> sentOnceGone{0};
    std::atomic<bool> running{true};
    std::function<bool()> deletionFoundItGone;
    std::function<void()> onLostAnswer;
    // Runs as it ends without the entry reaching the server.
    std::function<void()> onEnd;
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath, bool isDirectory,
                          bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                          const ScannedIdentity& expectedParent, DeleteReply reply) override
    {
        if (deletionFoundItGone && deletionFoundItGone())
            ++sentOnceGone;
        const int number = ++sent;
        if (number == endAt_ && !lastReachesServer_) {
            if (onEnd)
                onEnd();
            running = false;
        }
        if (!running)
            return;
        if (number == endAt_)
            reply = [this](int, bool) {
                if (onLostAnswer)
                    onLostAnswer();
                running = false;
            };
        proxy_->deleteItemAtPath(path, parentPath, isDirectory, hasUnlockedParentDirectory, expected,
                                 expectedParent, std::move(reply));
    }

private:
    std::shared_ptr<AdminHelperProxy> proxy_;
    int endAt_;
    bool lastReachesServer_;
};

// A single removal whose answer never came (the helper, or its link, ended
// after the helper had acted and before its answer was read) is judged by
// the object the scan read, never by its name: gone from the disk, it is not
// reported kept and frees what the helper's removal frees (what this process
// measured before, or, where it could not, what the scan counted), whatever
// is at its name now; still on disk (renamed away, or never reached by the
// helper), it stays and nothing is counted, with a word that its fate is not
// known; and where the user cannot reach the object at all, nothing is
// claimed. A hard link whose other link stays is done, freeing nothing, only
// when its own name is gone from the folder the deletion holds (the folder
// the scan read, held before the request went, where the user could not
// open it) and the object lost a link, whatever object is at that name now:
// its other link removed, or its folder renamed away as well, never
// reached, it stays "not known"; so does every hard link whose folder the
// scan read could not be held (another folder at its path, even one that
// holds a link of the same file by the same name). The census of the disk
// by inode is what each word is held to.
// Each a file of the user's collected alone in a folder the user may not
// write to: one it may read, one it may only pass through, one closed to
// it; some with a second link outside that folder. Runs as 'nobody', with
// the helper's test server.
TEST(FileDeletionRequest, AnEntryWhoseAnswerNeverCameIsJudgedByTheObjectTheScanRead)
{
    constexpr uint64_t kFileBytes = 5000;
    enum class Meanwhile {
        Nothing,
        AnotherFileAtItsName,
        RenamedAway,
        FolderRenamedAway,
        RenamedAwayAndReplaced,
        OtherLinkRemoved,
        FolderRenamedAwayAndOtherLinkRemoved,
        RemovedAtItsName,
    };
    const struct Case {
        const char* name;
        mode_t folderMode;
        bool reachesServer; // the helper removes it, and its answer is lost
        Meanwhile meanwhile; // what the user does before the deletion judges it
        bool kept;
        bool secondLink = false; // the file has another link, out/f2, outside its folder
        // Before the deletion: the folder the scan read renamed away, and
        // another at its path holding a link of the file by its name.
        bool folderSwapped = false;
    } cases[] = {
        {"removed, the answer lost", 0555, true, Meanwhile::Nothing, false},
        {"removed, another file at its name", 0555, true, Meanwhile::AnotherFileAtItsName, false},
        {"never reached the helper", 0555, false, Meanwhile::Nothing, true},
        {"renamed away, never reached the helper", 0555, false, Meanwhile::RenamedAway, true},
        {"its folder renamed away, never reached the helper", 0555, false, Meanwhile::FolderRenamedAway, true},
        {"renamed away and another file at its name", 0555, false, Meanwhile::RenamedAwayAndReplaced, true},
        {"removed from a folder the user may only pass through", 0100, true, Meanwhile::Nothing, false},
        {"removed from a folder closed to the user", 0, true, Meanwhile::Nothing, true},
        {"a hard link removed, the answer lost", 0555, true, Meanwhile::Nothing, false, true},
        {"a hard link removed, another file at its name", 0555, true, Meanwhile::AnotherFileAtItsName, false, true},
        {"a hard link removed from a folder the user may only pass through", 0100, true, Meanwhile::Nothing, false,
         true},
        {"a hard link removed from a folder the user may only pass through, another file at its name", 0100, true,
         Meanwhile::AnotherFileAtItsName, false, true},
        {"a hard link removed from a folder closed to the user", 0, true, Meanwhile::Nothing, true, true},
        {"a hard link never reached, its other link removed", 0555, false, Meanwhile::OtherLinkRemoved, true, true},
        {"a hard link never reached, its folder the user may only pass through renamed away and its other link "
         "removed",
         0100, false, Meanwhile::FolderRenamedAwayAndOtherLinkRemoved, true, true},
        {"a hard link never reached, its folder swapped for one holding a link of it by its name, its other link "
         "removed",
         0100, false, Meanwhile::OtherLinkRemoved, true, true, true},
        {"a hard link never reached, its folder swapped for one holding a link of it by its name, that link removed",
         0100, false, Meanwhile::RemovedAtItsName, true, true, true},
    };
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const auto connection = RootHelperServer::inheritedConnection();
    if (!connection)
        GTEST_SKIP() << "the helper's test server must run as root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "folder");
        const std::string file = temp / "folder/f";
        writeFile(file, kFileBytes);
        const std::string otherLink = temp / "out/f2";
        if (c.secondLink) {
            makeDirectory(temp / "out");
            ASSERT_EQ(link(file.c_str(), otherLink.c_str()), 0);
        }
        const std::optional<ObjectOnDisk> scanned = objectAt(file);
        ASSERT_TRUE(scanned);
        Model model = scanModel(temp.path());
        ASSERT_NE(model.find("folder/f"), nullptr);
        if (c.folderSwapped) {
            ASSERT_EQ(rename((temp / "folder").c_str(), (temp / "moved").c_str()), 0);
            makeDirectory(temp / "folder");
            ASSERT_EQ(link(otherLink.c_str(), file.c_str()), 0);
        }
        ASSERT_EQ(chmod((temp / "folder").c_str(), c.folderMode), 0);

        const auto helper = std::make_shared<EndingHelper>(proxy, 1, c.reachesServer);
        const auto meanwhile = [&] {
            chmod((temp / "folder").c_str(), 0755);
            switch (c.meanwhile) {
            case Meanwhile::Nothing:
                break;
            case Meanwhile::AnotherFileAtItsName:
                close(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
                break;
            case Meanwhile::RenamedAway:
                rename(file.c_str(), (temp / "folder/moved").c_str());
                break;
            case Meanwhile::FolderRenamedAway:
                rename((temp / "folder").c_str(), (temp / "moved").c_str());
                makeDirectory(temp / "folder");
                break;
            case Meanwhile::RenamedAwayAndReplaced:
                rename(file.c_str(), (temp / "folder/moved").c_str());
                writeFile(file, kFileBytes);
                break;
            case Meanwhile::OtherLinkRemoved:
                unlink(otherLink.c_str());
                break;
            case Meanwhile::FolderRenamedAwayAndOtherLinkRemoved:
                rename((temp / "folder").c_str(), (temp / "moved").c_str());
                makeDirectory(temp / "folder");
                unlink(otherLink.c_str());
                break;
            case Meanwhile::RemovedAtItsName:
                unlink(file.c_str());
                break;
            }
            chmod((temp / "folder").c_str(), c.folderMode);
        };
        if (c.reachesServer)
            helper->onLostAnswer = meanwhile;
        else
            helper->onEnd = meanwhile;
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("folder/f"))});
        parameters.adminHelperGateway
            = std::make_shared<ServerGateway>(helper, [helper] { return helper->running.load(); });
        auto run = runDeletion(std::move(parameters));
        ASSERT_EQ(chmod((temp / "folder").c_str(), 0755), 0);

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultHelperUnavailable);
        EXPECT_EQ(helper->sent, 1);
        std::set<ObjectOnDisk> inItsFolder = objectCensus(temp / "folder");
        inItsFolder.merge(objectCensus(temp / "moved"));
        EXPECT_EQ(inItsFolder.count(*scanned) > 0, !c.reachesServer) << "the collected link";
        const bool onDisk = objectCensus(temp.path()).count(*scanned) > 0;
        EXPECT_EQ(onDisk, !c.reachesServer || access(otherLink.c_str(), F_OK) == 0);
        EXPECT_EQ(outcome.deletedBytes, onDisk || c.kept ? 0 : kFileBytes) << run->request->debugLog();
        ASSERT_EQ(outcome.outputItems.size(), 1u);
        EXPECT_EQ(outcome.outputItems[0] != nullptr, c.kept) << run->request->debugLog();
        // Every row is judged, whichever failed before it.
        if (!c.kept) {
            EXPECT_TRUE(outcome.survivorReasons.empty()) << run->request->debugLog();
        } else if (outcome.survivorReasons.size() != 1) {
            ADD_FAILURE() << outcome.survivorReasons.size() << " reasons\n" << run->request->debugLog();
        } else {
            EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::HelperAnswerLost)
                << DeletionFailureKindName(outcome.survivorReasons[0].kind);
            EXPECT_EQ(outcome.survivorReasons[0].path, file);
        }
    }
    connection->invalidate();
}

// When the helper went mid-deletion, a kept folder's reason names what is
// still on disk, never the entry inside it whose answer never came and that
// was judged removed: the folder that held it, which stays because the
// helper went. A collected folder of the user's holds root's sticky folder,
// which all may write to, with root's file in it that only root may remove;
// the helper removes it and its answer is lost. Made as root; the rest runs
// as 'nobody', with the helper's test server.
TEST(FileDeletionRequest, AKeptFoldersReasonNamesWhatIsStillOnDiskAfterALostAnswer)
{
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        makeDirectory(*temp / "cf");
        makeDirectory(*temp / "cf/S", 01777);
        writeFile(*temp / "cf/S/s", 5000, false);
        ASSERT_EQ(chown(temp->path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown((*temp / "cf").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!root || !connection)
        GTEST_SKIP() << "root's files and the helper's test server need root: run this test as root";
    const std::string base = root;
    const std::optional<ObjectOnDisk> removed = objectAt(base + "/cf/S/s");
    ASSERT_TRUE(removed);
    Model model = scanModel(base);

    const auto helper = std::make_shared<EndingHelper>(std::make_shared<AdminHelperProxy>(connection), 1, true);
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("cf"))});
    parameters.adminHelperGateway
        = std::make_shared<ServerGateway>(helper, [helper] { return helper->running.load(); });
    auto run = runDeletion(std::move(parameters));

    const DeletionOutcome& outcome = run->recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultHelperUnavailable);
    EXPECT_FALSE(objectCensus(base).count(*removed)) << "the helper removed it";
    EXPECT_EQ(outcome.deletedBytes, 5000u);
    ASSERT_EQ(outcome.survivorReasons.size(), 1u) << run->request->debugLog();
    const DeletionSurvivorReason& reason = outcome.survivorReasons[0];
    EXPECT_EQ(reason.path, base + "/cf/S") << run->request->debugLog();
    EXPECT_TRUE(objectAt(reason.path)) << "the reason names what is on disk";
    connection->invalidate();
}

// The test server's helper for single entries whose removal returns late:
// the entry reaches the server, on a thread of its own, only once `due()`
// holds, while the deletion's wait for it ends meanwhile, for the helper's
// link ended (`linkEnds`: nothing runs or answers from the moment it was
// sent) or for the user's Stop (the link stays, and the answer comes).
// `answered` once the server removed it.
class LateHelper final : public test::NullAdminHelper {
public:
    LateHelper(std::shared_ptr<AdminHelperProxy> proxy, bool linkEnds) : proxy_(std::move(proxy)), linkEnds_(linkEnds)
    {
    }
    ~LateHelper() override
    {
        if (late_.joinable())
            late_.join();
    }
    std::atomic<bool> running{true};
    std::atomic<bool> answered{false};
    std::function<void()> onSent;
    std::function<bool()> due;
    void deleteItemAtPath(const std::string& path, const std::optional<std::string>& parentPath, bool isDirectory,
                          bool hasUnlockedParentDirectory, const ScannedIdentity& expected,
                          const ScannedIdentity& expectedParent, DeleteReply reply) override
    {
        if (linkEnds_)
            running = false;
        if (onSent)
            onSent();
        late_ = std::thread([=, this] {
            while (!due())
                usleep(1000);
            proxy_->deleteItemAtPath(path, parentPath, isDirectory, hasUnlockedParentDirectory, expected,
                                     expectedParent, [this, reply](int error, bool unlocked) {
                                         if (!linkEnds_)
                                             reply(error, unlocked);
                                         answered = true;
                                     });
        });
    }

private:
    std::shared_ptr<AdminHelperProxy> proxy_;
    bool linkEnds_;
    std::thread late_;
};

// A single removal still under way in the helper when the deletion's wait
// for it ends (the helper's end shut its link while the removal ran on, or
// the user pressed Stop) is never reported kept while it may still complete:
// a removal that returns a moment later is reported removed and counted, and
// one that returns only after the deletion has reported is told as not known
// yet. Held to the census of the disk once the removal returned. A file of
// the user's collected alone in a folder the user may not write to. Runs as
// 'nobody', with the helper's test server.
TEST(FileDeletionRequest, ARemovalStillUnderWayWhenTheWaitEndsIsNeverReportedKept)
{
    constexpr uint64_t kFileBytes = 5000;
    enum class Returns { AMomentLater, AfterTheReport };
    const struct Case {
        const char* name;
        bool linkEnds; // else the user stops the deletion
        Returns returns;
    } cases[] = {
        {"the helper's end, its removal returns a moment later", true, Returns::AMomentLater},
        {"the helper's end, its removal returns after the report", true, Returns::AfterTheReport},
        {"the user's Stop, its answer comes a moment later", false, Returns::AMomentLater},
        {"the user's Stop, its answer comes after the report", false, Returns::AfterTheReport},
    };
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const auto connection = RootHelperServer::inheritedConnection();
    if (!connection)
        GTEST_SKIP() << "the helper's test server must run as root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "folder");
        const std::string file = temp / "folder/f";
        writeFile(file, kFileBytes);
        const std::optional<ObjectOnDisk> scanned = objectAt(file);
        ASSERT_TRUE(scanned);
        Model model = scanModel(temp.path());
        ASSERT_NE(model.find("folder/f"), nullptr);
        ASSERT_EQ(chmod((temp / "folder").c_str(), 0555), 0);

        const auto helper = std::make_shared<LateHelper>(proxy, c.linkEnds);
        std::atomic<FileDeletionRequest*> deletion{nullptr};
        if (!c.linkEnds)
            helper->onSent = [&] { deletion.load()->stopWithResult(kFileRequestResultStopped); };
        helper->due = [&] {
            FileDeletionRequest* request = deletion.load();
            if (c.returns == Returns::AfterTheReport)
                return request->isFinished();
            return c.linkEnds ? request->isAdminGone() : request->isStopped();
        };
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("folder/f"))});
        parameters.adminHelperGateway
            = std::make_shared<ServerGateway>(helper, [helper] { return helper->running.load(); });
        auto run = runDeletion(std::move(parameters), [&](FileDeletionRequest& request) { deletion = &request; });
        EXPECT_TRUE(test::waitForProgress([&] { return helper->answered.load(); }, [] { return 0; }))
            << "the removal never returned";
        ASSERT_EQ(chmod((temp / "folder").c_str(), 0755), 0);

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, c.linkEnds ? kFileRequestResultHelperUnavailable : kFileRequestResultStopped);
        ASSERT_FALSE(objectCensus(temp.path()).count(*scanned)) << "the helper removed it";
        ASSERT_EQ(outcome.outputItems.size(), 1u);
        if (c.returns == Returns::AMomentLater) {
            EXPECT_EQ(outcome.outputItems[0], nullptr) << run->request->debugLog();
            EXPECT_EQ(outcome.deletedBytes, kFileBytes);
            EXPECT_TRUE(outcome.survivorReasons.empty()) << run->request->debugLog();
        } else {
            EXPECT_EQ(outcome.deletedBytes, 0u);
            ASSERT_EQ(outcome.survivorReasons.size(), 1u) << "reported kept\n" << run->request->debugLog();
            EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::HelperAnswerLost)
                << DeletionFailureKindName(outcome.survivorReasons[0].kind);
            EXPECT_EQ(outcome.survivorReasons[0].path, file);
        }
    }
    connection->invalidate();
}

// An entry of a collected folder whose removal is still under way in the
// helper when the deletion's wait for it ends, and returns only after the
// deletion has reported (the helper's end waits for it longer than the
// deletion watches it, and a removal held in the file system may return
// later still), is told "not known yet" at itself, never left to the
// helper's absence or to a Stop as if it were kept: its folder stays, and what
// is left of it is not known. A collected folder of the user's holds root's
// sticky folder, which all may write to, with root's file in it that only
// root may remove. Made as root; the rest runs as 'nobody', with the
// helper's test server.
TEST(FileDeletionRequest, AnEntryOfACollectedFolderStillUnderWayWhenTheWaitEndsIsToldNotKnownYet)
{
    const struct Case {
        const char* name;
        const char* folder; // collected, one for each case: root's entry goes once
        bool linkEnds; // else the user stops the deletion
    } cases[] = {
        {"the helper's end", "end", true},
        {"the user's Stop", "stop", false},
    };
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        ASSERT_EQ(chown(temp->path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        for (const Case& c : cases) {
            makeDirectory(*temp / c.folder);
            makeDirectory(*temp / c.folder + "/S", 01777);
            writeFile(*temp / c.folder + "/S/s", 5000, false);
            ASSERT_EQ(chown((*temp / c.folder).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!root || !connection)
        GTEST_SKIP() << "root's files and the helper's test server need root: run this test as root";
    const std::string base = root;
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = base + "/" + c.folder + "/S/s";
        const std::optional<ObjectOnDisk> removed = objectAt(entry);
        ASSERT_TRUE(removed);
        Model model = scanModel(base);
        const auto helper = std::make_shared<LateHelper>(proxy, c.linkEnds);
        std::atomic<FileDeletionRequest*> deletion{nullptr};
        if (!c.linkEnds)
            helper->onSent = [&] { deletion.load()->stopWithResult(kFileRequestResultStopped); };
        helper->due = [&] { return deletion.load()->isFinished(); };
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find(c.folder))});
        parameters.adminHelperGateway
            = std::make_shared<ServerGateway>(helper, [helper] { return helper->running.load(); });
        auto run = runDeletion(std::move(parameters), [&](FileDeletionRequest& request) { deletion = &request; });
        EXPECT_TRUE(test::waitForProgress([&] { return helper->answered.load(); }, [] { return 0; }))
            << "the removal never returned";

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, c.linkEnds ? kFileRequestResultHelperUnavailable : kFileRequestResultStopped);
        EXPECT_FALSE(objectCensus(base).count(*removed)) << "the helper removed it";
        EXPECT_EQ(outcome.deletedBytes, 0u);
        ASSERT_EQ(outcome.outputItems.size(), 1u);
        EXPECT_NE(outcome.outputItems[0], nullptr) << "its folder stays\n" << run->request->debugLog();
        ASSERT_EQ(outcome.survivorReasons.size(), 1u) << "reported kept\n" << run->request->debugLog();
        EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::HelperAnswerLost)
            << DeletionFailureKindName(outcome.survivorReasons[0].kind);
        EXPECT_EQ(outcome.survivorReasons[0].path, entry);
    }
    connection->invalidate();
}

// A manual clock that counts the readings taken of it: a wait that has begun
// on it has read it.
class ReadClock final : public dispatch::Clock {
public:
    dispatch::TimePoint now() const override
    {
        ++readings;
        return clock_.now();
    }
    uint64_t addTimer(dispatch::TimePoint deadline, std::function<void()> fire) override
    {
        return clock_.addTimer(deadline, std::move(fire));
    }
    void removeTimer(uint64_t id) override { clock_.removeTimer(id); }
    void advance(dispatch::Duration step) { clock_.advance(step); }
    mutable std::atomic<int> readings{0};

private:
    dispatch::ManualClock clock_;
};

// After a Stop the deletion waits its bounded while for the answer the
// helper owes, on a clock the test steps: it does not end before the wait is
// up (an answer may still come), however often it looks while the clock
// stands still, and ends once it is, the file the helper had "not known
// yet". The helper reads its socket and never answers. A file of the user's
// in a folder the user may not write to, over a real connection. Runs as
// 'nobody'.
TEST(FileDeletionRequest, AStopWaitsItsBoundForTheHelpersAnswer)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    makeDirectory(temp / "closed");
    writeFile(temp / "closed/inside", 10);
    Model model = scanModel(temp.path());
    ASSERT_EQ(chmod((temp / "closed").c_str(), 0555), 0);

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    dispatch::ManualClock connectionClock; // the connection's stall bound never passes here
    const auto connection = IpcConnection::create(fds[0]);
    connection->setClock(connectionClock);
    connection->resume();
    std::atomic<uint64_t> read{0};
    std::thread reader([&read, fd = fds[1]] {
        char bytes[4096];
        for (ssize_t count; (count = ::read(fd, bytes, sizeof bytes)) > 0;)
            read += uint64_t(count);
    });
    // A main thread held by a send turns no loop: freed from here, and
    // the test fails.
    std::mutex guardMutex;
    std::condition_variable guardChanged;
    bool over = false, held = false;
    std::thread guard([&] {
        std::unique_lock lock(guardMutex);
        if (!guardChanged.wait_for(lock, 120s, [&] { return over; })) {
            held = true;
            connection->shutDown();
        }
    });

    ReadClock clock;
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("closed/inside"))});
    parameters.clock = &clock;
    parameters.adminHelperGateway = std::make_shared<ServerGateway>(std::make_shared<AdminHelperProxy>(connection),
                                                                    [connection] { return connection->isValid(); });
    parameters.volumePath = "/";
    parameters.supportsPhysicalSize = false;
    const auto request = FileDeletionRequest::create(std::move(parameters));
    Recorder recorder;
    request->setDelegate(&recorder);
    request->start();
    // What reached the helper's end: the polls go on as long as that grows.
    const auto sent = [&] {
        int inSocket = 0;
        ioctl(fds[1], FIONREAD, &inSocket);
        return read.load() + uint64_t(inSocket) + connection->queuedLength();
    };
    EXPECT_TRUE(test::waitForProgress([&] { return read > 0; }, [&] { return sent(); }));
    request->stopWithResult(kFileRequestResultStopped);
    // Only a wait under way reads the clock: it began at its first reading,
    // and it looked again while the clock stood still, each look without an
    // end.
    constexpr int kLooks = 3;
    EXPECT_TRUE(test::waitForProgress([&] { return clock.readings >= kLooks || recorder.calls > 0; },
                                      [&] {
                                          request->progress();
                                          return std::make_pair(sent(), clock.readings.load());
                                      }));
    EXPECT_EQ(recorder.calls, 0) << "ended before its wait for the helper's answer was up\n" << request->debugLog();
    clock.advance(1min);
    EXPECT_TRUE(test::waitForProgress([&] { return recorder.calls > 0; },
                                      [&] { return std::make_pair(request->progressPhase(), request->progress()); }));
    {
        std::lock_guard lock(guardMutex);
        over = true;
        guardChanged.notify_all();
    }
    guard.join();
    EXPECT_FALSE(held) << "the main thread waited on the helper's socket";

    const DeletionOutcome& outcome = recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultStopped);
    ASSERT_EQ(outcome.survivorReasons.size(), 1u) << request->debugLog();
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::HelperAnswerLost)
        << DeletionFailureKindName(outcome.survivorReasons[0].kind);
    EXPECT_EQ(outcome.survivorReasons[0].path, temp / "closed/inside");
    connection->invalidate();
    reader.join();
    close(fds[1]);
    ASSERT_EQ(chmod((temp / "closed").c_str(), 0755), 0);
    EXPECT_TRUE(exists(temp / "closed/inside"));
}

// A helper whose deletion requests (operations 5 and 8) are cut mid-way:
// each starts by running `work` (what the helper removes before it is cut)
// and never answers; its progress reports `removed` for every request, and
// once the deletion has heard that, `cut` runs (the helper's end, or the
// user's Stop) on the main thread.
class CutRequestHelper final : public test::NullAdminHelper {
public:
    std::atomic<bool> running{true};
    std::atomic<int> started{0};
    std::atomic<int> scansStarted{0}; // of `started`, operation 8's
    std::function<void()> work;
    std::function<void()> cut;
    AdminRemovedSoFar removed;
    void startModelDeletionRequest(uint64_t, const std::string&, const AdminData&, bool, bool, double, uint64_t,
                                   DeletionReply) override
    {
        begin();
    }
    void startScanDeletionRequest(uint64_t, const std::string&, const FirmLinkNodeRef&, const AdminData&, bool, bool,
                                  double, uint64_t, DeletionReply) override
    {
        ++scansStarted;
        begin();
    }
    void getProgressOfModelDeletionRequests(const std::vector<uint64_t>& ids, DeletionProgressReply reply) override
    {
        report(ids, reply);
    }
    void getProgressOfScanDeletionRequests(const std::vector<uint64_t>& ids, DeletionProgressReply reply) override
    {
        report(ids, reply);
    }

private:
    void begin()
    {
        if (work)
            work();
        ++started;
    }
    void report(const std::vector<uint64_t>& ids, const DeletionProgressReply& reply)
    {
        if (started == 0)
            return reply(std::vector<uint64_t>(ids.size()), std::vector<double>(ids.size()), 0, {});
        reply(std::vector<uint64_t>(ids.size()), std::vector<double>(ids.size()), 0,
              std::vector<AdminRemovedSoFar>(ids.size(), removed));
        if (auto once = std::exchange(cut, nullptr))
            once();
    }
};

// A helper's deletion request cut mid-way (its end, or the user's Stop while
// it is still at work) counts what the helper reported it had removed, and
// the folder it leaves is never told kept as if nothing went: its reason
// says its fate is not known. Held to the census of the disk. A folder of
// the user's closed to the user inside a collected folder; the stand-in
// helper opens it to remove some of its files. The model deletion sends it
// (operation 5); one the scan never saw is the rescan's to send (operation
// 8). Runs as 'nobody' when run as root.
TEST(FileDeletionRequest, AHelperRequestCutMidWayCountsWhatItReportedRemoved)
{
    constexpr int kFiles = 10, kRemoved = 6;
    constexpr uint64_t kFileBytes = 1000;
    const struct Case {
        const char* name;
        bool linkEnds; // else the user stops the deletion
        bool byRescan; // the scan never saw the closed folder
    } cases[] = {
        {"the helper's end", true, false},
        {"the user's Stop while it works", false, false},
        {"the helper's end, the rescan's request", true, true},
        {"the user's Stop while it works, the rescan's request", false, true},
    };
    QV_CONTINUE_UNPRIVILEGED();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        makeDirectory(temp / "col");
        makeDirectory(temp / "col/R");
        for (int f = 0; f < kFiles; ++f)
            writeFile(temp / ("col/R/r" + std::to_string(f)), kFileBytes, false);
        const auto before = census(temp.path());
        ASSERT_EQ(chmod((temp / "col/R").c_str(), 0), 0);
        Model model = scanModel(temp.path());
        ASSERT_NE(model.find("col"), nullptr);
        if (c.byRescan)
            static_cast<DirectoryItem*>(model.find("col"))->removeObjectFromChildItems(model.find("col/R"));

        const auto helper = std::make_shared<CutRequestHelper>();
        helper->work = [&] {
            chmod((temp / "col/R").c_str(), 0755);
            for (int f = 0; f < kRemoved; ++f)
                unlink((temp / ("col/R/r" + std::to_string(f))).c_str());
            chmod((temp / "col/R").c_str(), 0);
            helper->removed = {kRemoved, kRemoved * kFileBytes};
        };
        std::atomic<FileDeletionRequest*> deletion{nullptr};
        helper->cut = [&] {
            if (c.linkEnds)
                helper->running = false;
            else
                deletion.load()->stopWithResult(kFileRequestResultStopped);
        };
        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
        parameters.adminHelperGateway
            = std::make_shared<ServerGateway>(helper, [helper] { return helper->running.load(); });
        auto run = runDeletion(std::move(parameters), [&](FileDeletionRequest& request) { deletion = &request; });
        ASSERT_EQ(chmod((temp / "col/R").c_str(), 0755), 0);

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(helper->started, 1);
        EXPECT_EQ(helper->scansStarted, c.byRescan ? 1 : 0);
        EXPECT_EQ(outcome.result, c.linkEnds ? kFileRequestResultHelperUnavailable : kFileRequestResultStopped);
        EXPECT_EQ(outcome.deletedBytes, bytesThatLeft(before, census(temp.path()))) << run->request->debugLog();
        EXPECT_EQ(outcome.deletedBytes, kRemoved * kFileBytes);
        ASSERT_EQ(outcome.survivorReasons.size(), 1u) << "told kept as if nothing went\n" << run->request->debugLog();
        EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::HelperAnswerLost)
            << DeletionFailureKindName(outcome.survivorReasons[0].kind);
        EXPECT_EQ(outcome.survivorReasons[0].path, temp / "col/R");
    }
}

// The entries of `folder` still there.
size_t entriesLeft(const std::string& folder)
{
    size_t count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        closedir(dir);
    }
    return count;
}

// Once the helper is gone mid-way (its process or its link ended, found by
// the task that waited for it), nothing more is sent to it and no removal
// starts, wherever the deletion is: among the entries its model deletion
// sends, among those its rescan sends (files the scan never saw), or between
// an entry's look before its removal and its hand-over, where another
// branch's wait found the helper gone. What is left stays, for the helper's
// absence. The files are root's, in root's sticky folder that all may write
// to: only root may remove them, one at a time. Made as root; the rest runs
// as 'nobody', with the helper's test server.
TEST(FileDeletionRequest, OnceTheHelperIsGoneNothingIsSentToItAndNoRemovalStarts)
{
    constexpr int kFiles = 30;
    constexpr uint64_t kFileBytes = 10;
    const struct Case {
        const char* name;
        bool scanSawAll; // else the scan saw f0 alone: the others came after it
        int endAt;       // the entry sent at which the helper ends; 0: another branch finds it gone
        int removed;     // by the helper before it went
    } cases[] = {
        {"in the model deletion", true, 3, 2},
        {"in the rescan", false, 3, 2},
        {"between an entry's look and its hand-over", true, 0, 1},
    };
    std::optional<TempDir> temp;
    LockedRootCleanup cleanup;
    std::optional<RootHelperServer> server;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        temp.emplace();
        ASSERT_EQ(chown(temp->path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const std::string folder = *temp / ("t" + std::to_string(i));
            makeDirectory(folder, 01777);
            for (int f = 0; f < kFiles; ++f)
                writeFile(folder + "/f" + std::to_string(f), kFileBytes, false);
        }
        setenv("QV_TEST_LOCKED_ROOT", temp->path().c_str(), 1);
        server.emplace();
        ASSERT_TRUE(server->started()) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    }
    QV_CONTINUE_UNPRIVILEGED();
    const char* root = getenv("QV_TEST_LOCKED_ROOT");
    const auto connection = RootHelperServer::inheritedConnection();
    if (!root || !connection)
        GTEST_SKIP() << "root's files and the helper's test server need root: run this test as root";
    const auto proxy = std::make_shared<AdminHelperProxy>(connection);
    struct Unhook {
        ~Unhook() { test::g_unlinkat = nullptr; }
    } unhook;

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "t" + std::to_string(i);
        const std::string folder = std::string(root) + "/" + name;
        Model model = scanModel(root);
        auto* scanned = static_cast<DirectoryItem*>(model.find(name));
        ASSERT_NE(scanned, nullptr);
        if (!c.scanSawAll)
            for (int f = 1; f < kFiles; ++f)
                scanned->removeObjectFromChildItems(model.find(name + "/f" + std::to_string(f)));
        const auto helper = std::make_shared<EndingHelper>(proxy, c.endAt, false);
        std::atomic<FileDeletionRequest*> deletion{nullptr};
        helper->deletionFoundItGone = [&] { return deletion.load() && deletion.load()->isAdminGone(); };
        // A removal starts where the name tried changes: one removal tries
        // its entry again once it has cleared what it may.
        std::mutex removing;
        std::string lastTried;
        int removalsOnceGone = 0;
        bool foundGone = false;
        test::g_unlinkat = [&](int directoryFD, const char* entry, int flags) {
            std::lock_guard lock(removing);
            const bool starts = std::exchange(lastTried, entry) != entry;
            if (helper->deletionFoundItGone())
                removalsOnceGone += starts;
            else if (c.endAt == 0 && helper->sent == 1 && !std::exchange(foundGone, true)) {
                // What a task on another branch does once its wait found
                // the helper gone.
                helper->running = false;
                deletion.load()->atomicSetResultAndStop(kFileRequestResultHelperUnavailable, false);
            }
            return test::systemUnlinkat(directoryFD, entry, flags);
        };

        FileDeletionRequest::Parameters parameters = collect({Ref<Item>(scanned)});
        parameters.adminHelperGateway
            = std::make_shared<ServerGateway>(helper, [helper] { return helper->running.load(); });
        auto run = runDeletion(std::move(parameters), [&](FileDeletionRequest& request) { deletion = &request; });
        test::g_unlinkat = nullptr;

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultHelperUnavailable);
        EXPECT_EQ(helper->sentOnceGone, 0) << "sent to a helper the deletion had found gone";
        EXPECT_EQ(removalsOnceGone, 0) << "removals started once the helper was found gone";
        EXPECT_EQ(helper->sent, c.endAt != 0 ? c.endAt : 1);
        EXPECT_EQ(entriesLeft(folder), size_t(kFiles - c.removed));
        EXPECT_EQ(outcome.deletedBytes, c.removed * kFileBytes) << run->request->debugLog();
        ASSERT_EQ(outcome.survivorReasons.size(), 1u) << run->request->debugLog();
        const DeletionSurvivorReason& reason = outcome.survivorReasons[0];
        EXPECT_EQ(reason.item->name(), name);
        // An entry sent as the helper went may still go: not known yet.
        // Without one, what stays, stays for the helper's absence.
        const DeletionFailureKind kind
            = c.endAt != 0 ? DeletionFailureKind::HelperAnswerLost : DeletionFailureKind::HelperUnavailable;
        EXPECT_EQ(reason.kind, kind) << DeletionFailureKindName(reason.kind);
        EXPECT_EQ(reason.helperCouldRemove, c.endAt == 0);
    }
    connection->invalidate();
}

// Root deletes a locked entry by clearing its lock first, which frees its
// name for a moment: a process of the user's that gives the name to an
// object of its own, or the entry another name, right then, leaves the
// entry in place, locked again, and the outcome says it changed since the
// scan and counts none of its bytes, whatever went at its name meanwhile (a
// locked folder, too, stays reported where nothing is left at its name).
// Run as root, as the helper deletes.
TEST(FileDeletionRequest, ALockedEntryWhoseNameChangesOnceUnlockedStaysChangedAndCountsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "clearing a lock needs root";
    using test::NameRace;
    struct Race {
        bool folderEntry; // the locked entry is an empty folder, not a file
        NameRace race;
    };
    for (const Race kind : {Race{false, NameRace::ExchangeFile}, Race{false, NameRace::ExchangeFolder},
                            Race{false, NameRace::ExchangeFifo}, Race{false, NameRace::ExchangeSymlink},
                            Race{false, NameRace::AddLink}, Race{true, NameRace::ExchangeFolder}})
    for (const bool inTheRemoval : {true, false}) {
        const NameRace race = kind.race;
        SCOPED_TRACE(std::string(kind.folderEntry ? "a folder " : "a file ") + nameRaceName(race)
                     + (inTheRemoval ? " in the removal" : " right after the clear"));
        TempDir temp;
        makeDirectory(temp / "col");
        if (kind.folderEntry)
            makeDirectory(temp / "col/x");
        else
            writeFile(temp / "col/x", 102400);
        writeFile(temp / "col/y", 4096);
        const std::string entry = temp / "col/x";
        struct Unlock {
            std::string path;
            ~Unlock()
            {
                test::g_unlinkat = nullptr;
                test::g_afterUnlock = nullptr;
                for (const char* name : {"/x", "/theirs"})
                    fs::setFileFlags((path + name).c_str(), 0);
            }
        } unlock{temp / "col"};
        if (fs::setFileFlags(entry.c_str(), fs::kFileFlagImmutable) != 0)
            GTEST_SKIP() << "this file system cannot lock a file";
        struct stat original;
        ASSERT_EQ(lstat(entry.c_str(), &original), 0);
        Model model = scanModel(temp.path());
        ASSERT_NE(model.find("col/x"), nullptr);
        ASSERT_NE(model.find("col/y"), nullptr);
        const auto census0 = census(temp.path());

        const int colFD = open((temp / "col").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(colFD, 0);
        std::atomic<bool> cleared{false}, acted{false};
        std::atomic<int> raced{-1};
        const auto act = [&] {
            if (!acted.exchange(true))
                raced = test::raceName(colFD, "x", race, "theirs");
        };
        test::g_afterUnlock = [&](int) {
            cleared = true;
            if (!inTheRemoval)
                act();
        };
        test::g_unlinkat = [&](int directoryFD, const char* name, int flags) {
            if (inTheRemoval && cleared && std::strcmp(name, "x") == 0)
                act();
            return test::systemUnlinkat(directoryFD, name, flags);
        };
        auto run = runDeletion(collect({Ref<Item>(model.find("col/x")), Ref<Item>(model.find("col/y"))}));
        test::g_unlinkat = nullptr;
        test::g_afterUnlock = nullptr;
        close(colFD);

        const DeletionOutcome& outcome = run->recorder.outcome;
        ASSERT_TRUE(acted);
        EXPECT_EQ(raced, 0) << std::strerror(raced);
        EXPECT_EQ(outcome.result, kFileRequestResultNone) << run->request->debugLog();
        EXPECT_FALSE(exists(temp / "col/y"));
        struct stat kept;
        ASSERT_EQ(lstat((temp / "col/theirs").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_ino, original.st_ino) << "the entry stays, at the name it was given";
        uint32_t flags = 0;
        EXPECT_EQ(fs::getFileFlags((temp / "col/theirs").c_str(), &flags), 0);
        EXPECT_EQ(flags, uint32_t(fs::kFileFlagImmutable)) << "locked again";
        // What the race left at the entry's name is new, and may have been
        // given the number of an inode the deletion freed (y's).
        auto after = census(temp.path());
        struct stat left;
        if (lstat((temp / "col/x").c_str(), &left) == 0 && left.st_ino != original.st_ino)
            after.erase(left.st_ino);
        EXPECT_EQ(outcome.deletedBytes, bytesThatLeft(census0, after));
        EXPECT_EQ(outcome.deletedBytes, 4096u) << "y alone";
        ASSERT_EQ(outcome.survivorReasons.size(), 1u) << run->request->debugLog();
        EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::ChangedSinceScan)
            << DeletionFailureKindName(outcome.survivorReasons[0].kind);
        EXPECT_EQ(outcome.survivorReasons[0].path, entry);
        EXPECT_EQ(outcome.survivorReasons[0].item->name(), "x");
    }
}

// Two links of one restricted folder: the helper is asked once, and the
// second link is reported gone only when the folder really is.
TEST(FileRestrictedScanDeletionConcurrentTask, ASecondLinkIsGoneOnlyWhenTheFolderIs)
{
    TempDir temp;
    auto helper = std::make_shared<ScriptedHelper>();
    // The helper says "gone" without touching anything.
    helper->onScanDeletion = [](const std::string&, AdminHelperProtocol::DeletionReply reply) {
        reply(std::nullopt, 1, 0, 0, {});
    };
    FileDeletionRequest::Parameters parameters = collect({});
    parameters.adminHelperGateway = std::make_shared<ScriptedGateway>(helper);
    auto request = FileDeletionRequest::create(parameters);
    DeletionDirectoryRef parent;
    ASSERT_EQ(DeletionDirectory::openPath(temp.path(), &parent), 0);

    for (const bool removedMeanwhile : {false, true}) {
        SCOPED_TRACE(removedMeanwhile ? "removed meanwhile" : "still there");
        makeDirectory(temp / "shared");
        const std::string path = temp / "shared";
        auto link = [&] {
            Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
            folder->setXName(XStringCreate("shared"));
            folder->setHardlink(LinkType::Unsettled, 5, removedMeanwhile ? 78 : 77);
            return FileRestrictedScanDeletionConcurrentTask::create(request, strdup(path.c_str()), path.size(),
                                                                    nullptr, folder, parent, nullptr);
        };
        const int asked = helper->scanDeletions;
        auto first = link();
        first->performWithBuffer(nullptr);
        EXPECT_FALSE(first->hasSurvived());
        if (removedMeanwhile) {
            ASSERT_EQ(rmdir(path.c_str()), 0);
        }
        auto second = link();
        second->performWithBuffer(nullptr);
        EXPECT_EQ(helper->scanDeletions, asked + 1);
        EXPECT_EQ(second->hasSurvived(), !removedMeanwhile);
        if (!removedMeanwhile) {
            EXPECT_TRUE(second->currDir()->isRestricted());
            rmdir(path.c_str());
        }
    }
}

// A folder that is closed between the check that sends closed folders to the
// helper and the rescan's read of it (as an unprivileged user, for whom the
// closed mode holds): it stays as the scan knew it, with its size, marked,
// and reported; never an empty folder of 0 bytes.
TEST(FileScanDeletionConcurrentTask, AFolderThatCannotBeReadKeepsWhatTheScanKnew)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir temp;
    const std::string path = temp / "col";
    makeDirectory(path);
    writeFile(path + "/a", 100000);
    writeFile(path + "/b", 100000);
    makeDirectory(path + "/sub");
    writeFile(path + "/sub/c", 5000);
    Model model = scanModel(temp.path());
    auto* scanned = static_cast<DirectoryItem*>(model.find("col"));
    ASSERT_NE(scanned, nullptr);
    const uint64_t folders = folderBytes({path, path + "/sub"});
    ASSERT_EQ(scanned->sizeInBytes(), 205000u + folders);

    auto request = FileDeletionRequest::create(collect({}));
    DeletionDirectoryRef parent;
    ASSERT_EQ(DeletionDirectory::openPath(temp.path(), &parent), 0);
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    folder->copyXNameFromXString(scanned->xName());
    folder->setFileID(scanned->fileID());
    auto task = FileScanDeletionConcurrentTask::create(request, FolderPath::makeRoot(path), nullptr, folder, parent, 0,
                                                       false, nullptr);
    task->setScannedModel(Ref<DirectoryItem>(scanned), ScanStartTimeOfHolder(*scanned));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    std::vector<uint8_t> buffer(FileScanDeletionConcurrentTask::kRecommendedAttributeBufferSize);
    EXPECT_TRUE(task->performWithBuffer(buffer.data()).empty());
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);

    EXPECT_TRUE(task->hasSurvived());
    EXPECT_EQ(folder->sizeInBytes() - folder->ownSizeInBytes(), 205000u + folderBytes({path + "/sub"}));
    EXPECT_EQ(folder->childCount(), 3u);
    EXPECT_TRUE(folder->isReadError());
    EXPECT_NE(request->debugLog().find(path + ": "), std::string::npos) << request->debugLog();
    for (const char* name : {"a", "b", "sub/c"})
        EXPECT_TRUE(exists(path + "/" + name)) << name;
}

// The logical size of a folder on tmpfs counts 20 bytes an entry, and
// shrinks as each entry goes: by its own removal the folder measures 40
// bytes. A deletion counts as freed what the scan counted, as du -sb does
// before it: the folder's own size as scanned, whether the model deletion
// removes it or, when it gained an entry after the scan, its rescan does.
TEST(FileDeletionRequest, OnTmpfsAFolderFreesItsOwnSizeAsTheScanCountedIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir temp;
    if (mount("tmpfs", temp.path().c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{temp.path()};

    for (const bool gainsAnEntry : {false, true}) {
        SCOPED_TRACE(gainsAnEntry ? "an entry added after the scan" : "as scanned");
        const std::string col = temp / "col";
        makeDirectory(col);
        for (int i = 0; i < 900; ++i)
            writeFile(col + "/f" + std::to_string(i), 3, false);
        makeDirectory(col + "/empty");
        Model model = scannedModel(temp.path());
        Item* scanned = model.find("col");
        ASSERT_NE(scanned, nullptr);
        // 900 files of 3 B, and 20 B for each of the 901 entries and 2 more
        // of the folder, 40 B of the empty one: du -sb's 20,800.
        const uint64_t counted = 900 * 3 + folderBytes({col, col + "/empty"});
        ASSERT_EQ(counted, 20800u);
        EXPECT_EQ(scanned->sizeInBytes(), counted);
        uint64_t added = 0;
        if (gainsAnEntry) {
            writeFile(col + "/late", 5, false);
            added = 5;
        }

        auto run = runDeletion(collect({Ref<Item>(scanned)}));

        const DeletionOutcome& outcome = run->recorder.outcome;
        EXPECT_EQ(outcome.result, kFileRequestResultNone);
        EXPECT_FALSE(exists(col));
        EXPECT_EQ(outcome.inputSurvivedItems.size(), gainsAnEntry ? 1u : 0u) << "the rescan's turn";
        EXPECT_EQ(outcome.deletedBytes, counted + added) << run->request->debugLog();
    }
}

// ----- An immutable file, deleted without the right to unlock it --------------------------

// The part that runs in a process without CAP_LINUX_IMMUTABLE (even root
// cannot clear the flag there): selected and pointed at its folder by the
// parent test below.
TEST(FileDeletionRequestImmutableChild, RunsWithoutTheRightToUnlock)
{
    const char* root = std::getenv("QV_DELETION_IMMUTABLE_ROOT");
    if (!root)
        GTEST_SKIP() << "runs only inside FileDeletionRequest.ImmutableFileSurvivesWithThePathToIt";
    const std::string base = root;
    Model model = scanModel(base);
    auto gateway = std::make_shared<RefusingGateway>();
    FileDeletionRequest::Parameters parameters = collect({Ref<Item>(model.find("col"))});
    parameters.adminHelperGateway = gateway;
    parameters.maxConcurrentTaskCount = 2;
    auto run = runDeletion(std::move(parameters));
    const DeletionOutcome& outcome = run->recorder.outcome;

    // The user refused the helper: not an error; the file keeps its EPERM.
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    EXPECT_EQ(gateway->acquisitions, 1);
    ASSERT_EQ(outcome.inputSurvivedItems.size(), 1u);
    ASSERT_EQ(outcome.outputItems.size(), 1u);
    auto* col = static_cast<DirectoryItem*>(outcome.outputItems[0].get());
    ASSERT_NE(col, nullptr);
    ASSERT_TRUE(col->isDirectory());
    EXPECT_EQ(col->name(), "col");
    // Exactly the path down to the file, with its size.
    ASSERT_EQ(col->childCount(), 1u);
    auto* d1 = static_cast<DirectoryItem*>(col->childItems()[0].get());
    EXPECT_EQ(d1->name(), "d1");
    ASSERT_EQ(d1->childCount(), 1u);
    auto* d2 = static_cast<DirectoryItem*>(d1->childItems()[0].get());
    EXPECT_EQ(d2->name(), "d2");
    ASSERT_EQ(d2->childCount(), 1u);
    EXPECT_EQ(d2->childItems()[0]->name(), "locked");
    EXPECT_EQ(d2->childItems()[0]->sizeInBytes(), 1000u);
    // The folders that stay count themselves too.
    EXPECT_EQ(col->sizeInBytes(), 1000u + folderBytes({base + "/col", base + "/col/d1", base + "/col/d1/d2"}));
    EXPECT_EQ(outcome.deletedBytes, 10u + 20u + 30u);
    // The reason names the file, however deep, once, and says it is locked
    // rather than refused for its permissions.
    ASSERT_EQ(outcome.survivorReasons.size(), 1u);
    EXPECT_EQ(outcome.survivorReasons[0].kind, DeletionFailureKind::Locked);
    EXPECT_EQ(outcome.survivorReasons[0].path, base + "/col/d1/d2/locked");
    EXPECT_EQ(outcome.survivorReasons[0].item.get(), col);

    // Without any helper at all, the same file ends the deletion with result 4.
    Model again = scanModel(base);
    auto unavailable = runDeletion(collect({Ref<Item>(again.find("col"))}));
    EXPECT_EQ(unavailable->recorder.outcome.result, kFileRequestResultHelperUnavailable);
    EXPECT_TRUE(exists(base + "/col/d1/d2/locked"));
    ASSERT_EQ(unavailable->recorder.outcome.survivorReasons.size(), 1u);
    EXPECT_EQ(unavailable->recorder.outcome.survivorReasons[0].kind, DeletionFailureKind::Locked);

    // The same refusal beside a subfolder whose task was already handed out:
    // the stop drops that task, and the folder still stays with its reason.
    Model beside = scanModel(base);
    auto unfinished = runDeletion(collect({Ref<Item>(beside.find("col2"))}));
    const DeletionOutcome& besideOutcome = unfinished->recorder.outcome;
    EXPECT_EQ(besideOutcome.result, kFileRequestResultHelperUnavailable);
    EXPECT_TRUE(exists(base + "/col2/locked"));
    ASSERT_EQ(besideOutcome.inputSurvivedItems.size(), 1u);
    EXPECT_EQ(besideOutcome.inputSurvivedItems[0].get(), beside.find("col2"));
    ASSERT_EQ(besideOutcome.survivorReasons.size(), 1u);
    EXPECT_EQ(besideOutcome.survivorReasons[0].kind, DeletionFailureKind::Locked);
    EXPECT_EQ(besideOutcome.survivorReasons[0].path, base + "/col2/locked");
}

TEST(FileDeletionRequest, ImmutableFileSurvivesWithThePathToIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file immutable needs root";
    TempDir temp;
    makeDirectory(temp / "col");
    writeFile(temp / "col/a", 10);
    makeDirectory(temp / "col/d1");
    writeFile(temp / "col/d1/b", 20);
    makeDirectory(temp / "col/d1/d2");
    writeFile(temp / "col/d1/d2/c", 30);
    writeFile(temp / "col/d1/d2/locked", 1000);
    writeFile(temp / "outside", 5);
    // A subfolder made first, so that its file ID comes before the locked file's.
    makeDirectory(temp / "col2");
    makeDirectory(temp / "col2/sub");
    writeFile(temp / "col2/sub/e", 40);
    writeFile(temp / "col2/locked", 500);
    const std::string locked = temp / "col/d1/d2/locked";
    const std::string lockedBeside = temp / "col2/locked";
    if (fs::setFileFlags(locked.c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    struct Unlock {
        std::string path;
        ~Unlock() { fs::setFileFlags(path.c_str(), 0); }
    } unlock{locked}, unlockBeside{lockedBeside};
    ASSERT_EQ(fs::setFileFlags(lockedBeside.c_str(), fs::kFileFlagImmutable), 0);

    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The capability goes from the bounding set, so the program run
        // next never has it, root or not.
        if (prctl(PR_CAPBSET_DROP, CAP_LINUX_IMMUTABLE, 0, 0, 0) != 0)
            _exit(125);
        setenv("QV_DELETION_IMMUTABLE_ROOT", temp.path().c_str(), 1);
        char filter[] = "--gtest_filter=FileDeletionRequestImmutableChild.*";
        char* argv[] = {exe, filter, nullptr};
        execv(exe, argv);
        _exit(126);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 125)
        GTEST_SKIP() << "cannot drop a capability here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the deletion without the right to unlock failed its checks";

    EXPECT_TRUE(exists(locked));
    EXPECT_TRUE(exists(temp / "outside"));
    EXPECT_FALSE(exists(temp / "col/a"));
    EXPECT_FALSE(exists(temp / "col/d1/b"));
    EXPECT_FALSE(exists(temp / "col/d1/d2/c"));
}

// A refusal is told as a lock where the entry or its folder carries a
// locking flag, naming the one that carries it; other kinds, and refusals
// without a flag, stay as they were.
TEST(DeletionFailureKind, ARefusalOfALockedEntryOrOfAnEntryInALockedFolderIsALock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "setting locking flags needs root";
    TempDir temp;
    writeFile(temp / "plain", 1);
    writeFile(temp / "locked", 1);
    makeDirectory(temp / "folder");
    writeFile(temp / "folder/inside", 1);
    struct Unlock {
        std::vector<std::string> paths;
        ~Unlock()
        {
            for (const std::string& path : paths)
                fs::setFileFlags(path.c_str(), 0);
        }
    } unlock{{temp / "locked", temp / "folder"}};
    if (fs::setFileFlags((temp / "locked").c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "this file system cannot lock a file";
    ASSERT_EQ(fs::setFileFlags((temp / "folder").c_str(), fs::kFileFlagAppendOnly), 0);
    // The kind, and the object named as locked: the one carrying the flag.
    const struct {
        DeletionFailureKind kind;
        std::string path;
        DeletionFailureKind told;
        std::string locked;
    } cases[] = {
        {DeletionFailureKind::PermissionDenied, temp / "plain", DeletionFailureKind::PermissionDenied, ""},
        {DeletionFailureKind::PermissionDenied, temp / "locked", DeletionFailureKind::Locked, temp / "locked"},
        {DeletionFailureKind::PermissionDenied, temp / "folder/inside", DeletionFailureKind::Locked, temp / "folder"},
        {DeletionFailureKind::PermissionDenied, temp / "gone", DeletionFailureKind::PermissionDenied, ""},
        {DeletionFailureKind::InUse, temp / "locked", DeletionFailureKind::InUse, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string locked;
        EXPECT_EQ(DeletionFailureKindOfRefusal(c.kind, c.path, &locked), c.told);
        EXPECT_EQ(locked, c.locked);
    }
    EXPECT_STREQ(DeletionFailureKindName(DeletionFailureKind::Locked), "locked");
}

// The helper clears an entry's own locking flags, and those of a folder inside
// the collection, but never those of the folder that holds a collected item:
// only what it could remove is worth the advice to make it work.
TEST(DeletionFailureKind, TheHelperCouldRemoveRefusalsAndLocksItClears)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "setting locking flags needs root";
    TempDir temp;
    writeFile(temp / "locked", 1);
    makeDirectory(temp / "folder");
    writeFile(temp / "folder/inside", 1);
    struct Unlock {
        std::vector<std::string> paths;
        ~Unlock()
        {
            for (const std::string& path : paths)
                fs::setFileFlags(path.c_str(), 0);
        }
    } unlock{{temp / "locked", temp / "folder"}};
    if (fs::setFileFlags((temp / "locked").c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "this file system cannot lock a file";
    ASSERT_EQ(fs::setFileFlags((temp / "folder").c_str(), fs::kFileFlagImmutable), 0);
    const std::string inside = temp / "folder/inside";
    const struct {
        const char* what;
        DeletionFailureKind kind;
        std::string path, collected;
        bool couldRemove;
    } cases[] = {
        {"refused without an administrator", DeletionFailureKind::PermissionDenied, inside, inside, true},
        {"a locked file collected", DeletionFailureKind::Locked, temp / "locked", temp / "locked", true},
        {"in a locked folder that was collected", DeletionFailureKind::Locked, inside, temp / "folder", true},
        {"collected from a locked folder", DeletionFailureKind::Locked, inside, inside, false},
        {"kept by its own locked folder", DeletionFailureKind::Locked, temp / "folder", inside, false},
        {"refused by the helper", DeletionFailureKind::RefusedByHelper, inside, inside, false},
        {"in use", DeletionFailureKind::InUse, inside, inside, false},
        {"not asked for", DeletionFailureKind::NotAskedFor, inside, inside, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeletionHelperCouldRemove(c.kind, c.path, c.collected), c.couldRemove) << c.what;
}

// Failures are filed under the innermost collected item that holds them,
// the first one of each item kept; paths under no collected item are none's.
// An entry found changed since the scan is why its item stays, whatever
// refusal came first; it takes no other reason's place, and nothing takes
// its own. An answer the helper may still give takes the place of a refusal
// or of the helper's absence alike: the item's size is not known any more.
TEST(DeletionFailureRecorder, AChangeSinceTheScanTakesTheFirstRefusalsPlace)
{
    DeletionFailureRecorder recorder;
    recorder.setCollectedPaths({"/t/a", "/t/b", "/t/c", "/t/d", "/t/e", "/t/f", "/t/g", "/t/h"});
    using Filing = DeletionFailureRecorder::Filing;
    using Kind = DeletionFailureKind;
    const struct {
        const char* item;
        Kind first;
        Kind second;
        Filing filing;
        Kind kept;
    } rows[] = {
        {"/t/a", Kind::RefusedByHelper, Kind::ChangedSinceScan, Filing::First, Kind::ChangedSinceScan},
        {"/t/b", Kind::PermissionDenied, Kind::ChangedSinceScan, Filing::First, Kind::ChangedSinceScan},
        {"/t/c", Kind::Locked, Kind::ChangedSinceScan, Filing::First, Kind::ChangedSinceScan},
        {"/t/d", Kind::InUse, Kind::ChangedSinceScan, Filing::Repeat, Kind::InUse},
        {"/t/e", Kind::ChangedSinceScan, Kind::RefusedByHelper, Filing::Repeat, Kind::ChangedSinceScan},
        {"/t/f", Kind::HelperUnavailable, Kind::HelperAnswerLost, Filing::First, Kind::HelperAnswerLost},
        {"/t/g", Kind::Locked, Kind::HelperAnswerLost, Filing::First, Kind::HelperAnswerLost},
        {"/t/h", Kind::HelperAnswerLost, Kind::HelperUnavailable, Filing::Repeat, Kind::HelperAnswerLost},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].item);
        EXPECT_EQ(recorder.record(rows[i].first, std::string(rows[i].item) + "/x"), Filing::First);
        EXPECT_EQ(recorder.record(rows[i].second, rows[i].item), rows[i].filing);
        DeletionFailureKind kind{};
        std::string path;
        ASSERT_TRUE(recorder.failureForItem(i, &kind, &path));
        EXPECT_EQ(kind, rows[i].kept);
        EXPECT_EQ(path, rows[i].filing == Filing::First ? std::string(rows[i].item) : std::string(rows[i].item) + "/x");
    }
}

TEST(DeletionFailureRecorder, KeepsTheFirstFailureOfEachCollectedItem)
{
    DeletionFailureRecorder recorder;
    recorder.setCollectedPaths({"/t/col", "/t/col2/", "/t/file", "/t/col/inner"});
    using Filing = DeletionFailureRecorder::Filing;
    EXPECT_EQ(recorder.record(DeletionFailureKind::InUse, "/t/col/a/b"), Filing::First);
    EXPECT_EQ(recorder.record(DeletionFailureKind::MountPoint, "/t/col/c"), Filing::Repeat);
    EXPECT_EQ(recorder.record(DeletionFailureKind::ChangedSinceScan, "/t/col2"), Filing::First);
    EXPECT_EQ(recorder.record(DeletionFailureKind::Unreadable, "/t/col/inner/x"), Filing::First);
    EXPECT_EQ(recorder.record(DeletionFailureKind::Other, "/t/co"), Filing::NoItem);
    EXPECT_EQ(recorder.record(DeletionFailureKind::Other, "/t/filex"), Filing::NoItem);

    const struct {
        size_t index;
        bool found;
        DeletionFailureKind kind;
        const char* path;
    } expected[] = {
        {0, true, DeletionFailureKind::InUse, "/t/col/a/b"},
        {1, true, DeletionFailureKind::ChangedSinceScan, "/t/col2"},
        {2, false, DeletionFailureKind::Other, ""},
        {3, true, DeletionFailureKind::Unreadable, "/t/col/inner/x"},
    };
    for (const auto& e : expected) {
        DeletionFailureKind kind = DeletionFailureKind::Other;
        std::string path;
        EXPECT_EQ(recorder.failureForItem(e.index, &kind, &path), e.found) << e.index;
        EXPECT_EQ(kind, e.kind) << e.index;
        EXPECT_EQ(path, e.path) << e.index;
    }
}

// A collected chain of nested folders: each folder's task keeps its name,
// not its path, and the chain completes and is let go of in a loop. Within
// the descriptors the process may open (a deletion holds each folder of a
// chain open while the folders below it go) it goes whole; deeper, it ends
// without a crash and keeps, reported, what it could not open.
TEST(FileDeletionRequest, ACollectedChainOfFoldersGoesAndOneDeeperThanTheDescriptorsEndsWithoutACrash)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    for (const size_t depth : {std::min<size_t>(4000, size_t(limit.rlim_cur) / 4), size_t(100'000)}) {
        SCOPED_TRACE(depth);
        TempDir temp(test::folderForManyFolders());
        makeDirectory(temp / "chain");
        ASSERT_TRUE(test::makeFolderChain(temp / "chain", depth, "d"));
        Model model = scannedModel(temp.path());
        ASSERT_TRUE(model.root);
        auto run = runDeletion(collect({Ref<Item>(model.find("chain"))}));
        const DeletionOutcome& outcome = run->recorder.outcome;
        if (depth < size_t(limit.rlim_cur) / 2) {
            EXPECT_FALSE(exists(temp / "chain"));
            EXPECT_TRUE(outcome.inputSurvivedItems.empty());
        } else {
            EXPECT_EQ(exists(temp / "chain"), !outcome.inputSurvivedItems.empty());
            test::removeFolderChain(temp / "chain", "d");
        }
        model.root = nullptr;
        run.reset();
    }
}

} // namespace
} // namespace qv
