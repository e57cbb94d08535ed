// The helper's scan request: reads a folder with the application's scan
// tasks and answers with the tree, never through a symbolic link.

#include "engine/items/DirectoryItem.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteReader.h"
#include "helper/AdminRequests.h"

#include "engine/items/FileItem.h"

#include "platform/fs/FileAttributes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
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

    static Ref<Item> scan(const std::string& path, uint64_t* result = nullptr)
    {
        auto request = std::make_shared<AdminScanRequest>(path, nullptr, false, true, 1.0, 4);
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

} // namespace
} // namespace qv
