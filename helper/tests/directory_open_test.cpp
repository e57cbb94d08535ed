// The helper opens folders as root: a path that leads through a symbolic link
// in any component must not open, wherever the link sits.

#include "platform/fs/DirectoryReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv {
namespace {

namespace fsys = std::filesystem;

class DirectoryOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv-helper-open-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fsys::create_directories(root_ / "real" / "sub");
        fsys::create_directory_symlink(root_ / "real", root_ / "link");
        fsys::create_directory_symlink(root_ / "real" / "sub", root_ / "real" / "sublink");
    }
    void TearDown() override { fsys::remove_all(root_); }

    fsys::path root_;
};

TEST_F(DirectoryOpenTest, OpensOnlyPathsWithoutSymbolicLinks)
{
    struct Case {
        const char* relative;
        bool opens;
    } cases[] = {
        {"real/sub", true},
        {"link/sub", false},      // a link in the middle of the path
        {"real/sublink", false},  // a link as the last component
    };
    for (const auto& c : cases) {
        fs::DirectoryReader reader;
        const std::string path = (root_ / c.relative).string();
        EXPECT_EQ(reader.open(path.c_str()) == 0, c.opens) << c.relative;
    }
}

} // namespace
} // namespace qv
