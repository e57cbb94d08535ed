// The helper's scan request: reads a folder with the application's scan
// tasks and answers with the tree, never through a symbolic link.

#include "engine/items/DirectoryItem.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/admin/IpcConnection.h"
#include "helper/AdminHelper.h"
#include "helper/AdminRequests.h"
#include "platform/dispatch/Queue.h"

#include "engine/items/FileItem.h"

#include "platform/fs/FileAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

class AdminScanRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/admin-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(mkdir((root_ + "/folder").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/folder/inner").c_str(), 0755), 0);
        write(root_ + "/folder/file", 42);
        write(root_ + "/folder/inner/deep", 7);
        ASSERT_EQ(symlink("/etc", (root_ + "/folder/to-etc").c_str()), 0);
        ASSERT_EQ(symlink((root_ + "/folder").c_str(), (root_ + "/alias").c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

    static void write(const std::string& path, size_t size)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string text(size, 'x');
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(size));
        close(fd);
    }

    static Ref<Item> scan(const std::string& path, uint64_t* result = nullptr,
                          uint64_t maxScannedItems = kAdminMaxScannedItems, size_t maxTreeDepth = kMaxNestingDepth)
    {
        auto request = std::make_shared<AdminScanRequest>(path, nullptr, false, true, 1.0, 4, maxScannedItems,
                                                          maxTreeDepth);
        uint64_t code = 99;
        AdminData data = request->startOutResult(code);
        if (result)
            *result = code;
        if (!data)
            return nullptr;
        MemoryByteReader reader(data->data(), data->size());
        ItemStreamFullOptions options;
        options.readsIdentities = true;
        Ref<Item> tree = deserializeFull(reader, options);
        EXPECT_TRUE(reader.isAtEnd());
        return tree;
    }

    std::string root_;
};

TEST_F(AdminScanRequestTest, AnswersWithTheFolderTreeUnderAnUnnamedRoot)
{
    uint64_t result = 99;
    Ref<Item> tree = scan(root_ + "/folder", &result);
    ASSERT_TRUE(tree);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(tree->isDirectory());
    EXPECT_EQ(tree->name(), "");
    std::map<std::string, Item*> children;
    for (const Ref<Item>& child : tree->childItems())
        children[child->name()] = child.get();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children["file"]->sizeInBytes(), 42u);
    ASSERT_TRUE(children["inner"]->isDirectory());
    EXPECT_EQ(children["inner"]->childItems().size(), 1u);
    // The link is an item of its own, never followed.
    EXPECT_FALSE(children["to-etc"]->isDirectory());
    // Each entry with the file ID the scan read, and the tree with the time
    // the scan started: what a deletion holds these names to.
    for (const char* name : {"file", "inner", "to-etc"}) {
        struct stat status;
        ASSERT_EQ(lstat((root_ + "/folder/" + name).c_str(), &status), 0);
        const Item* item = children[name];
        const uint64_t fileID = item->isDirectory() ? static_cast<const DirectoryItem*>(item)->fileID()
                                                    : static_cast<const FileItem*>(item)->scanFileID();
        EXPECT_EQ(fileID, status.st_ino) << name;
    }
    const int64_t started = static_cast<DirectoryItem&>(*tree).scanStartTime();
    EXPECT_GT(started, 0);
    EXPECT_LE(started, fs::fileStampClockTick());

    // The folders count themselves as the application's scan counts them
    // (logical sizes here): a closed folder the helper read measures the
    // same, as du measures it.
    struct stat folder, inner;
    ASSERT_EQ(lstat((root_ + "/folder").c_str(), &folder), 0);
    ASSERT_EQ(lstat((root_ + "/folder/inner").c_str(), &inner), 0);
    EXPECT_EQ(static_cast<DirectoryItem&>(*tree).ownSizeInBytes(), uint64_t(folder.st_size));
    EXPECT_EQ(static_cast<DirectoryItem*>(children["inner"])->ownSizeInBytes(), uint64_t(inner.st_size));
    tree->calculateSizeInBytesRecursively();
    EXPECT_EQ(tree->sizeInBytes(), 42u + 7u + 4u + uint64_t(folder.st_size) + uint64_t(inner.st_size));
}

TEST_F(AdminScanRequestTest, RefusesPathsThroughSymbolicLinksAndUncleanPaths)
{
    const std::pair<std::string, uint64_t> cases[] = {
        {root_ + "/alias", kAdminResultRefused},
        {root_ + "/alias/inner", kAdminResultRefused},
        {root_ + "/folder/../folder", kAdminResultRefused},
        {std::string("relative/path"), kAdminResultRefused},
        {root_ + "/folder/file", kAdminResultRefused},
        {root_ + "/missing", 0}, // not found: no tree, and no refusal either
    };
    for (const auto& [path, expected] : cases) {
        uint64_t result = 99;
        EXPECT_FALSE(scan(path, &result)) << path;
        EXPECT_EQ(result, expected) << path;
    }
}

TEST_F(AdminScanRequestTest, AStoppedScanAnswersWithoutWorking)
{
    auto request = std::make_shared<AdminScanRequest>(root_ + "/folder", nullptr, false, false, 1.0, 4);
    request->stop();
    uint64_t code = 99;
    AdminData data = request->startOutResult(code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(data); // what was read (nothing) still travels back
}

// What one scan builds is bounded: a folder holding more entries than the
// bound (its files and folders at any depth) is answered without a tree, as
// too large, and the scan stops there rather than read the rest.
TEST_F(AdminScanRequestTest, AFolderPastTheEntryBoundIsAnsweredTooLargeWithoutATree)
{
    // Below "folder": file, inner, inner/deep and to-etc.
    const struct {
        uint64_t bound;
        uint64_t result;
        bool tree;
    } cases[] = {
        {4, 0, true},
        {3, kAdminResultTooLarge, false},
        {1, kAdminResultTooLarge, false},
        {kAdminMaxScannedItems, 0, true},
    };
    for (const auto& c : cases) {
        uint64_t result = 99;
        const Ref<Item> tree = scan(root_ + "/folder", &result, c.bound);
        EXPECT_EQ(bool(tree), c.tree) << "bound " << c.bound;
        EXPECT_EQ(result, c.result) << "bound " << c.bound;
    }

    // A wide tree: the scan ends soon after the bound, far from its end.
    const std::string wide = root_ + "/wide";
    ASSERT_EQ(mkdir(wide.c_str(), 0755), 0);
    for (int folder = 0; folder < 40; ++folder) {
        const std::string path = wide + "/" + std::to_string(folder);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        for (int file = 0; file < 200; ++file)
            write(path + "/" + std::to_string(file), 0);
    }
    auto request = std::make_shared<AdminScanRequest>(wide, nullptr, false, true, 1.0, 1, 100);
    uint64_t result = 99;
    EXPECT_FALSE(request->startOutResult(result));
    EXPECT_EQ(result, kAdminResultTooLarge);
    EXPECT_TRUE(request->passedItemBound());
    EXPECT_LT(request->absProgressCount(), 1000u) << "the scan read on past its bound";
}

// Past the bound the task under way ends after its batch, not after its
// folder: one flat folder (a single task, nothing else to stop) is left
// far from its end, rather than read and held whole before "too large".
TEST_F(AdminScanRequestTest, AFlatFolderPastTheEntryBoundIsLeftAfterABatch)
{
    constexpr int kFiles = 4000;
    const std::string flat = root_ + "/flat";
    ASSERT_EQ(mkdir(flat.c_str(), 0755), 0);
    for (int file = 0; file < kFiles; ++file) {
        const int fd = open((flat + "/" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        close(fd);
    }
    auto request = std::make_shared<AdminScanRequest>(flat, nullptr, false, true, 1.0, 1, 10);
    uint64_t result = 99;
    EXPECT_FALSE(request->startOutResult(result));
    EXPECT_EQ(result, kAdminResultTooLarge);
    EXPECT_TRUE(request->passedItemBound());
    EXPECT_LT(request->absProgressCount(), uint64_t(kFiles) / 2) << "the scan read its folder on past its bound";
}

// A folder holding a sparse 10 GiB file and a chain of one-byte folders
// 10,000 levels deep (any user makes one in a second): the helper sends the
// whole tree and the client's reader takes it, the file counted. The one
// bound of depth (kMaxNestingDepth, shown here small): a tree as deep as the
// bound is sent, one level more is answered too deep, without a tree.
TEST_F(AdminScanRequestTest, ADeepChainIsSentWholeAndOnePastTheDepthBoundIsAnsweredTooDeep)
{
    constexpr size_t kLevels = 10'000; // the folder's own level included
    constexpr uint64_t kTenGiB = uint64_t(10) << 30;
    const std::string top = root_ + "/deep";
    ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
    {
        const int big = open((top + "/big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(big, 0);
        ASSERT_EQ(ftruncate(big, off_t(kTenGiB)), 0);
        close(big);
    }
    // Deeper than any one path the kernel takes: each level is made and
    // entered from the one above.
    int level = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(level, 0);
    for (size_t i = 1; i < kLevels; ++i) {
        ASSERT_EQ(mkdirat(level, "a", 0755), 0);
        const int next = openat(level, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(level);
        ASSERT_GE(next, 0);
        level = next;
    }
    close(level);

    const struct {
        size_t bound;
        uint64_t result;
    } cases[] = {
        {kMaxNestingDepth, 0},
        {kLevels, 0},
        {kLevels - 1, kAdminResultTooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        uint64_t result = 99;
        const Ref<Item> tree = scan(top, &result, kAdminMaxScannedItems, c.bound);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(bool(tree), c.result == 0);
        if (!tree)
            continue;
        const auto children = tree->childItems();
        const auto big = std::find_if(children.begin(), children.end(),
                                      [](const Ref<Item>& child) { return child->name() == "big"; });
        ASSERT_NE(big, children.end());
        EXPECT_EQ((*big)->sizeInBytes(), kTenGiB) << "the sparse file counts its length";
        EXPECT_TRUE(treeNestsWithin(*tree, kLevels));
        EXPECT_FALSE(treeNestsWithin(*tree, kLevels - 1)) << "the whole chain came back";
    }
}

// Through a real connection and the application's proxy: each scan past the
// bound is answered, so its turn comes back, and the scans and deletions
// after more such scans than the turns still go out and are answered.
TEST_F(AdminScanRequestTest, ScansPastTheBoundAreAnsweredAndTheNextCallsStillGoOut)
{
    using namespace std::chrono_literals;
    auto helper = std::make_shared<AdminHelper>(
        [](std::function<void()> work) { dispatch::Queue::global().async(std::move(work)); }, nullptr, 3);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto served = IpcConnection::create(fds[0]);
    served->setExportedObject(std::make_shared<AdminHelperExport>(helper));
    served->resume();
    auto client = IpcConnection::create(fds[1]);
    client->resume();
    AdminHelperProxy proxy(client);

    struct Answer {
        bool tree = false;
        uint64_t result = 99;
    };
    constexpr uint64_t kTooLarge = IpcConnection::kBackgroundCallsLimit + 2;
    std::vector<std::promise<Answer>> answers(kTooLarge + 1);
    // Ends both ends before the answers go, also when the test fails midway.
    struct Ends {
        std::shared_ptr<IpcConnection> client, served;
        ~Ends()
        {
            client->invalidate();
            served->invalidate();
        }
    } const ends{client, served};
    for (uint64_t i = 0; i <= kTooLarge; ++i) {
        const std::string path = root_ + (i < kTooLarge ? "/folder" : "/folder/inner");
        proxy.startScanRequest(i + 1, path, nullptr, 2, false, true, 1.0,
                               [&answers, i](AdminData data, uint64_t, uint64_t result) {
                                   answers[i].set_value({bool(data), result});
                               });
    }
    for (uint64_t i = 0; i <= kTooLarge; ++i) {
        auto future = answers[i].get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << "scan " << i + 1 << " was never answered";
        const Answer answer = future.get();
        EXPECT_EQ(answer.tree, i == kTooLarge) << "scan " << i + 1;
        EXPECT_EQ(answer.result, i < kTooLarge ? kAdminResultTooLarge : 0u) << "scan " << i + 1;
    }
    EXPECT_TRUE(client->isValid());
}

} // namespace
} // namespace qv
