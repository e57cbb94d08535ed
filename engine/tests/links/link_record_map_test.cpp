// The link tables' key map against an ordered map, through growth and
// erasures that shift runs back across the end of the slot array.

#include "engine/links/LinkRecordMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace qv {
namespace {

struct KeyLess {
    bool operator()(const LinkKey& a, const LinkKey& b) const
    {
        return a.devID != b.devID ? a.devID < b.devID : a.id < b.id;
    }
};

TEST(LinkRecordMapTest, FindsWhatAnOrderedMapFindsThroughInsertsAndErasures)
{
    std::mt19937_64 random(11);
    LinkRecordMap map;
    std::map<LinkKey, FileLinkTableRecord*, KeyLess> expected;
    // Few distinct keys, so that erasures hit and runs are long: identifiers
    // in a row on two devices, as inode numbers come.
    auto someKey = [&] { return LinkKey{random() % 700, uint32_t(random() % 2)}; };
    for (int step = 0; step < 20000; ++step) {
        const LinkKey key = someKey();
        if (random() % 3 == 0) {
            EXPECT_EQ(map.erase(key), expected.erase(key) == 1);
        } else {
            auto [slot, inserted] = map.tryEmplace(key);
            ASSERT_EQ(inserted, !expected.count(key));
            if (inserted) {
                *slot = std::make_shared<FileLinkTableRecord>();
                expected[key] = slot->get();
            }
            EXPECT_EQ(slot->get(), expected[key]);
        }
        ASSERT_EQ(map.size(), expected.size());
        if (step % 500 == 0) {
            for (uint64_t id = 0; id < 700; ++id)
                for (uint32_t device = 0; device < 2; ++device) {
                    const auto found = expected.find(LinkKey{id, device});
                    const FileLinkTableRecordRef* record = map.find(LinkKey{id, device});
                    ASSERT_EQ(record != nullptr, found != expected.end());
                    if (record) {
                        ASSERT_EQ(record->get(), found->second);
                    }
                }
        }
    }
    size_t visited = 0;
    map.forEach([&](const LinkKey& key, FileLinkTableRecordRef& record) {
        ++visited;
        EXPECT_EQ(record.get(), expected.at(key));
    });
    EXPECT_EQ(visited, expected.size());

    LinkRecordMap other;
    other.swap(map);
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.find(LinkKey{1, 0}));
    EXPECT_EQ(other.size(), expected.size());
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_TRUE(other.tryEmplace(LinkKey{5, 0}).second);
}

} // namespace
} // namespace qv
