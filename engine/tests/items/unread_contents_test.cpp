// Whether an item's counted size leaves out a restricted folder no scan
// read: the size the administrator's deletion question says is not known.

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/UnreadContents.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

Ref<DirectoryItem> folder(DirectoryItem* parent, bool restricted, int64_t helperScanStart = 0)
{
    Ref<DirectoryItem> made = makeRef<DirectoryItem>();
    made->setRestricted(restricted);
    if (helperScanStart)
        made->setScanStartTime(helperScanStart);
    if (parent)
        parent->addObjectToChildItems(made);
    return made;
}

TEST(UnreadContentsTest, ARestrictedFolderNoScanReadLeavesTheSizeUnknown)
{
    // top (the user's scan) / plain / closed (restricted, never read)
    //                     / read (restricted, the helper's scan) / inner (restricted) / deep (restricted)
    Ref<DirectoryItem> top = folder(nullptr, false, 1);
    Ref<DirectoryItem> plain = folder(top.get(), false);
    Ref<DirectoryItem> closed = folder(plain.get(), true);
    Ref<DirectoryItem> read = folder(top.get(), true, 2);
    Ref<DirectoryItem> inner = folder(read.get(), true);
    Ref<DirectoryItem> deep = folder(inner.get(), true);
    Ref<FileItem> file = makeRef<FileItem>();
    inner->addObjectToChildItems(file);
    // top / rescanned (restricted: a rescan started from it, with its start
    // time, and could not read it); read / refused (restricted: root could
    // not read it either); plain / unexamined (nobody could examine its entry)
    Ref<DirectoryItem> rescanned = folder(top.get(), true, 3);
    rescanned->setUnread(UnreadReason::NotPermitted);
    Ref<DirectoryItem> refused = folder(read.get(), true);
    refused->setUnread(UnreadReason::UnreadableByAdminScan);
    Ref<DirectoryItem> unexamined = folder(plain.get(), true);
    unexamined->setUnread(UnreadReason::NotExaminable);
    const struct {
        const char* name;
        const Item* item;
        bool unread;
    } cases[] = {
        {"the restricted folder itself", closed.get(), true},
        {"a folder holding it", plain.get(), true},
        {"the topmost folder", top.get(), true},
        {"a folder inside what the helper read", inner.get(), false},
        {"deeper inside it", deep.get(), false},
        {"a file", file.get(), false},
        {"a folder a rescan started from and could not read", rescanned.get(), true},
        {"a folder the helper's scan could not read", refused.get(), true},
        {"a folder the helper read, holding one it could not", read.get(), true},
        {"an entry nobody could examine", unexamined.get(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasUnreadContents(*c.item), c.unread) << c.name;
}

// The question is asked of what the administrator collected, which may be a
// chain of folders as deep as the file system lets a user make it.
TEST(UnreadContentsTest, AChainFarDeeperThanTheStackIsAnsweredToItsBottom)
{
    constexpr size_t kDepth = 300'000;
    Ref<DirectoryItem> top = folder(nullptr, false, 1);
    DirectoryItem* deepest = top.get();
    for (size_t i = 1; i < kDepth; ++i)
        deepest = folder(deepest, false).get();
    EXPECT_FALSE(HasUnreadContents(*top));
    folder(deepest, true);
    EXPECT_TRUE(HasUnreadContents(*top)) << "the restricted folder at the bottom is found";
}

} // namespace
} // namespace qv
