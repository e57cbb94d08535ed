// How one deletion's question lays out its items: each on a line while they
// are few, else each folder holding two or more of them with their count and
// size, an item alone in its folder or directly in "/" still by its path,
// and nothing when even that needs too many lines; which items one question
// can name when not all of them can.

#include "engine/admin/AdminDeletionQuestion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

using Line = AdminDeletionQuestion::Line;

// `perFolder` items of 10 bytes in each of `folders` folders /d0, /d1...
std::vector<AdminDeletionItem> spread(size_t folders, size_t perFolder)
{
    std::vector<AdminDeletionItem> items;
    for (size_t i = 0; i < perFolder; ++i)
        for (size_t f = 0; f < folders; ++f)
            items.push_back({"/d" + std::to_string(f) + "/i" + std::to_string(i), 10});
    return items;
}

std::vector<AdminDeletionItem> withItems(std::vector<AdminDeletionItem> items,
                                         const std::vector<AdminDeletionItem>& more)
{
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

// `count` items /r0, /r1... directly in "/".
std::vector<AdminDeletionItem> rootItems(size_t count)
{
    std::vector<AdminDeletionItem> items;
    for (size_t i = 0; i < count; ++i)
        items.push_back({"/r" + std::to_string(i), 1});
    return items;
}

// `count` items /a0/x, /a1/x..., each alone in its folder.
std::vector<AdminDeletionItem> alone(size_t count)
{
    std::vector<AdminDeletionItem> items;
    for (size_t i = 0; i < count; ++i)
        items.push_back({"/a" + std::to_string(i) + "/x", 1});
    return items;
}

std::string withoutSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

TEST(AdminDeletionQuestion, NamesEachItemOrEachFolderHoldingThemOrNothing)
{
    constexpr size_t kMax = AdminDeletionQuestion::kMaxLines;
    struct Case {
        const char* name;
        std::vector<AdminDeletionItem> items;
        bool fits;
        bool byFolder;
        std::vector<Line> lines; // checked when given
    };
    const Case cases[] = {
        {"four items, one line each", {{"/var/a", 1}, {"/var/b/", 2}, {"/srv/c", 3}, {"/d", 4}}, true, false,
         {{"/var/a", 1, 1}, {"/var/b", 1, 2}, {"/srv/c", 1, 3}, {"/d", 1, 4}}},
        {"as many items as lines", spread(kMax, 1), true, false, {}},
        {"one item more: by the folders holding them", spread(3, 7), true, true,
         {{"/d0", 7, 70}, {"/d1", 7, 70}, {"/d2", 7, 70}}},
        {"200 items in 5 folders", spread(5, 40), true, true,
         {{"/d0", 40, 400}, {"/d1", 40, 400}, {"/d2", 40, 400}, {"/d3", 40, 400}, {"/d4", 40, 400}}},
        {"as many folders as lines", spread(kMax, 2), true, true, {}},
        {"more folders than lines", spread(kMax + 1, 2), false, false, {}},
        // Past the bound, a line never stands for one item unnamed.
        {"20 items in one folder and one beside it", withItems(spread(1, 20), {{"/z-keys", 7}}), true, true,
         {{"/d0", 20, 200}, {"/z-keys", 1, 7}}},
        {"and an item in a folder of its own", withItems(spread(1, 20), {{"/var/z/keys", 7}}), true, true,
         {{"/d0", 20, 200}, {"/var/z/keys", 1, 7}}},
        {"items directly in / each on a line", withItems({{"/etc", 0}}, withItems(spread(1, 20), {{"/usr/", 3}})),
         true, true, {{"/etc", 1, 0}, {"/d0", 20, 200}, {"/usr", 1, 3}}},
        {"an item in / beside the folder of that name", withItems(spread(1, 20), {{"/d0", 5}}), true, true,
         {{"/d0", 20, 200}, {"/d0", 1, 5}}},
        {"items alone in their folders count a line each", withItems(spread(1, 2 * kMax - 1), alone(kMax)),
         false, false, {}},
        {"one line fewer fits", withItems(spread(1, 2 * kMax - 1), alone(kMax - 1)), true, true, {}},
        {"21 items directly in /", rootItems(kMax + 1), false, false, {}},
        // A path given twice is one item.
        {"the same path twice", {{"/a/b", 4}, {"/a/b/", 4}, {"/a/c", 1}}, true, false, {{"/a/b", 1, 4}, {"/a/c", 1, 1}}},
        {"20 items, one given twice with a trailing slash", withItems(spread(1, 20), {{"/d0/i3/", 10}}), true, false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto question = AdminDeletionQuestion::layOut(c.items);
        ASSERT_EQ(question.has_value(), c.fits);
        EXPECT_EQ(AdminDeletionQuestion::fits(c.items), c.fits);
        if (!question)
            continue;
        EXPECT_EQ(question->byFolder(), c.byFolder);
        // Each path once, each in exactly one line; a folder's line stands
        // for two or more of the items it holds.
        std::set<std::string> paths;
        uint64_t size = 0;
        for (const AdminDeletionItem& item : c.items)
            if (paths.insert(withoutSlash(item.path)).second)
                size += item.size;
        EXPECT_EQ(question->count(), paths.size());
        EXPECT_EQ(question->size(), size);
        EXPECT_LE(question->lines().size(), kMax);
        std::set<std::string> covered;
        for (size_t at = 0; at < question->lines().size(); ++at) {
            const Line& line = question->lines()[at];
            ASSERT_EQ(question->itemsOf(at).size(), line.count) << line.path;
            EXPECT_GE(line.count, 1u);
            for (const size_t item : question->itemsOf(at)) {
                const std::string path = withoutSlash(c.items[item].path);
                EXPECT_TRUE(covered.insert(path).second) << path;
                if (line.namesItem()) {
                    EXPECT_EQ(line.path, path);
                } else {
                    EXPECT_EQ(AdminDeletionQuestion::holdingFolder(path), line.path);
                    EXPECT_NE(line.path, "/");
                }
            }
        }
        EXPECT_EQ(covered, paths);
        if (!c.lines.empty()) {
            EXPECT_EQ(question->lines(), c.lines);
        }
    }
    // Sizes add up without wrapping.
    EXPECT_EQ(AdminDeletionQuestion::layOut({{"/a", UINT64_MAX}, {"/b", 2}})->size(), UINT64_MAX);
    EXPECT_EQ(AdminDeletionQuestion::holdingFolder("/a"), "/");
    EXPECT_EQ(AdminDeletionQuestion::holdingFolder("/a/b/"), "/a");
}

// Items in more folders than one question shows: those of the first folders
// (in the items' order) are asked for, and they fit; the rest are not.
TEST(AdminDeletionQuestion, AsksForTheItemsOfTheFirstFoldersWhenNotAllFit)
{
    constexpr size_t kMax = AdminDeletionQuestion::kMaxLines;
    const std::vector<AdminDeletionItem> fitting = spread(kMax, 3);
    EXPECT_EQ(AdminDeletionQuestion::askable(fitting), std::vector<bool>(fitting.size(), true));

    const std::vector<AdminDeletionItem> items = spread(kMax + 3, 2);
    const std::vector<bool> askable = AdminDeletionQuestion::askable(items);
    ASSERT_EQ(askable.size(), items.size());
    std::vector<AdminDeletionItem> asked;
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t folder = std::stoul(items[i].path.substr(2, items[i].path.find('/', 1) - 2));
        EXPECT_EQ(askable[i], folder < kMax) << items[i].path;
        if (askable[i])
            asked.push_back(items[i]);
    }
    EXPECT_TRUE(AdminDeletionQuestion::fits(asked));

    // Items directly in "/" take a line each, in the order of the items:
    // 30 items of /d0 and 25 in "/" leave 19 lines to the first of those.
    const std::vector<AdminDeletionItem> rooted = withItems(spread(1, 30), rootItems(25));
    const std::vector<bool> rootedAskable = AdminDeletionQuestion::askable(rooted);
    std::vector<AdminDeletionItem> rootedAsked;
    for (size_t i = 0; i < rooted.size(); ++i) {
        EXPECT_EQ(rootedAskable[i], i < 30 + kMax - 1) << rooted[i].path;
        if (rootedAskable[i])
            rootedAsked.push_back(rooted[i]);
    }
    EXPECT_TRUE(AdminDeletionQuestion::fits(rootedAsked));
}

} // namespace
} // namespace qv
