#pragma once
// What folders count of themselves where sizes are logical (the deletions
// and the helper's scans in these tests): their own st_size, which the file
// system chooses, so a test reads it rather than guessing it. A scan adds it
// to each folder's size, and a deletion frees it with the folder. Header
// only: the helper's tests share it without the engine's test library.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::test {

// The sum of those sizes of `folders` (absolute paths); a folder that cannot
// be read fails the test.
inline uint64_t folderBytes(const std::vector<std::string>& folders)
{
    uint64_t bytes = 0;
    for (const std::string& folder : folders) {
        struct stat status;
        EXPECT_EQ(lstat(folder.c_str(), &status), 0) << folder;
        bytes += uint64_t(status.st_size);
    }
    return bytes;
}

} // namespace qv::test
