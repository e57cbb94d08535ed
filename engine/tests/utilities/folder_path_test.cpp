#include "engine/utilities/FileUtilities.h"
#include "engine/utilities/FolderPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

// The path a FolderPath joins is the one PathBufferJoin builds part by part.
std::string joinedByBuffers(const std::string& root, const std::vector<std::string>& names)
{
    std::string path = root;
    for (const std::string& name : names) {
        size_t length = 0;
        char* joined = PathBufferJoin(path.data(), path.size(), name.data(), name.size(), &length);
        path.assign(joined, length);
        std::free(joined);
    }
    return path;
}

TEST(FolderPathTest, JoinsAsPathBuffersJoinFromAnyRoot)
{
    struct Case {
        std::string root;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"/", {"a", "b"}},             // no slash doubled after the root
        {"/home/user", {"x"}},         //
        {"/home/user/", {"x", "y"}},   // a root that ends with one
        {"", {"a"}},                   // the helper's tree root has no name
        {"/t", {}},                    // the root alone
        {"/t", {std::string(255, 'n'), std::string(255, 'm')}},
    };
    for (const Case& c : cases) {
        FolderPathRef folder = FolderPath::makeRoot(c.root);
        for (const std::string& name : c.names)
            folder = FolderPath::makeChild(folder, name);
        const std::string expected = joinedByBuffers(c.root, c.names);
        EXPECT_EQ(folder->path(), expected) << c.root;
        EXPECT_EQ(folder->pathLength(), expected.size()) << c.root;
        EXPECT_EQ(folder->pathOf("f"), joinedByBuffers(expected, {"f"})) << c.root;
    }
}

// Each thread keeps the last path it joined to join the next one from it:
// down, up, across to a sibling or to another chain, and after the folder it
// kept is gone, every answer is still the folder's own path.
TEST(FolderPathTest, PathsJoinedOneAfterAnotherInAnyOrderAreEachTheirOwn)
{
    FolderPathRef root = FolderPath::makeRoot("/r");
    FolderPathRef a = FolderPath::makeChild(root, "a");
    FolderPathRef ab = FolderPath::makeChild(a, "b");
    FolderPathRef abc = FolderPath::makeChild(ab, "c");
    FolderPathRef ax = FolderPath::makeChild(a, "xx");
    FolderPathRef other = FolderPath::makeChild(FolderPath::makeRoot("/o/"), "q");
    const std::vector<std::pair<const FolderPath*, std::string>> order = {
        {root.get(), "/r"},     {a.get(), "/r/a"},     {ab.get(), "/r/a/b"}, {abc.get(), "/r/a/b/c"},
        {ab.get(), "/r/a/b"},   {a.get(), "/r/a"},     {ax.get(), "/r/a/xx"}, {ab.get(), "/r/a/b"},
        {other.get(), "/o/q"},  {abc.get(), "/r/a/b/c"}, {abc.get(), "/r/a/b/c"}, {root.get(), "/r"},
    };
    for (const auto& [folder, expected] : order)
        EXPECT_EQ(folder->path(), expected);

    // A folder at the address of one let go of is not taken for it.
    EXPECT_EQ(abc->path(), "/r/a/b/c");
    abc.reset();
    ab.reset();
    FolderPathRef fresh = FolderPath::makeChild(FolderPath::makeRoot("/z"), "c");
    EXPECT_EQ(fresh->path(), "/z/c");
    EXPECT_EQ(a->path(), "/r/a");

    // Another thread keeps its own.
    std::string seen;
    std::thread([&] { seen = ax->path(); }).join();
    EXPECT_EQ(seen, "/r/a/xx");
}

// A chain as deep as a file system allows dies as a loop, not as a call per
// folder: a million of them would take the stack many times over.
TEST(FolderPathTest, AChainOfAMillionFoldersIsLetGoOfWithoutRecursion)
{
    FolderPathRef folder = FolderPath::makeRoot("/");
    for (int i = 0; i < 1'000'000; ++i)
        folder = FolderPath::makeChild(std::move(folder), "d");
    EXPECT_EQ(folder->pathLength(), 2'000'000u); // "/d" and 999,999 "/d"
    folder.reset();
}

} // namespace
} // namespace qv
