// Cloud items: the service's facts on file and folder nodes, packages only by
// their bit, names as stored.

#include "engine/items/CanPreviewItemVisitor.h"
#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/CloudFileItem.h"
#include "engine/items/FileItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {

// The names look like packages to a local file system, but a cloud folder follows its package bit
// alone. Expanding a package reveals its children without ending its being a package.
TEST(CloudItemsTest, AFolderIsAPackageOnlyByItsBit)
{
    for (const char* name : {"Mail.app", ".git", "Photos Library.photoslibrary"}) {
        auto folder = Item::makeWithName<CloudDirectoryItem>(name);
        EXPECT_FALSE(folder->isPackage()) << name;
        folder->setPackage(true);
        EXPECT_TRUE(folder->isPackage()) << name;
        EXPECT_TRUE(folder->shouldHideChildItems()) << name;
        folder->setPackageExpanded(true);
        EXPECT_TRUE(folder->isPackage());
        EXPECT_FALSE(folder->shouldHideChildItems());
        // The expanded flag is still set here; clearing the bit is enough to end the package
        // state.
        folder->setPackage(false);
        EXPECT_FALSE(folder->isPackage());
    }
    // A cloud file with a package-like name is not a package either.
    EXPECT_FALSE(Item::makeWithName<CloudFileItem>("Mail.app")->isPackage());
}

TEST(CloudItemsTest, TheDisplayNameIsTheStoredNameEvenWhereALocalPathExists)
{
    // A real file is created so that the folder's name joined with the file's name is an existing
    // local path. A display name looked up on disk instead of taken from the item would have
    // something to find.
    const auto dir = std::filesystem::temp_directory_path() / "qv-cloud-items-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "report.txt") << "x";
    auto folder = Item::makeWithName<CloudDirectoryIDItem>(dir.string(), "root-id");
    auto file = Item::makeWithName<CloudFileItem>("report.txt");
    folder->setIsTopmostDirectory(true);
    folder->addObjectToChildItems(file);
    EXPECT_EQ(file->displayName(), "report.txt");
    // The topmost folder shows its whole stored path, not just the last component.
    EXPECT_EQ(folder->displayName(), dir.string());
    std::filesystem::remove_all(dir);
}

// The identifier and the tag are independent: a class that carries one reports the default for the
// other, which is no value for the identifier and 0 for the tag.
TEST(CloudItemsTest, IdentifiersTagsAndFlagsBelongToTheirClasses)
{
    struct Case {
        Ref<Item> item;
        std::optional<std::string> itemID;
        uint64_t tag;
    } cases[] = {
        {makeRef<FileItem>(), std::nullopt, 0},
        {makeRef<CloudFileItem>(), std::nullopt, 0},
        {makeRef<CloudFileIDItem>("f-1"), "f-1", 0},
        {makeRef<CloudTaggedFileItem>(2), std::nullopt, 2},
        {makeRef<CloudDirectoryItem>(), std::nullopt, 0},
        {makeRef<CloudDirectoryIDItem>("d-1"), "d-1", 0},
        {makeRef<CloudTaggedDirectoryItem>(1), std::nullopt, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.item->itemID(), c.itemID);
        EXPECT_EQ(c.item->tag(), c.tag);
        EXPECT_TRUE(c.item->isSortable());
        EXPECT_TRUE(c.item->isCollapsibleInSmallerItems());
    }

    auto file = makeRef<CloudFileIDItem>("f-2");
    file->setModTime(1.7e9);
    file->setSharedWithMe(true);
    file->setDownloadable(true);
    file->setSizeInBytes(123);
    file->setDeleted(true);
    file->setReadOnly(true);
    EXPECT_EQ(file->modTime(), 1.7e9);
    EXPECT_TRUE(file->sharedWithMe());
    EXPECT_TRUE(file->downloadable());
    EXPECT_EQ(file->sizeInBytes(), 123u);
    // Clearing one bit while its neighbours are set shows whether the clearing touches more than
    // its own bit.
    file->setSharedWithMe(false);
    EXPECT_FALSE(file->sharedWithMe());
    EXPECT_TRUE(file->downloadable()); // the bits stay apart from each other and the item's flags
    EXPECT_TRUE(file->isDeleted());
    EXPECT_TRUE(file->isReadOnly());

    auto folder = makeRef<CloudDirectoryItem>();
    folder->setSharedWithMe(true);
    folder->setPackage(true);
    folder->setReadError(true);
    EXPECT_TRUE(folder->sharedWithMe());
    EXPECT_TRUE(folder->isPackage());
    EXPECT_TRUE(folder->isReadError());
}

TEST(CloudItemsTest, TaggedFilesAndCloudFoldersCannotBePreviewed)
{
    // One visitor serves every row, so each visit must overwrite the last verdict: the local
    // folder expects true right after the tagged file gave false.
    CanPreviewItemVisitor visitor;
    // Plain and identified cloud files can be previewed like local ones. A tag rules a file out,
    // and so does being a cloud folder, while a local folder is allowed.
    const std::pair<Ref<Item>, bool> cases[] = {
        {makeRef<FileItem>(), true},
        {makeRef<CloudFileItem>(), true},
        {makeRef<CloudFileIDItem>("x"), true},
        {makeRef<CloudTaggedFileItem>(2), false},
        {makeRef<DirectoryItem>(), true},
        {makeRef<CloudDirectoryItem>(), false},
        {makeRef<CloudDirectoryIDItem>("y"), false},
    };
    for (const auto& [item, expected] : cases) {
        item->acceptVisitor(visitor);
        EXPECT_EQ(visitor.canPreview(), expected);
    }
}

} // namespace
} // namespace qv
