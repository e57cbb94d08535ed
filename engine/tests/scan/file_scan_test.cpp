#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/admin/FileScanAdminHelperGateway.h"
#include "engine/tests/support/NullAdminHelper.h"
#include "engine/items/PathOnlySource.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/items/ParentSource.h"
#include "engine/items/SnapshotItem.h"
#include "engine/scan/SnapshotProvider.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/UnreadContents.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/tests/support/ScanRequestFixtures.h"
#include "engine/utilities/FileUtilities.h"
#include "platform/core/Log.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/tests/support/ProgressWait.h"
#include "platform/dispatch/Queue.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ScanRecorder;
using test::TempDir;
using test::makeDirectory;
using test::writeFile;

using PathSource = PathOnlySource;


// Runs the request to its end on the main loop, as long as its progress
// moves: a tree of many thousand entries under a sanitizer on a loaded
// machine takes its time.
void runToEnd(const std::shared_ptr<FileScanRequest>& request, ScanRecorder& recorder)
{
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::waitForProgress(
        [&] { return recorder.called() || (request->isFinished() && request->result() == 1); },
        [&] { return test::scanMovement(*request); }, 120s));
    dispatch::MainLoop::drain(); // nothing more may arrive
}

FileScanRequest::Parameters topmost(const std::string& path, uint64_t threads = 4)
{
    FileScanRequest::Parameters p;
    p.inputTopmostPath = path;
    p.isTopmostDirectory = true;
    p.inputDirectories = {nullptr};
    p.maxConcurrentTaskCount = threads;
    return p;
}

// What the source controller does after a scan: the link tables choose the
// primary of every set, then the sizes and orders are computed again.
void settle(DirectoryItem* root, FileHardLinkTable* hardLinks)
{
    test::settleHardLinks(hardLinks);
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();
}

Item* child(Item* directory, const std::string& name)
{
    for (const Ref<Item>& c : directory->childItems())
        if (c->name() == name)
            return c.get();
    return nullptr;
}

struct Census {
    uint64_t allocated = 0;        // files, links and folders, each inode once (du's figure)
    uint64_t directoryBlocks = 0;  // of which the folders' own blocks
    uint64_t items = 0;
};

// Walks what this user can see, as the scan should.
Census census(const std::string& path, std::set<std::pair<dev_t, ino_t>>& seen, bool top = true)
{
    Census c;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return c;
    if (S_ISDIR(st.st_mode)) {
        c.directoryBlocks += uint64_t(st.st_blocks) * 512;
        c.allocated += uint64_t(st.st_blocks) * 512;
        if (!top) {
            fs::FileStat fst;
            if (fs::statPath(path.c_str(), &fst) == 0 && fst.isMountRoot)
                return c;
        }
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                Census sub = census(path + "/" + name, seen, false);
                c.allocated += sub.allocated;
                c.directoryBlocks += sub.directoryBlocks;
                c.items += 1 + sub.items;
            }
            closedir(dir);
        }
        return c;
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        if (st.st_nlink < 2 || seen.insert({st.st_dev, st.st_ino}).second)
            c.allocated += uint64_t(st.st_blocks) * 512;
    }
    return c;
}

struct stat statOrDie(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// What `du -s -B1` (or with `apparent`, `du -s -b`) says of a path: every
// file once, folders included; 0 when du could not be run.
uint64_t duBytes(const std::string& path, bool apparent = false)
{
    const std::string out = test::runProgram({"du", "-s", apparent ? "-b" : "-B1", path});
    return std::strtoull(out.c_str(), nullptr, 10);
}

uint64_t countItems(const Item* item)
{
    uint64_t n = 0;
    for (const Ref<Item>& c : item->childItems())
        n += 1 + countItems(c.get());
    return n;
}

void expectSortedBySize(const Item* item)
{
    const auto children = item->childItems();
    for (size_t i = 1; i < children.size(); ++i) {
        EXPECT_GE(children[i - 1]->fixedOriginalSizeInBytes(), children[i]->fixedOriginalSizeInBytes())
            << item->name() << ": " << children[i - 1]->name() << " before " << children[i]->name();
    }
    for (const Ref<Item>& c : children)
        expectSortedBySize(c.get());
}

// A small tree with every case the scan must get right.
void makeFixture(const TempDir& dir)
{
    writeFile(dir / "big", 1 << 20);
    makeDirectory(dir / "sub");
    writeFile(dir / "sub/small", 100 * 1024);
    ASSERT_EQ(link((dir / "big").c_str(), (dir / "sub/second-link").c_str()), 0);
    makeDirectory(dir / "sub/deeper");
    ASSERT_EQ(link((dir / "big").c_str(), (dir / "sub/deeper/third-link").c_str()), 0);
    writeFile(dir / "sub/deeper/tiny", 10);
    ASSERT_EQ(symlink("sub", (dir / "link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("/usr", (dir / "link-outside").c_str()), 0);
    makeDirectory(dir / "empty");
    makeDirectory(dir / "locked");
    writeFile(dir / "locked/hidden-from-us", 50000);
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
}

TEST(FileScanRequestTest, FixtureTotalsCountLinksOnceAndKeepUnreadableFolders)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir dir;
    makeFixture(dir);
    ScanRecorder recorder;
    auto request = FileScanRequest::create(topmost(dir.path()));
    runToEnd(request, recorder);
    ASSERT_EQ(recorder.finishCalls, 1);
    ASSERT_EQ(recorder.outputs.size(), 1u);
    auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isTopmostDirectory());
    EXPECT_EQ(root->name(), FileDisplayNameAtPath(dir.path()));
    settle(root, dynamic_cast<FileHardLinkTable*>(recorder.hardLinks.get()));

    std::set<std::pair<dev_t, ino_t>> seen;
    const Census expected = census(dir.path(), seen);
    EXPECT_EQ(root->sizeInBytes(), expected.allocated);
    struct stat big;
    ASSERT_EQ(lstat((dir / "big").c_str(), &big), 0);
    // Three links to one 1 MiB file count 1 MiB.
    uint64_t linked = 0;
    for (Item* item : {child(root, "big"), child(child(root, "sub"), "second-link"),
                       child(child(child(root, "sub"), "deeper"), "third-link")}) {
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item->isHardlink(), LinkType::None);
        linked += item->sizeInBytes();
    }
    EXPECT_EQ(linked, uint64_t(big.st_blocks) * 512);

    // Symbolic links are items of their own, never followed.
    for (const char* name : {"link-to-folder", "link-outside"}) {
        Item* link = child(root, name);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_FALSE(link->isDirectory());
        EXPECT_TRUE(link->childItems().empty());
    }
    EXPECT_EQ(child(root, "pipe"), nullptr) << "pipes, sockets and devices give no item";

    // The unreadable folder stays, empty and restricted, and is reported.
    auto* locked = static_cast<DirectoryItem*>(child(root, "locked"));
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->isDirectory());
    EXPECT_TRUE(locked->isRestricted());
    EXPECT_EQ(locked->childCount(), 0u);
    ASSERT_EQ(recorder.restricted.size(), 1u);
    EXPECT_EQ(recorder.restricted[0].get(), locked);
    EXPECT_FALSE(child(root, "sub")->isRestricted());

    auto* empty = child(root, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->childItems().empty());
    expectSortedBySize(root);
    EXPECT_EQ(countItems(root), expected.items - 1) << "everything but the pipe";
    EXPECT_NEAR(request->progress(), 1.0, 1e-9) << "every folder's share was counted";

    // Sizes as du gives them: every folder's own blocks count, the unreadable
    // folder's too (its entry can be read), hard links once.
    EXPECT_GT(expected.directoryBlocks, 0u);
    EXPECT_EQ(duBytes(dir.path()), root->sizeInBytes());
    EXPECT_EQ(static_cast<DirectoryItem*>(locked)->ownSizeInBytes(),
              uint64_t(statOrDie(dir / "locked").st_blocks) * 512);
}

TEST(FileScanRequestTest, AFolderOfEmptyFilesIsAsLargeAsItsOwnBlocks)
{
    // Its entries' table takes blocks of its own: the folder is not empty
    // while it holds them, and its size is what du says, in both measures.
    TempDir dir;
    makeDirectory(dir / "wide");
    makeDirectory(dir / "wide/inner");
    for (int i = 0; i < 20000; ++i) {
        const int fd = open((dir / ("wide/empty-file-number-" + std::to_string(i))).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    const struct stat wideStatus = statOrDie(dir / "wide");
    const struct stat innerStatus = statOrDie(dir / "wide/inner");
    for (bool physical : {true, false}) {
        auto parameters = topmost(dir / "wide");
        parameters.supportsPhysicalSize = physical;
        ScanRecorder recorder;
        runToEnd(FileScanRequest::create(parameters), recorder);
        ASSERT_EQ(recorder.finishCalls, 1);
        auto* wide = static_cast<DirectoryItem*>(recorder.outputs[0].get());
        const uint64_t own = physical ? uint64_t(wideStatus.st_blocks) * 512 : uint64_t(wideStatus.st_size);
        const uint64_t inner = physical ? uint64_t(innerStatus.st_blocks) * 512 : uint64_t(innerStatus.st_size);
        EXPECT_EQ(wide->ownSizeInBytes(), own) << physical;
        EXPECT_EQ(wide->sizeInBytes(), own + inner) << physical;
        EXPECT_EQ(wide->originalSizeInBytes(), own + inner) << physical;
        EXPECT_FALSE(wide->hasSizeInLinks()) << "not shown as empty";
        EXPECT_EQ(wide->sizeInBytes(), duBytes(dir / "wide", !physical)) << physical;

        // Collecting the inner folder takes its blocks out, and a
        // recalculation keeps the folder's own.
        Item* innerItem = child(wide, "inner");
        ASSERT_NE(innerItem, nullptr);
        EXPECT_EQ(innerItem->sizeInBytes(), inner);
        innerItem->setCollected(true);
        EXPECT_EQ(wide->sizeInBytes(), own);
        wide->calculateSizeInBytesWithoutCollected();
        EXPECT_EQ(wide->sizeInBytes(), own);
        EXPECT_EQ(wide->originalSizeInBytes(), own + inner);
    }
}

TEST(FileScanRequestTest, ANestedTreeMeasuresAsDuMeasuresIt)
{
    TempDir dir;
    for (int a = 0; a < 3; ++a) {
        std::string level = dir / ("a" + std::to_string(a));
        makeDirectory(level);
        for (int depth = 0; depth < 4; ++depth) {
            level += "/b" + std::to_string(depth);
            makeDirectory(level);
            writeFile(level + "/data", size_t(a * 4096 + depth * 1000 + 1), false);
            for (int f = 0; f < 40 * depth; ++f)
                writeFile(level + "/e" + std::to_string(f), 0, false);
        }
    }
    makeDirectory(dir / "empty");
    ASSERT_EQ(link((dir / "a0/b0/data").c_str(), (dir / "a1/again").c_str()), 0);
    for (bool physical : {true, false}) {
        auto parameters = topmost(dir.path());
        parameters.supportsPhysicalSize = physical;
        ScanRecorder recorder;
        runToEnd(FileScanRequest::create(parameters), recorder);
        ASSERT_EQ(recorder.finishCalls, 1);
        auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
        settle(root, dynamic_cast<FileHardLinkTable*>(recorder.hardLinks.get()));
        EXPECT_EQ(root->sizeInBytes(), duBytes(dir.path(), !physical)) << physical;
        // a1's link counts in a0 (the smaller path), where du of a1 alone
        // would count it: a1 shows in the total only.
        for (const char* name : {"a0", "a2", "empty"}) {
            Item* folder = child(root, name);
            ASSERT_NE(folder, nullptr);
            EXPECT_EQ(folder->sizeInBytes(), duBytes(dir / name, !physical)) << name << " " << physical;
        }
        // Saved and read back (the helper's tree travels so too), the folders
        // keep their own sizes.
        const std::vector<uint8_t> stream = writeItemStreamFull(*root);
        FileHardLinkTable hardLinks;
        ItemStreamFullOptions options;
        options.basePath = dir.path();
        options.hardLinks = &hardLinks;
        std::string error;
        Ref<Item> copy = readItemStreamFull(stream.data(), stream.size(), options, &error);
        ASSERT_TRUE(copy) << error;
        settle(static_cast<DirectoryItem*>(copy.get()), &hardLinks);
        EXPECT_EQ(copy->sizeInBytes(), root->sizeInBytes()) << physical;
    }
}

TEST(FileScanRequestTest, FolderListedButNotSearchableIsRestrictedNotSmaller)
{
    // Mode 0444: the names can be listed, their attributes not read. The
    // files must not pass for empty ones: the folder goes to the restricted
    // task (which, without a helper, keeps it restricted and reports it).
    QV_CONTINUE_UNPRIVILEGED();

    TempDir dir;
    makeDirectory(dir / "listable");
    writeFile(dir / "listable/one", 100 * 1024);
    writeFile(dir / "listable/two", 100 * 1024);
    writeFile(dir / "readable", 10);
    ASSERT_EQ(chmod((dir / "listable").c_str(), 0444), 0);
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(topmost(dir.path())), recorder);
    ASSERT_EQ(chmod((dir / "listable").c_str(), 0755), 0);
    ASSERT_EQ(recorder.finishCalls, 1);
    auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
    auto* listable = static_cast<DirectoryItem*>(child(root, "listable"));
    ASSERT_NE(listable, nullptr);
    EXPECT_TRUE(listable->isRestricted());
    EXPECT_EQ(listable->childCount(), 0u) << "no zero-byte stand-ins for the files";
    ASSERT_EQ(recorder.restricted.size(), 1u);
    EXPECT_EQ(recorder.restricted[0].get(), listable);
    EXPECT_NE(child(root, "readable"), nullptr);
}

// A scan context with real link tables that revokes the folder's search
// permission as soon as the first hard link is entered: the read goes on,
// the attribute reads of the later entries fail, and the folder goes to the
// restricted task mid-way.
class RevokingContext final : public FileScanConcurrentTaskContext {
public:
    explicit RevokingContext(std::string folder) : folder_(std::move(folder)) {}
    FileHardLinkTable hardLinks;
    FileCloneTable clones;
    bool revoked = false;

    ProgressCounterProtocol* progressCounter() override { return nullptr; }
    void atomicSaveActivityTime() override {}
    uint32_t attributeList() const override { return FileScanConcurrentTask::makeAttributeList(true); }
    bool isStopped() const override { return false; }
    bool enforceRestricted() const override { return false; }
    bool supportsPhysicalSize() const override { return true; }
    uint64_t maxConcurrentTaskCount() const override { return 1; }
    std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                               bool* outDidExist) override
    {
        std::lock_guard lock(mutex_);
        return hardLinks.getOrCreateEmptyRecordForKey(key, outDidExist);
    }
    void atomicAddHardLinkItem(Item* item, const char* part1, size_t length1, const char* part2,
                               size_t length2) override
    {
        std::lock_guard lock(mutex_);
        hardLinks.addItemWithPathParts(Ref<Item>(item), item->hardlinkKey(), std::string_view(part1, length1),
                                       std::string_view(part2, length2), nullptr);
        if (!revoked)
            revoked = chmod(folder_.c_str(), 0444) == 0;
    }
    void atomicAddHardLinkItem(Item* item, const char* path, size_t length,
                               const std::shared_ptr<FileLinkTableRecord>& record) override
    {
        std::lock_guard lock(mutex_);
        hardLinks.addItem(Ref<Item>(item), item->hardlinkKey(), std::string_view(path, length), record.get());
    }
    void atomicAddCloneItem(Item* item, const char* part1, size_t length1, const char* part2,
                            size_t length2) override
    {
        std::lock_guard lock(mutex_);
        clones.addItemWithPathParts(Ref<Item>(item), item->cloneKey(), std::string_view(part1, length1),
                                    std::string_view(part2, length2), nullptr);
    }
    void atomicRemoveLinksInItems(const ItemArray& items) override
    {
        std::lock_guard lock(mutex_);
        hardLinks.removeAllLinksInItems(items, true);
        clones.removeAllLinksInItems(items, true);
    }
    void atomicMergeHardLinks(FileHardLinkTable&) override {}
    void atomicMergeClones(FileCloneTable&) override {}
    void atomicAddRestrictedDirectory(DirectoryItem* directory) override { restricted.push_back(directory); }
    void atomicSetResultAndStop(uint64_t) override {}
    void atomicLockBusyProcessing() override {}
    void atomicUnlockBusyProcessing() override {}
    bool isAdminRunning() override { return false; }
    uint64_t waitForAdminHelperCompletion(dispatch::Semaphore&) override { return 0; }
    bool atomicShouldEnterMountPointAtFolderPath(const char*, const char*, FirmLinkedMount*) override
    {
        return false;
    }
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool*) override { return nullptr; }
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}

    std::vector<DirectoryItem*> restricted;

private:
    std::string folder_;
    std::mutex mutex_;
};

TEST(FileScanRequestTest, LinksOfAFolderHandedOverMidwayLeaveTheTables)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir dir;
    makeDirectory(dir / "folder");
    writeFile(dir / "target", 4096);
    // More links than one batch holds, so the read goes on after the first.
    for (int i = 0; i < 400; ++i) {
        const std::string name = dir / ("folder/link-" + std::to_string(i));
        ASSERT_EQ(link((dir / "target").c_str(), name.c_str()), 0);
    }
    auto context = std::make_shared<RevokingContext>(dir / "folder");
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    auto task = FileScanConcurrentTask::createWithFullPath(context, (dir / "folder").c_str(),
                                                           (dir / "folder").size(), folder, false, nullptr);
    std::vector<uint8_t> buffer(FileScanConcurrentTask::kRecommendedAttributeBufferSize);
    const auto children = task->performWithBuffer(buffer.data());
    chmod((dir / "folder").c_str(), 0755);
    ASSERT_TRUE(context->revoked);
    ASSERT_EQ(children.size(), 1u) << "the restricted task takes the folder over";
    EXPECT_EQ(folder->childCount(), 0u);
    EXPECT_TRUE(context->hardLinks.isEmpty()) << "no entry for an item that was dropped";
    children[0]->performWithBuffer(buffer.data());
    ASSERT_EQ(context->restricted.size(), 1u);
    EXPECT_EQ(context->restricted[0], folder.get());
}

TEST(FileScanRequestTest, FolderThatCannotBeReadForAnotherReasonIsLoggedAndMarked)
{
    // A final symbolic link is never followed: opening it as a folder fails
    // with ENOTDIR, which must not pass for an empty folder.
    TempDir dir;
    makeDirectory(dir / "real");
    writeFile(dir / "real/file", 100);
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    std::mutex mutex;
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(topmost(dir / "link")), recorder);
    setLogSink(nullptr);
    ASSERT_EQ(recorder.finishCalls, 1);
    auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
    EXPECT_TRUE(root->isReadError());
    EXPECT_EQ(root->childCount(), 0u);
    EXPECT_FALSE(root->isRestricted());
    bool logged = false;
    for (const auto& line : lines)
        logged |= line.find("Cannot read folder") != std::string::npos
            && line.find(dir / "link") != std::string::npos;
    EXPECT_TRUE(logged);

    ScanRecorder readable;
    runToEnd(FileScanRequest::create(topmost(dir / "real")), readable);
    EXPECT_FALSE(static_cast<DirectoryItem*>(readable.outputs[0].get())->isReadError());
}

TEST(FileScanRequestTest, BranchCountsGiveTheSameTree)
{
    TempDir dir;
    for (int a = 0; a < 6; ++a) {
        const std::string level1 = dir / ("d" + std::to_string(a));
        makeDirectory(level1);
        for (int b = 0; b < 5; ++b) {
            const std::string level2 = level1 + "/e" + std::to_string(b);
            makeDirectory(level2);
            for (int f = 0; f < 20; ++f)
                writeFile(level2 + "/f" + std::to_string(f), size_t(a * 1000 + b * 100 + f) * 37, false);
            ASSERT_EQ(link((level2 + "/f0").c_str(), (level2 + "/again").c_str()), 0);
        }
    }
    std::set<std::pair<dev_t, ino_t>> seen;
    const Census expected = census(dir.path(), seen);
    for (uint64_t threads : {1, 4, 48}) {
        ScanRecorder recorder;
        auto parameters = topmost(dir.path(), threads);
        parameters.supportsPhysicalSize = true;
        runToEnd(FileScanRequest::create(parameters), recorder);
        ASSERT_EQ(recorder.finishCalls, 1);
        auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
        settle(root, dynamic_cast<FileHardLinkTable*>(recorder.hardLinks.get()));
        EXPECT_EQ(root->sizeInBytes(), expected.allocated) << threads << " branches";
        EXPECT_EQ(countItems(root), expected.items) << threads << " branches";
        expectSortedBySize(root);
    }
}

TEST(FileScanRequestTest, SubfoldersStartedWhileTheirFolderIsReadGiveTheSameTree)
{
    // A flat folder read in several batches, with subfolders in every batch:
    // with free branches its children start before its read ends. The tree
    // (sizes, links, order) must not depend on it, and every folder's share
    // of the relative progress must still be counted once.
    TempDir dir;
    for (int i = 0; i < 600; ++i) {
        if (i % 15 == 0) {
            const std::string sub = dir / ("sub" + std::to_string(i));
            makeDirectory(sub);
            for (int f = 0; f < 3; ++f)
                writeFile(sub + "/f" + std::to_string(f), size_t(i * 7 + f) % 5000, false);
            makeDirectory(sub + "/inner");
            writeFile(sub + "/inner/leaf", size_t(i) * 3, false);
        } else {
            writeFile(dir / ("file" + std::to_string(i)), size_t(i % 40) * 100, false);
        }
    }
    ASSERT_EQ(link((dir / "file1").c_str(), (dir / "sub0/again").c_str()), 0);

    std::vector<uint8_t> reference;
    for (uint64_t threads : {1, 8, 48}) {
        ScanRecorder recorder;
        auto request = FileScanRequest::create(topmost(dir.path(), threads));
        runToEnd(request, recorder);
        ASSERT_EQ(recorder.finishCalls, 1) << threads << " branches";
        auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
        settle(root, dynamic_cast<FileHardLinkTable*>(recorder.hardLinks.get()));
        EXPECT_NEAR(request->progress(), 1.0, 1e-9) << threads << " branches";
        const std::vector<uint8_t> stream = writeItemStreamFull(*root);
        if (reference.empty())
            reference = stream;
        else
            EXPECT_EQ(stream, reference) << threads << " branches give another tree";
    }
}

TEST(FileScanRequestTest, LogicalSizesWhenPhysicalSizeIsNotSupported)
{
    TempDir dir;
    {
        const int fd = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(fd, 5 << 20), 0);
        close(fd);
    }
    writeFile(dir / "plain", 1234);
    auto parameters = topmost(dir.path());
    parameters.supportsPhysicalSize = false;
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(parameters), recorder);
    ASSERT_EQ(recorder.finishCalls, 1);
    auto* root = static_cast<DirectoryItem*>(recorder.outputs[0].get());
    // Folders count their logical length too, as du's apparent sizes do.
    EXPECT_EQ(root->sizeInBytes(), (5u << 20) + 1234u + uint64_t(statOrDie(dir.path()).st_size));
    EXPECT_EQ(root->childItems()[0]->name(), "sparse") << "largest first";
}

TEST(FileScanRequestTest, MountPointInsideTheTreeIsNotEntered)
{
    // Our own mount when we may make one, else a mount point the system has.
    TempDir dir;
    std::string folder, mountName;
    makeDirectory(dir / "mnt");
    bool mounted = false;
    if (geteuid() == 0 && mount("qv-test", (dir / "mnt").c_str(), "tmpfs", 0, "size=1m") == 0) {
        mounted = true;
        writeFile(dir / "mnt/inside", 4096);
        folder = dir.path();
        mountName = "mnt";
    } else {
        for (const char* candidate : {"/dev/shm", "/dev/pts", "/dev/mqueue"}) {
            fs::FileStat st;
            if (fs::statPath(candidate, &st) == 0 && st.isMountRoot) {
                folder = "/dev";
                mountName = std::string(candidate).substr(5);
                break;
            }
        }
    }
    if (folder.empty())
        GTEST_SKIP() << "cannot mount here and no mount point below /dev to look at";

    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(topmost(folder)), recorder);
    if (mounted)
        umount2((dir / "mnt").c_str(), MNT_DETACH);
    ASSERT_EQ(recorder.finishCalls, 1);
    Item* mountPoint = child(recorder.outputs[0].get(), mountName);
    ASSERT_NE(mountPoint, nullptr) << mountName;
    EXPECT_FALSE(mountPoint->isDirectory()) << "a mount point is an empty file item";
    EXPECT_EQ(mountPoint->sizeInBytes(), 0u);
}

TEST(FileScanRequestTest, AVolumeScanCountsAgainstTheInodesInUse)
{
    // A volume of our own, so that every inode in use is one the scan meets.
    TempDir dir;
    makeDirectory(dir / "volume");
    if (geteuid() != 0 || mount("qv-test", (dir / "volume").c_str(), "tmpfs", 0, "size=4m,nr_inodes=1000") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    for (int i = 0; i < 5; ++i) {
        makeDirectory(dir / ("volume/d" + std::to_string(i)));
        for (int j = 0; j < 8; ++j)
            writeFile(dir / ("volume/d" + std::to_string(i) + "/f" + std::to_string(j)), 100);
    }
    // The root, 5 folders and 40 files.
    EXPECT_EQ(VolumeResourceCount(dir / "volume"), 46u);
    // As the sources ask for a Linux volume: no total attribute, absolute progress.
    auto parameters = topmost(dir / "volume");
    parameters.supportsTotalAttribute = false;
    parameters.useAbsoluteProgress = true;
    auto request = FileScanRequest::create(std::move(parameters));
    ScanRecorder recorder;
    runToEnd(request, recorder);
    umount2((dir / "volume").c_str(), MNT_DETACH);
    ASSERT_EQ(recorder.finishCalls, 1);
    auto* counter = dynamic_cast<AbsoluteProgressCounter*>(request->progressCounter());
    ASSERT_NE(counter, nullptr) << "the progress is counted";
    EXPECT_EQ(counter->totalCount(), 46u);
    // Every object below the root was counted (the root is the scan's start).
    EXPECT_DOUBLE_EQ(double(request->progress()), 45.0 / 46.0);
}

TEST(FileScanRequestTest, RescanOfTwoFoldersWithTheSecondGone)
{
    TempDir dir;
    makeDirectory(dir / "first");
    writeFile(dir / "first/a", 3000);
    makeDirectory(dir / "second");
    writeFile(dir / "second/b", 3000);

    ScanRecorder scan;
    runToEnd(FileScanRequest::create(topmost(dir.path())), scan);
    ASSERT_EQ(scan.finishCalls, 1);
    auto* root = static_cast<DirectoryItem*>(scan.outputs[0].get());
    PathSource source(dir.path());
    root->setParentSource(&source);
    Ref<Item> first = child(root, "first");
    Ref<Item> second = child(root, "second");
    ASSERT_TRUE(first && second);
    writeFile(dir / "first/new", 5000);
    ASSERT_EQ(std::system(("rm -rf '" + dir.path() + "/second'").c_str()), 0);

    FileScanRequest::Parameters parameters;
    parameters.inputDirectories = {first, second};
    ScanRecorder rescan;
    runToEnd(FileScanRequest::create(parameters), rescan);
    ASSERT_EQ(rescan.finishCalls, 1);
    ASSERT_EQ(rescan.outputs.size(), 2u);
    ASSERT_NE(rescan.outputs[0], nullptr);
    EXPECT_EQ(rescan.outputs[0]->name(), "first");
    EXPECT_EQ(rescan.outputs[0]->childItems().size(), 2u) << "the new file is there";
    EXPECT_EQ(rescan.outputs[1], nullptr) << "a folder that is gone leaves an empty slot";
    EXPECT_NE(rescan.outputs[0].get(), first.get()) << "a rescan builds new items";
    root->setParentSource(nullptr);
}

// Snapshots from a fake provider; it may also act on the request mid-scan.
class FakeSnapshots final : public SnapshotProvider {
public:
    LocalSnapshotList list;
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> sizes; // missing: the query fails
    std::function<void()> duringQuery;

    LocalSnapshotList listLocalSnapshotsAtPath(const std::string&) override { return list; }
    uint64_t snapshotRangeSizeAtPath(const std::string&, uint64_t from, uint64_t to,
                                     bool* outError) override
    {
        if (duringQuery)
            duringQuery();
        const auto it = sizes.find({from, to});
        *outError = it == sizes.end();
        return *outError ? 0 : it->second;
    }
};

class SnapshotScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_ = std::make_shared<FakeSnapshots>();
        fake_->list = {{"a", "b", "c"}, {11, 12, 13}};
        SnapshotProvider::setCurrent(fake_);
        writeFile(dir_ / "file", 4096);
    }
    void TearDown() override { SnapshotProvider::setCurrent(nullptr); }

    FileScanRequest::Parameters parameters()
    {
        auto p = topmost(dir_.path());
        p.supportsSnapshots = true;
        return p;
    }
    uint64_t sizeOf(const Item* group, const char* name)
    {
        for (const Ref<Item>& c : group->childItems())
            if (c->name() == name)
                return c->sizeInBytes();
        ADD_FAILURE() << "no snapshot " << name;
        return 0;
    }

    TempDir dir_;
    std::shared_ptr<FakeSnapshots> fake_;
};

TEST_F(SnapshotScanTest, GroupShowsTheRangeSizeAndEachSnapshotItsOwn)
{
    fake_->sizes = {{{11, 11}, 100}, {{12, 12}, 200}, {{13, 13}, 300}, {{11, 13}, 450}};
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(parameters()), recorder);
    ASSERT_EQ(recorder.finishCalls, 1);
    ASSERT_TRUE(recorder.snapshots);
    auto* group = static_cast<SpecialItem*>(recorder.snapshots.get());
    EXPECT_EQ(group->specialType(), SpecialType::Snapshots);
    EXPECT_EQ(group->fixedSizeInBytes(), 450u) << "the range, not the sum";
    EXPECT_FALSE(group->isSizeError());
    EXPECT_EQ(sizeOf(group, "a"), 100u);
    EXPECT_EQ(sizeOf(group, "c"), 300u);
    EXPECT_EQ(group->childItems()[0]->name(), "c") << "largest first";
}

TEST_F(SnapshotScanTest, FailedQueriesFallBackToTheSumAndMarkErrors)
{
    fake_->sizes = {{{11, 11}, 100}, {{13, 13}, 300}}; // b and the range fail
    auto p = parameters();
    p.bootSnapshotName = "c"; // the running system's own snapshot counts nothing
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(p), recorder);
    ASSERT_TRUE(recorder.snapshots);
    auto* group = static_cast<SpecialItem*>(recorder.snapshots.get());
    EXPECT_EQ(sizeOf(group, "c"), 0u);
    EXPECT_EQ(group->fixedSizeInBytes(), 100u) << "sum of the singles, less the boot snapshot";
    for (const Ref<Item>& snapshot : group->childItems())
        EXPECT_EQ(snapshot->isSizeError(), snapshot->name() == "b") << snapshot->name();
}

TEST_F(SnapshotScanTest, NoSnapshotsGivesAnEmptyItemAndNoLookupGivesNone)
{
    fake_->list = {};
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(parameters()), recorder);
    ASSERT_TRUE(recorder.snapshots);
    EXPECT_TRUE(recorder.snapshots->childItems().empty());

    auto p = parameters();
    p.supportsSnapshots = false;
    ScanRecorder without;
    runToEnd(FileScanRequest::create(p), without);
    EXPECT_FALSE(without.snapshots);
}

TEST_F(SnapshotScanTest, AbsoluteTotalCountsSnapshotsAndTheVolume)
{
    if (VolumeObjectCount(dir_.path().c_str()) == 0)
        GTEST_SKIP() << "this file system does not count its objects";
    auto p = parameters();
    p.useAbsoluteProgress = true;
    auto request = FileScanRequest::create(p);
    ScanRecorder recorder;
    runToEnd(request, recorder);
    auto* counter = dynamic_cast<AbsoluteProgressCounter*>(request->progressCounter());
    ASSERT_NE(counter, nullptr);
    // Other tests create files meanwhile: the volume's count moves a little.
    EXPECT_NEAR(double(counter->totalCount() - 4), double(VolumeObjectCount(dir_.path().c_str())),
                100000.0);
    EXPECT_GE(counter->absoluteProgressCount(), 1u + 4u) << "the file and the four queries";
}

TEST_F(SnapshotScanTest, StopThenTaskErrorKeepsStoppedAndTellsNobody)
{
    std::weak_ptr<FileScanRequest> weak;
    fake_->sizes = {{{11, 11}, 1}};
    fake_->duringQuery = [&] {
        if (auto request = weak.lock()) {
            request->stopWithResult(kFileRequestResultStopped);
            request->atomicSetResultAndStop(kFileRequestResultFolderGone);
        }
    };
    auto request = FileScanRequest::create(parameters());
    weak = request;
    ScanRecorder recorder;
    runToEnd(request, recorder);
    EXPECT_EQ(request->result(), kFileRequestResultStopped);
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(recorder.finishCalls + recorder.failCalls, 0) << "a stopped scan reports nothing";
}

// An administrator scan stopped while a restricted folder's task asks for
// the helper, before it files its request: the helper gets no start, or a
// stop after it. The helper never answers, so a start without a stop would
// have it read the folder to its end for nobody.
TEST(FileScanRequestTest, AStopBeforeARestrictedFolderIsFiledStartsNothingInTheHelper)
{
    QV_CONTINUE_UNPRIVILEGED();

    struct SilentHelper final : test::NullAdminHelper {
        std::mutex mutex;
        std::vector<std::pair<std::string, uint64_t>> events;
        void startScanRequest(uint64_t id, const std::string&, const FirmLinkNodeRef&, uint64_t, bool, bool, double,
                              ScanReply) override
        {
            std::lock_guard lock(mutex);
            events.emplace_back("start", id);
        }
        void stopScanRequest(uint64_t id) override
        {
            std::lock_guard lock(mutex);
            events.emplace_back("stop", id);
        }
    };
    struct StoppingGateway final : FileScanAdminHelperGateway {
        explicit StoppingGateway(std::shared_ptr<SilentHelper> helper)
            : FileScanAdminHelperGateway(true), helper_(std::move(helper))
        {
        }
        std::function<void()> onAcquire; // on the task thread that asks
        bool acquireAdminInTaskThread() override
        {
            if (onAcquire)
                onAcquire();
            return true;
        }
        bool isRunning() override { return true; }
        std::shared_ptr<AdminHelperProtocol> helper() override { return helper_; }
        std::shared_ptr<SilentHelper> helper_;
    };

    TempDir dir;
    for (const char* folder : {"one", "two", "three"}) {
        makeDirectory(dir / folder);
        writeFile(dir / folder + "/inside", 10);
        ASSERT_EQ(chmod((dir / folder).c_str(), 0), 0);
    }
    auto helper = std::make_shared<SilentHelper>();
    auto gateway = std::make_shared<StoppingGateway>(helper);
    auto p = topmost(dir.path(), 3);
    p.adminHelperGateway = gateway;
    auto request = FileScanRequest::create(p);
    std::weak_ptr<FileScanRequest> weak = request;
    gateway->onAcquire = [weak] {
        if (auto stopped = weak.lock())
            stopped->stopWithResult(kFileRequestResultStopped);
    };
    ScanRecorder recorder;
    runToEnd(request, recorder);
    gateway->onAcquire = nullptr;
    for (const char* folder : {"one", "two", "three"})
        ASSERT_EQ(chmod((dir / folder).c_str(), 0755), 0);

    EXPECT_EQ(request->result(), kFileRequestResultStopped);
    std::lock_guard lock(helper->mutex);
    for (size_t i = 0; i < helper->events.size(); ++i) {
        if (helper->events[i].first != "start")
            continue;
        bool stoppedLater = false;
        for (size_t j = i + 1; j < helper->events.size(); ++j)
            stoppedLater |= helper->events[j] == std::make_pair(std::string("stop"), helper->events[i].second);
        EXPECT_TRUE(stoppedLater) << "request " << helper->events[i].second << " started and never stopped";
    }
}

// A helper that answers each scan from a thread of its own, as the
// connection's thread does: a folder named "huge" as too large for one of
// its scans (no tree, the entries it counted), one named "deep" as nested
// too deep for its stream, one named "closed" as refused, one named "chain"
// with a chain of kChainLevels folders holding a 10 GiB file at its end, any
// other with a tree of one file "inside" and one folder "shut" that root
// could not read either (left restricted).
constexpr size_t kChainLevels = 10'000;
constexpr uint64_t kTenGiB = uint64_t(10) << 30;
struct SizingHelper final : test::NullAdminHelper {
    std::mutex mutex;
    std::vector<std::thread> replies;
    std::vector<std::string> scanned;
    ~SizingHelper() override
    {
        for (std::thread& reply : replies)
            reply.join();
    }
    size_t scanCount()
    {
        std::lock_guard lock(mutex);
        return scanned.size();
    }
    void startScanRequest(uint64_t, const std::string& path, const FirmLinkNodeRef&, uint64_t, bool, bool, double,
                          ScanReply reply) override
    {
        std::lock_guard lock(mutex);
        scanned.push_back(path);
        const bool tooLarge = path.ends_with("/huge");
        const bool tooDeep = path.ends_with("/deep");
        const bool refused = path.ends_with("/closed");
        const bool chain = path.ends_with("/chain");
        replies.emplace_back([reply = std::move(reply), tooLarge, tooDeep, refused, chain] {
            if (tooLarge || tooDeep) {
                reply(std::nullopt, 4321, tooLarge ? kAdminResultTooLarge : kAdminResultTooDeep);
                return;
            }
            if (refused) {
                reply(std::nullopt, 0, kAdminResultRefused);
                return;
            }
            auto root = Item::makeWithName<DirectoryItem>("");
            if (chain) {
                DirectoryItem* bottom = root.get();
                for (size_t level = 1; level < kChainLevels; ++level) {
                    auto next = Item::makeWithName<DirectoryItem>("a");
                    bottom->addObjectToChildItems(next);
                    bottom = next.get();
                }
                Ref<FileItem> big = FileItem::makeScanned("big", 9);
                big->setSizeInBytes(kTenGiB);
                bottom->addObjectToChildItems(big);
                reply(writeItemStreamFullWithIdentities(*root, 1), kChainLevels, 0);
                return;
            }
            Ref<FileItem> inside = FileItem::makeScanned("inside", 7);
            inside->setSizeInBytes(4096);
            root->addObjectToChildItems(inside);
            auto shut = Item::makeWithName<DirectoryItem>("shut");
            shut->setRestricted(true);
            root->addObjectToChildItems(shut);
            root->calculateSizeInBytesRecursively();
            reply(writeItemStreamFullWithIdentities(*root, 1), 1, 0);
        });
    }
};

struct SizingGateway final : FileScanAdminHelperGateway {
    explicit SizingGateway(std::shared_ptr<SizingHelper> helper)
        : FileScanAdminHelperGateway(true), helper_(std::move(helper))
    {
    }
    bool acquireAdminInTaskThread() override { return true; }
    bool isRunning() override { return true; }
    std::shared_ptr<AdminHelperProtocol> helper() override { return helper_; }
    std::shared_ptr<SizingHelper> helper_;
};

// Opens the named folders of `path` again however the test ends.
struct Reopen {
    std::string path;
    std::vector<std::string> folders;
    ~Reopen()
    {
        for (const std::string& folder : folders)
            chmod((path + "/" + folder).c_str(), 0755);
    }
};

// An administrator scan whose helper answers a restricted folder as too
// large for one of its scans (no tree, the entries it counted,
// kAdminResultTooLarge) or as nested too deep for its stream
// (kAdminResultTooDeep) keeps that folder restricted and empty, marked with
// the bound it passed, and counts it done: the scan goes on to its end,
// reading the folders the user may read and taking the helper's tree of
// another restricted folder, whole however deep the stream carries it (a
// chain of 10,000 folders with a 10 GiB file at its end).
TEST(FileScanRequestTest, AFolderPastABoundOfTheHelpersScanStaysRestrictedSaysWhichAndADeepTreeIsReadWhole)
{
    QV_CONTINUE_UNPRIVILEGED();

    static constexpr const char* kClosed[] = {"huge", "deep", "chain", "small"};
    TempDir dir;
    for (const char* folder : kClosed) {
        makeDirectory(dir / folder);
        writeFile(dir / folder + "/x", 10);
    }
    makeDirectory(dir / "open");
    writeFile(dir / "open/a", 3000);
    for (const char* folder : kClosed)
        ASSERT_EQ(chmod((dir / folder).c_str(), 0), 0);
    const Reopen reopen{dir.path(), {std::begin(kClosed), std::end(kClosed)}};
    auto helper = std::make_shared<SizingHelper>();
    auto p = topmost(dir.path(), 3);
    p.adminHelperGateway = std::make_shared<SizingGateway>(helper);
    auto request = FileScanRequest::create(p);
    ScanRecorder recorder;
    runToEnd(request, recorder);

    ASSERT_EQ(recorder.finishCalls, 1) << "the scan ends as a scan does";
    EXPECT_EQ(recorder.failCalls, 0);
    EXPECT_EQ(request->result(), kFileRequestResultNone);
    EXPECT_NEAR(request->progress(), 1.0, 1e-9) << "the folder's share is counted";
    {
        std::lock_guard lock(helper->mutex);
        EXPECT_EQ(helper->scanned.size(), 4u);
    }
    auto* root = static_cast<DirectoryItem*>(recorder.outputs.at(0).get());
    auto* small = static_cast<DirectoryItem*>(child(root, "small"));
    Item* open = child(root, "open");
    ASSERT_TRUE(small && open);
    for (const auto& [name, bound] : {std::pair{"huge", UnreadReason::TooLargeForAdminScan}, {"deep", UnreadReason::TooDeepForAdminScan}}) {
        SCOPED_TRACE(name);
        auto* unread = static_cast<DirectoryItem*>(child(root, name));
        ASSERT_TRUE(unread);
        EXPECT_TRUE(unread->isRestricted());
        EXPECT_EQ(unread->unreadReason(), bound) << "the folder says why it was not read";
        EXPECT_TRUE(unread->childItems().empty());
        EXPECT_NE(std::find(recorder.restricted.begin(), recorder.restricted.end(), Ref<DirectoryItem>(unread)),
                  recorder.restricted.end())
            << "reported as a folder not read";
    }
    auto* chain = static_cast<DirectoryItem*>(child(root, "chain"));
    ASSERT_TRUE(chain);
    EXPECT_FALSE(chain->isTooLargeForAdminScan());
    EXPECT_EQ(chain->unreadReason(), UnreadReason::None);
    EXPECT_FALSE(chain->childItems().empty()) << "the helper's deep tree is taken, not dropped";
    EXPECT_GE(chain->sizeInBytes(), kTenGiB) << "the file at the chain's end counts";
    EXPECT_GE(root->sizeInBytes(), kTenGiB);
    EXPECT_TRUE(treeNestsWithin(*chain, kChainLevels)) << "the whole chain, as the helper read it";
    EXPECT_FALSE(treeNestsWithin(*chain, kChainLevels - 1)) << "the whole chain, as the helper read it";
    EXPECT_FALSE(small->isTooLargeForAdminScan());
    EXPECT_NE(child(small, "inside"), nullptr) << "another restricted folder is read through the helper";
    EXPECT_NE(child(open, "a"), nullptr) << "the folders the user may read are read";
    EXPECT_TRUE(root->hasUnreadBelow()) << "the figure that holds it says a folder was left unread";
    EXPECT_FALSE(static_cast<DirectoryItem*>(open)->hasUnreadBelow());
}

// A folder the user may not read, rescanned on its own ("Rescan Current
// Folder", or among the restricted folders an administrator's quick rescan
// takes): a rescan that cannot read it leaves it unread, with its own size
// and why, whatever start time it gives it; one answered too large is not
// asked for again until it changed; one the helper refused, or root could
// not read inside a tree it read, says the administrator's scan could not
// read it either.
TEST(FileScanRequestTest, ARescanThatCannotReadAFolderLeavesItUnreadAndSaysWhy)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir dir;
    for (const char* folder : {"huge", "closed", "small", "plain"})
        makeDirectory(dir / folder);
    writeFile(dir / "huge/x", 10);
    for (const char* folder : {"huge", "closed", "small", "plain"})
        ASSERT_EQ(chmod((dir / folder).c_str(), 0), 0);
    const Reopen reopen{dir.path(), {"huge", "closed", "small", "plain"}};
    auto helper = std::make_shared<SizingHelper>();
    auto p = topmost(dir.path(), 3);
    p.adminHelperGateway = std::make_shared<SizingGateway>(helper);
    ScanRecorder scan;
    runToEnd(FileScanRequest::create(p), scan);
    ASSERT_EQ(scan.finishCalls, 1);
    auto* root = static_cast<DirectoryItem*>(scan.outputs.at(0).get());
    PathSource source(dir.path());
    root->setParentSource(&source);
    struct Detach {
        DirectoryItem* root;
        ~Detach() { root->setParentSource(nullptr); }
    } detach{root};
    ASSERT_EQ(helper->scanCount(), 4u);
    const auto folderOf = [](Item* parent, const char* name) {
        Item* found = child(parent, name);
        return found && found->isDirectory() ? static_cast<DirectoryItem*>(found) : nullptr;
    };
    DirectoryItem* huge = folderOf(root, "huge");
    DirectoryItem* closed = folderOf(root, "closed");
    DirectoryItem* small = folderOf(root, "small");
    DirectoryItem* plain = folderOf(root, "plain");
    ASSERT_TRUE(huge && closed && small && plain);
    const struct stat hugeStatus = statOrDie(dir / "huge");
    EXPECT_EQ(huge->unreadReason(), UnreadReason::TooLargeForAdminScan);
    EXPECT_EQ(huge->unreadChangeTime(), int64_t(hugeStatus.st_ctim.tv_sec) * 1000000000 + hugeStatus.st_ctim.tv_nsec)
        << "the folder keeps its change time as it was when answered";
    EXPECT_EQ(closed->unreadReason(), UnreadReason::UnreadableByAdminScan) << "refused by the helper";
    EXPECT_EQ(small->unreadReason(), UnreadReason::None) << "read by the helper";
    DirectoryItem* shut = folderOf(small, "shut");
    ASSERT_NE(shut, nullptr);
    EXPECT_EQ(shut->unreadReason(), UnreadReason::UnreadableByAdminScan) << "root could not read it either";
    EXPECT_TRUE(HasUnreadContents(*small));
    EXPECT_TRUE(small->hasUnreadBelow()) << "a folder root could not read inside a tree the helper sent";
    EXPECT_TRUE(root->hasUnreadBelow());
    EXPECT_FALSE(huge->hasUnreadBelow()) << "unread itself, holding nothing";

    // Each rescan takes the folder on its own, as "Rescan Current Folder"
    // does, with the source's restricted folders as what earlier scans left
    // unread.
    const auto rescan = [&](DirectoryItem* folder, bool asAdmin) {
        FileScanRequest::Parameters parameters;
        parameters.inputDirectories = {Ref<Item>(folder)};
        parameters.unreadFolders = scan.restricted;
        if (asAdmin)
            parameters.adminHelperGateway = std::make_shared<SizingGateway>(helper);
        ScanRecorder recorder;
        runToEnd(FileScanRequest::create(parameters), recorder);
        EXPECT_EQ(recorder.finishCalls, 1);
        return recorder.outputs.empty() || !recorder.outputs[0] || !recorder.outputs[0]->isDirectory()
            ? Ref<DirectoryItem>()
            : Ref<DirectoryItem>(static_cast<DirectoryItem*>(recorder.outputs[0].get()));
    };
    const struct {
        const char* name;
        DirectoryItem* folder;
        bool asAdmin;
        UnreadReason reason;
        size_t helperScans; // in all, after this rescan
    } cases[] = {
        {"too large, as administrator: not asked again", huge, true, UnreadReason::TooLargeForAdminScan, 4},
        {"too large, as the user: stays too large", huge, false, UnreadReason::TooLargeForAdminScan, 4},
        {"refused, as the user: the administrator's scan could not read it", closed, false,
         UnreadReason::UnreadableByAdminScan, 4},
        {"refused, as administrator: asked again", closed, true, UnreadReason::UnreadableByAdminScan, 5},
        {"never read, as the user", plain, false, UnreadReason::NotPermitted, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ref<DirectoryItem> output = rescan(c.folder, c.asAdmin);
        ASSERT_TRUE(output);
        EXPECT_TRUE(output->isRestricted());
        EXPECT_EQ(output->unreadReason(), c.reason);
        EXPECT_TRUE(output->childItems().empty());
        EXPECT_NE(output->scanStartTime(), 0) << "a deletion still holds what it finds to this scan";
        EXPECT_TRUE(HasUnreadContents(*output)) << "its size is not known: a question must say so";
        EXPECT_EQ(output->ownSizeInBytes(), uint64_t(statOrDie(dir / std::string(c.folder->name())).st_blocks) * 512)
            << "the folder's own blocks are kept";
        EXPECT_EQ(helper->scanCount(), c.helperScans);
    }

    // Changed since it was answered too large: asked again.
    fs::fileStampClockTick();
    ASSERT_EQ(chmod((dir / "huge").c_str(), 0), 0);
    const Ref<DirectoryItem> changed = rescan(huge, true);
    ASSERT_TRUE(changed);
    EXPECT_EQ(helper->scanCount(), 6u) << "a folder changed since is asked for again";
    EXPECT_EQ(changed->unreadReason(), UnreadReason::TooLargeForAdminScan);
}

// Clears the entry fault however the test ends.
struct EntryStatFault {
    explicit EntryStatFault(std::function<int(const char*)> fault)
    {
        fs::DirectoryReader::setEntryStatFaultForTesting(std::move(fault));
    }
    ~EntryStatFault() { fs::DirectoryReader::setEntryStatFaultForTesting(nullptr); }
};

// An entry nobody may examine (its attributes cannot be read: another
// user's FUSE mount refuses even root) is kept alone as not examined, a
// restricted folder with no size that no scan read; the folder holding it is
// read, its other entries counted. A folder whose entries none may examine
// because it may not be searched still goes to the restricted task whole.
TEST(FileScanRequestTest, AnEntryNobodyMayExamineIsMarkedAloneAndItsFolderIsRead)
{
    QV_CONTINUE_UNPRIVILEGED();

    TempDir dir;
    makeDirectory(dir / "top");
    writeFile(dir / "top/mine", 10000);
    makeDirectory(dir / "top/fu");
    makeDirectory(dir / "top/sub");
    writeFile(dir / "top/sub/deeper", 5000);
    makeDirectory(dir / "listable");
    writeFile(dir / "listable/one", 100);
    ASSERT_EQ(chmod((dir / "listable").c_str(), 0444), 0);
    const Reopen reopen{dir.path(), {"listable"}};
    const EntryStatFault fault([](const char* name) { return std::string_view(name) == "fu" ? EACCES : 0; });

    // One branch: no subfolder starts before its folder's read ends, so the
    // folder's own outcome is what the test sees.
    ScanRecorder recorder;
    runToEnd(FileScanRequest::create(topmost(dir.path(), 1)), recorder);
    ASSERT_EQ(recorder.finishCalls, 1);
    auto* root = static_cast<DirectoryItem*>(recorder.outputs.at(0).get());
    auto* top = static_cast<DirectoryItem*>(child(root, "top"));
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->isRestricted()) << "the user's own folder is read";
    ASSERT_NE(child(top, "mine"), nullptr);
    EXPECT_NE(child(child(top, "sub"), "deeper"), nullptr);
    Item* fu = child(top, "fu");
    ASSERT_TRUE(fu && fu->isDirectory());
    auto* unexamined = static_cast<DirectoryItem*>(fu);
    EXPECT_TRUE(unexamined->isRestricted());
    EXPECT_EQ(unexamined->unreadReason(), UnreadReason::NotExaminable);
    EXPECT_EQ(unexamined->sizeInBytes(), 0u);
    EXPECT_TRUE(unexamined->childItems().empty());
    EXPECT_TRUE(HasUnreadContents(*top)) << "what it holds is not all known";
    EXPECT_EQ(top->sizeInBytes(), duBytes(dir / "top") - duBytes(dir / "top/fu"))
        << "everything else is counted";
    EXPECT_NE(std::find(recorder.restricted.begin(), recorder.restricted.end(), Ref<DirectoryItem>(unexamined)),
              recorder.restricted.end())
        << "offered to an administrator's scan";
    auto* listable = static_cast<DirectoryItem*>(child(root, "listable"));
    ASSERT_NE(listable, nullptr);
    EXPECT_TRUE(listable->isRestricted());
    EXPECT_TRUE(listable->childItems().empty()) << "a folder that may not be searched is not read in part";
}

TEST(FileScanRequestTest, TaskErrorIsReportedAsAFailure)
{
    TempDir dir;
    writeFile(dir / "f", 1);
    auto fake = std::make_shared<FakeSnapshots>();
    fake->list = {{"only"}, {1}};
    std::weak_ptr<FileScanRequest> weak;
    fake->duringQuery = [&] {
        if (auto request = weak.lock())
            request->atomicSetResultAndStop(kFileRequestResultVolumeGone);
    };
    SnapshotProvider::setCurrent(fake);
    auto p = topmost(dir.path());
    p.supportsSnapshots = true;
    auto request = FileScanRequest::create(p);
    weak = request;
    ScanRecorder recorder;
    runToEnd(request, recorder);
    SnapshotProvider::setCurrent(nullptr);
    EXPECT_EQ(recorder.finishCalls, 0);
    EXPECT_EQ(recorder.failCalls, 1);
    EXPECT_EQ(recorder.failResult, kFileRequestResultVolumeGone);
}

} // namespace
} // namespace qv
