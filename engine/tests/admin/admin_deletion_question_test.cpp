// How one deletion's question lays out its items: each on a line while they
// are few, else each folder holding them with its count and size, and
// nothing when even that needs too many lines; which items one question can
// name when not all of them can.

#include "engine/admin/AdminDeletionQuestion.h"

#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto question = AdminDeletionQuestion::layOut(c.items);
        ASSERT_EQ(question.has_value(), c.fits);
        EXPECT_EQ(AdminDeletionQuestion::fits(c.items), c.fits);
        if (!question)
            continue;
        EXPECT_EQ(question->byFolder(), c.byFolder);
        EXPECT_EQ(question->count(), c.items.size());
        uint64_t size = 0;
        for (const AdminDeletionItem& item : c.items)
            size += item.size;
        EXPECT_EQ(question->size(), size);
        EXPECT_LE(question->lines().size(), kMax);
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
}

} // namespace
} // namespace qv
