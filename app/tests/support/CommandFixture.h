#pragma once
// What the main-menu and keys tests share: the folder they scan (keep/ with
// two files, junk/ with 1 MB, sub/deeper/), and the event-loop wait of
// CoreApplicationLoop.h.

#include <string>

#include "app/tests/support/CoreApplicationLoop.h"
#include "engine/tests/support/ScanFixtures.h"

namespace qv::test {

inline void makeCommandFixture(const std::string& path)
{
    makeDirectory(path);
    makeDirectory(path + "/keep");
    writeFile(path + "/keep/a.txt", 1000);
    writeFile(path + "/keep/b.txt", 2000);
    makeDirectory(path + "/junk");
    writeFile(path + "/junk/big.bin", 1 << 20);
    makeDirectory(path + "/sub");
    makeDirectory(path + "/sub/deeper");
}

} // namespace qv::test
