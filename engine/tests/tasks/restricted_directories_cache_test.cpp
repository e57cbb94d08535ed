/*
 * Checks a cache that keeps directories in the order they were added, each once, telling them
 * apart by identity and not by name. A rescan replaces the whole item tree, so the entries are
 * saved as paths below the old root and then looked up below the new one; the save has to come
 * before the resolve. The helpers build a small tree, fetch directories from it by path, and turn
 * the cache's list back into paths, so that content and order are compared together.
 */
#include "engine/tasks/RestrictedDirectoriesCache.h"

#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/core/Assert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The cast gives null when the item found is not a directory, so callers must pass the path of a
// directory.
Ref<DirectoryItem> dir(DirectoryItem* root, const char* path)
{
    return Ref<DirectoryItem>(dynamic_cast<DirectoryItem*>(fixture::find(root, path)));
}

std::vector<std::string> paths(const RestrictedDirectoriesCache& cache, DirectoryItem* root)
{
    std::vector<std::string> result;
    for (const auto& directory : cache.directories()) {
        std::string path;
        // Climbs from the entry to the root and puts each name in front: "/secret",
        // "/deep/secret", "/b/deep/secret". The root's own name is left out, so the root itself
        // gives an empty string.
        for (const Item* item = directory.get(); item && item != root; item = item->parentDirectory())
            path = "/" + item->name() + path;
        result.push_back(path);
    }
    return result;
}

// "private" and "Private" differ only in case, which shows up any lookup that ignores case.
Ref<DirectoryItem> oldTree()
{
    return fixture::directory("root", {
        fixture::directory("a", {fixture::directory("locked"), fixture::file("f", 1)}),
        fixture::directory("private"),
        fixture::directory("Private"),
        fixture::directory("b", {fixture::directory("deep", {fixture::directory("secret")})}),
    });
}

TEST(RestrictedDirectoriesCacheTest, AddsEachDirectoryOnceAndRemovesByIdentity)
{
    Ref<DirectoryItem> root = oldTree();
    RestrictedDirectoriesCache cache;
    auto locked = dir(root.get(), "a/locked");
    auto privateDir = dir(root.get(), "private");
    auto secret = dir(root.get(), "b/deep/secret");

    // One duplicate comes within a batch and one across two batches; in both cases the first
    // position is kept.
    cache.addUniqueObjectsToDirectories(std::vector{locked, privateDir, locked});
    cache.addUniqueObjectsToDirectories(std::vector{privateDir, secret});
    EXPECT_EQ(paths(cache, root.get()), (std::vector<std::string>{"/a/locked", "/private", "/b/deep/secret"}));

    // Another directory of the same name is another directory.
    cache.removeObjectsFromDirectories(std::vector{fixture::directory("locked"), privateDir});
    EXPECT_EQ(paths(cache, root.get()), (std::vector<std::string>{"/a/locked", "/b/deep/secret"}));

    EXPECT_FALSE(cache.containsTopmostDirectory());
    root->setIsTopmostDirectory(true);
    cache.addUniqueObjectsToDirectories(std::vector{root});
    EXPECT_TRUE(cache.containsTopmostDirectory());

    cache.reset();
    EXPECT_TRUE(cache.directories().empty());
}

TEST(RestrictedDirectoriesCacheTest, DeletedDirectoriesArePrunedAndTheOthersKeepTheirOrder)
{
    Ref<DirectoryItem> root = oldTree();
    RestrictedDirectoriesCache cache;
    // The order differs from that of the tree, so a result sorted by tree position would fail the
    // comparison below.
    cache.addUniqueObjectsToDirectories(std::vector{dir(root.get(), "b/deep/secret"), dir(root.get(), "private"),
                                                    dir(root.get(), "a/locked"), dir(root.get(), "Private")});
    dir(root.get(), "private")->setDeleted(true);
    cache.pruneDeletedDirectories();
    EXPECT_EQ(paths(cache, root.get()), (std::vector<std::string>{"/b/deep/secret", "/a/locked", "/Private"}));
}

TEST(RestrictedDirectoriesCacheTest, EntriesSurviveARescanAsPathsAndVanishedOnesAreDropped)
{
    Ref<DirectoryItem> before = oldTree();
    RestrictedDirectoriesCache cache;
    cache.addUniqueObjectsToDirectories(std::vector{dir(before.get(), "b/deep/secret"), dir(before.get(), "a/locked"),
                                                    dir(before.get(), "private"), dir(before.get(), "Private")});
    cache.savePathStacksToAscendentItem(before.get());
    EXPECT_TRUE(cache.hasSavedPathStacks());

    // The rescan read "a/locked" (gone from the restricted ones: it is now a
    // file), dropped "private" and kept "Private" and "b/deep/secret".
    Ref<DirectoryItem> after = fixture::directory("root", {
        fixture::directory("a", {fixture::file("locked", 5)}),
        fixture::directory("Private"),
        fixture::directory("b", {fixture::directory("deep", {fixture::directory("secret")})}),
    });
    // "a/locked" still exists but names a file, so it is dropped just like the missing "private".
    // Resolving also uses up the saved paths, as the next check shows.
    cache.resolveSavedPathStacksFromAscendentItem(after.get());
    EXPECT_FALSE(cache.hasSavedPathStacks());
    EXPECT_EQ(paths(cache, after.get()), (std::vector<std::string>{"/b/deep/secret", "/Private"}));
    for (const auto& directory : cache.directories())
        EXPECT_EQ(directory->topmostDirectory(), after->topmostDirectory()); // items of the new tree
}

// GoogleTest runs suites whose names end in DeathTest first, before other tests can start threads.
// Without assertions the body is empty and the test passes.
TEST(RestrictedDirectoriesCacheDeathTest, ResolvingWithoutASaveIsAProgrammingError)
{
#if QV_ASSERTIONS_ENABLED
    RestrictedDirectoriesCache cache;
    Ref<DirectoryItem> root = oldTree();
    EXPECT_DEATH(cache.resolveSavedPathStacksFromAscendentItem(root.get()),
                 "Cannot resolve path stacks, because they have not been saved previously.");
#endif
}

} // namespace
} // namespace qv
