/*
 * Checks that only absolute paths without control characters pass for a terminal, whatever spaces
 * or quotes they hold.
 */
#include "window/report/OpenTerminal.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(OpenTerminalTest, OnlyAbsolutePathsWithoutControlCharactersGoToATerminal)
{
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"/home/ann/My Files", true},
        {"/home/ann/it's \"$(quoted)\" `x` \\", true}, // never read by a shell
        {"relative/folder", false},
        {"", false},
        {"/tmp/a\nb", false},
        {std::string("/tmp/\x1b[2Jx"), false},
        {"/tmp/del\x7f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathSafeForTerminal(c.path), c.safe) << c.path;
    EXPECT_FALSE(OpenTerminalAtPath("/tmp/a\nb"));
    // This path is absolute and has no control characters; opening fails because the folder does
    // not exist.
    EXPECT_FALSE(OpenTerminalAtPath("/no/such/folder/anywhere"));
}

} // namespace
} // namespace qv
