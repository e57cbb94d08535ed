#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "window/report/SnapshotScript.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Removes each snapshot by its name; snapshots named "other" belong to
// another program and get no command.
class FakeProvider final : public SnapshotScriptProvider {
public:
    std::vector<std::string> deletionCommand(const SnapshotItem& snapshot) override
    {
        if (snapshot.name() == "other")
            return {};
        return {"snaptool", "delete", snapshot.name()};
    }
    std::vector<std::string> thinCommand(const std::string& volumePath) override
    {
        return {"snaptool", "thin", volumePath};
    }
};

Ref<SpecialItem> groupOf(std::initializer_list<const char*> names)
{
    auto group = SpecialItemFactory::factorySnapshotsItem();
    for (const char* name : names) {
        auto snapshot = makeRef<SnapshotItem>();
        snapshot->setName(name);
        group->addObjectToChildItems(snapshot);
    }
    return group;
}

TEST(SnapshotScriptTest, EveryArgumentIsQuotedForTheShell)
{
    EXPECT_EQ(ShellQuoted("plain"), "'plain'");
    EXPECT_EQ(ShellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellQuoted("$(rm -rf ~) `x` \"y\""), "'$(rm -rf ~) `x` \"y\"'");
    EXPECT_EQ(ShellQuoted(""), "''");
}

TEST(SnapshotScriptTest, CommandsForEachSnapshotThenTheThinning)
{
    FakeProvider provider;
    auto group = groupOf({"a", "other", "b'c"});
    EXPECT_EQ(MakeSnapshotScript(group.get(), "/mnt/data", provider),
              "'snaptool' 'delete' 'a'; 'snaptool' 'delete' 'b'\\''c'; 'snaptool' 'thin' '/mnt/data';");
    // Only snapshots of other programs: the thinning alone.
    auto others = groupOf({"other"});
    EXPECT_EQ(MakeSnapshotScript(others.get(), "/mnt/data", provider), "'snaptool' 'thin' '/mnt/data';");
}

TEST(SnapshotScriptTest, ControlCharactersAreRefused)
{
    FakeProvider provider;
    auto group = groupOf({"bad\nname"});
    EXPECT_EQ(MakeSnapshotScript(group.get(), "/mnt/data", provider), std::nullopt);
    EXPECT_EQ(MakeSnapshotScript(nullptr, "/mnt/da\x1bta", provider), std::nullopt);
    EXPECT_EQ(MakeSnapshotScript(nullptr, "", provider), std::nullopt);
}

} // namespace
} // namespace qv
