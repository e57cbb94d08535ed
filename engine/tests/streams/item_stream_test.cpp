/*
 * Pins down the byte streams in which a tree of items travels: a full form with sizes and link
 * fields, a names-only form, and a form with deleted flags alone. Small builders spell out streams
 * by hand, so the tests fix the exact layout and not just that writer and reader agree. Many tests
 * build a tree, write it, compare the bytes, read them back and then check the tree together with
 * the link tables and the list of restricted folders that reading fills. Others feed broken, too
 * deep or too large input and expect a null tree or false, with a matching error text. The last
 * helpers build very deep chains and release them in slices, because such trees are not left to
 * ordinary destruction.
 */
#include "engine/admin/RestrictedTreeReply.h"
#include "engine/links/FileLinkTable.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/items/FileItem.h"
#include "engine/items/ItemTreeRelease.h"
#include "engine/streams/ZipByteReader.h"
#include "engine/streams/ZipByteWriter.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/tests/support/ItemStreamFixtures.h"

#include <gtest/gtest.h>

#include <tuple>

#include <sys/stat.h>

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::addDirectory;
using fixtures::addFile;
using fixtures::describeTree;

// Takes ints so that marker letters and plain numbers can share one list: bytesOf({'X', 8}) gives
// 0x58 0x08. Only the low eight bits of each value are kept.
Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int v : values)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// Joins the parts in order. An empty part adds nothing, which lets inRoot({}) describe a root
// without children.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The layout of a name is a length byte, the text and a NUL, and the length counts the NUL: "a"
// gives 02 61 00 and "" gives 01 00. Text passed here must stay within 254 bytes, since size + 1
// has to fit in the one length byte.
Bytes name(const std::string& text)
{
    Bytes bytes{uint8_t(text.size() + 1)};
    for (char c : text)
        bytes.push_back(uint8_t(c));
    bytes.push_back(0);
    return bytes;
}

// Lowest byte first, so 5 becomes 05 followed by seven zeros. Shifting instead of copying memory
// keeps the expected bytes the same on a host of either byte order.
Bytes u64(uint64_t value)
{
    Bytes bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

Bytes u32(uint32_t value)
{
    // Lowest byte first as in u64: 0x01020304 becomes 04 03 02 01. The casts are needed because a
    // braced list does not accept a narrowing conversion.
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Looks only at direct children and returns the first match. Special items are skipped before
// their name is asked for. The result is null when nothing matches, so callers that dereference it
// at once count on the child being there. The pointer is borrowed: it is good only while the tree
// keeps the child.
const Item* childNamed(const Item& directory, const std::string& childName)
{
    for (const Ref<Item>& child : directory.childItems())
        if (!child->isSpecial() && child->name() == childName)
            return child.get();
    return nullptr;
}

// Writes through the stream functions with a writer of exactly the computed
// length, the way every caller does, and checks that the length was right.
template <typename Length, typename Serialize>
Bytes writeExactly(const Item& root, Length length, Serialize serialize)
{
    const uint64_t computed = length(root);
    MemoryByteWriter writer(computed);
    // The two checks catch errors in opposite directions. With a length too small the writer
    // refuses a write and serialize returns false; with one too large serialize succeeds but the
    // writer stops short of its end.
    EXPECT_TRUE(serialize(root, writer));
    EXPECT_TRUE(writer.isAtEnd()) << "computed " << computed << ", written " << writer.position();
    return writer.takeData();
}

TEST(ItemStreamTest, AnEmptyFolderIsFiveBytesInTheFullAndNamesFormsAndOneFlagByte)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setName("a");
    // 'D', the length 2, 'a', the NUL, and '^' to close the folder. The full and names-only forms
    // agree here because an unmarked folder record holds nothing but its name.
    const Bytes expected = bytesOf({0x44, 0x02, 0x61, 0x00, 0x5E});
    EXPECT_EQ(writeExactly(*root, calculateSerializationLengthFull, serializeFull), expected);
    EXPECT_EQ(writeExactly(*root, calculateSerializationLengthOnlyNames, serializeOnlyNames), expected);
    EXPECT_EQ(writeExactly(*root, calculateSerializationLengthOnlyIsDeletedFlags, serializeOnlyIsDeletedFlags),
              bytesOf({0}));
    // Deleting changes only the flags form: the same single byte turns from 0 to 1.
    root->setDeleted(true);
    EXPECT_EQ(writeItemStreamOnlyIsDeletedFlags(*root), bytesOf({1}));

    Ref<Item> read = readItemStreamFull(expected.data(), expected.size(), {});
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isDirectory());
    EXPECT_EQ(read->name(), "a");
    EXPECT_TRUE(read->childItems().empty());
}

// Fixes which marker letter goes with which link fields. 'F' has none, 'f' a hard link, 'C' a
// clone and 'c' both. The fields stand between the name and the size: the 32-bit device first,
// then the 64-bit link ID or IDs.
TEST(ItemStreamTest, FileRecordsCarryTheirLinkFieldsInOrder)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    addFile(*root, "p", 5);
    addFile(*root, "h", 6)->setHardlink(LinkType::Primary, 0x01020304, 0x1122334455667788ull);
    addFile(*root, "k", 7)->setClone(LinkType::Secondary, 9, 10);
    Ref<FileItem> both = addFile(*root, "b", 8);
    // Both links are on device 3, and the 'c' record below holds that number once, followed by the
    // hard link ID 4, the clone ID 5 and the size 8.
    both->setHardlink(LinkType::Unsettled, 3, 4);
    both->setClone(LinkType::Unsettled, 3, 5);
    const Bytes expected = concat({
        bytesOf({'D'}), name(""),
        bytesOf({'F'}), name("p"), u64(5),
        bytesOf({'f'}), name("h"), u32(0x01020304), u64(0x1122334455667788ull), u64(6),
        bytesOf({'C'}), name("k"), u32(9), u64(10), u64(7),
        bytesOf({'c'}), name("b"), u32(3), u64(4), u64(5), u64(8),
        bytesOf({'^'}),
    });
    EXPECT_EQ(writeExactly(*root, calculateSerializationLengthFull, serializeFull), expected);
    // Child 1 is "h", measured as a tree of its own. Its name takes 3 bytes (length, letter, NUL),
    // so the total is 1 + 3 + 4 + 8 + 8 = 24.
    EXPECT_EQ(calculateSerializationLengthFull(*root->childItems()[1]), 1u + 3 + 4 + 8 + 8)
        << "a hard-linked file is 1 + name + 4 + 8 + 8 bytes";

    // In the names-only form every file is a plain "F".
    const Bytes names = writeExactly(*root, calculateSerializationLengthOnlyNames, serializeOnlyNames);
    EXPECT_EQ(names, concat({bytesOf({'D'}), name(""), bytesOf({'F'}), name("p"), bytesOf({'F'}), name("h"),
                             bytesOf({'F'}), name("k"), bytesOf({'F'}), name("b"), bytesOf({'^'})}));
    // The names-only reader is a separate function because the same 'F' is followed by a size in
    // the full form and by the next record here. Neither reader can take the other's file records.
    Ref<Item> read = readItemStreamOnlyNames(names.data(), names.size());
    ASSERT_TRUE(read);
    for (const Ref<Item>& child : read->childItems())
        EXPECT_FALSE(child->isAnyLink()) << child->name();
}

TEST(ItemStreamTest, TheRichTreeRoundTripsInTheFullForm)
{
    Ref<DirectoryItem> tree = fixtures::makeRichTree();
    const Bytes stream = writeExactly(*tree, calculateSerializationLengthFull, serializeFull);
    std::string error;
    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {}, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(describeTree(*read, false), describeTree(*tree, false));
    EXPECT_EQ(writeItemStreamFull(*read), stream) << "reading and writing again gives the same bytes";

    // Whatever the writer's link types, links come back unsettled.
    const Item* settled = childNamed(*childNamed(*read, "links"), "settled");
    ASSERT_TRUE(settled);
    // These are the largest values the 32-bit and 64-bit fields can hold. They must come back as
    // ordinary link data, neither cut short nor taken to mean that there is no link.
    EXPECT_EQ(settled->isHardlink(), LinkType::Unsettled);
    EXPECT_EQ(settled->devID(), 0xFFFFFFFFu);
    EXPECT_EQ(settled->linkID(), UINT64_MAX);

    // Special items come back by type with both sizes, and lead the root.
    ASSERT_GE(read->childItems().size(), 7u);
    const Item& free = *read->childItems()[0];
    EXPECT_TRUE(free.isSpecial());
    EXPECT_EQ(free.specialType(), SpecialType::FreeSpace);
    EXPECT_EQ(free.sizeInBytes(), 5000u);
    EXPECT_EQ(free.originalSizeInBytes(), 5000u);
    EXPECT_EQ(read->childItems()[6]->specialType(), SpecialType::Snapshots);
}

TEST(ItemStreamTest, AHardLinkedRestrictedFolderKeepsBothMarks)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    Ref<DirectoryItem> folder = addDirectory(*root, "locked");
    folder->setHardlink(LinkType::Unsettled, 1, 2);
    folder->setRestricted(true);
    const Bytes stream = writeItemStreamFull(*root);
    // 'r' is the marker for a folder that is both restricted and hard-linked, and its link fields
    // follow the name just as they do for a file. The two '^' close "locked" and then the root.
    EXPECT_EQ(stream, concat({bytesOf({'D'}), name(""), bytesOf({'r'}), name("locked"), u32(1), u64(2),
                              bytesOf({'^', '^'})}));

    FileHardLinkTable hardLinks;
    std::vector<Ref<DirectoryItem>> restricted;
    // The options are, in order, the base path, the hard link table, the clone table, whether to
    // sum sizes and sort children by them, and the list that collects restricted folders. A null
    // pointer leaves that output out.
    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {"/base", &hardLinks, nullptr, false, &restricted});
    ASSERT_TRUE(read);
    const Item& locked = *read->childItems()[0];
    EXPECT_TRUE(locked.isRestricted());
    EXPECT_EQ(locked.isHardlink(), LinkType::Unsettled);
    // A LinkKey holds the link ID first and the device second, the reverse of setHardlink's
    // arguments: device 1 and ID 2 become {2, 1}. The same order applies to each table lookup in
    // these tests.
    EXPECT_EQ(locked.hardlinkKey(), (LinkKey{2, 1}));
    ASSERT_EQ(restricted.size(), 1u);
    // The list refers to the very object in the tree, not to a copy, so work done later on a
    // listed folder shows up in the tree.
    EXPECT_EQ(restricted[0].get(), &locked);
    EXPECT_TRUE(hardLinks.isEmpty()) << "folders are never hard links here: the link rides along as data";
    EXPECT_EQ(writeItemStreamFull(*read), stream);
}

TEST(ItemStreamTest, AFolderReadInPartKeepsItsMarkAndOlderStreamsStillRead)
{
    // The mark goes before the directory's own record, root included, and
    // combines with the other directory marks.
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setReadError(true);
    Ref<DirectoryItem> partial = addDirectory(*root, "partial");
    partial->setReadError(true);
    addFile(*partial, "kept", 7);
    Ref<DirectoryItem> both = addDirectory(*root, "both");
    both->setReadError(true);
    both->setRestricted(true);
    addDirectory(*root, "whole");
    const Bytes stream = writeItemStreamFull(*root);
    // 'E' stands directly before the 'D' or 'R' it belongs to. In '^', 'E', 'R' the '^' closes
    // "partial", and the other two open "both", a folder that is restricted as well as read in
    // part.
    EXPECT_EQ(stream, concat({bytesOf({'E', 'D'}), name(""), bytesOf({'E', 'D'}), name("partial"), bytesOf({'F'}),
                              name("kept"), u64(7), bytesOf({'^', 'E', 'R'}), name("both"),
                              bytesOf({'^', 'D'}), name("whole"), bytesOf({'^', '^'})}));
    EXPECT_EQ(calculateSerializationLengthFull(*root), stream.size());

    std::vector<Ref<DirectoryItem>> restricted;
    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {"/base", nullptr, nullptr, true, &restricted});
    ASSERT_TRUE(read);
    // A null pointer or a file answers false. The isDirectory() test has to come before the
    // static_cast, which checks nothing itself.
    const auto readError = [](const Item* item) {
        return item && item->isDirectory() && static_cast<const DirectoryItem*>(item)->isReadError();
    };
    EXPECT_TRUE(readError(read.get()));
    EXPECT_TRUE(readError(childNamed(*read, "partial")));
    EXPECT_EQ(childNamed(*read, "partial")->sizeInBytes(), 7u);
    EXPECT_TRUE(readError(childNamed(*read, "both")));
    EXPECT_TRUE(childNamed(*read, "both")->isRestricted());
    EXPECT_EQ(restricted.size(), 1u);
    EXPECT_FALSE(readError(childNamed(*read, "whole")));
    // This read sorted the children by size, yet the bytes still match, because the order was
    // already right: "partial" with 7 bytes leads, and "both" and "whole" tie at 0 and keep their
    // places. Giving either of them content would change the order and break the comparison.
    EXPECT_EQ(writeItemStreamFull(*read), stream);

    // A stream from before the mark: the same tree, nothing marked.
    const Bytes older = concat({bytesOf({'D'}), name(""), bytesOf({'D'}), name("partial"), bytesOf({'F'}), name("kept"),
                                u64(7), bytesOf({'^', '^'})});
    Ref<Item> old = readItemStreamFull(older.data(), older.size(), {});
    ASSERT_TRUE(old);
    EXPECT_FALSE(readError(old.get()));
    EXPECT_FALSE(readError(childNamed(*old, "partial")));
    EXPECT_EQ(writeItemStreamFull(*old), older);

    // Names-only streams, which name what to delete, carry no mark.
    EXPECT_EQ(writeItemStreamOnlyNames(*root)[0], 'D');

    // A folder the helper read in part keeps the mark when it takes the tree over.
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    // The target starts out empty and ends with the root's three children and its read-error mark.
    // Checks on the tree that was read belong above this call.
    TakeOverRestrictedTree(*folder, *read);
    EXPECT_TRUE(folder->isReadError());
    EXPECT_EQ(folder->childCount(), 3u);
}

// The helper's scans lead their stream with the file IDs they read and when
// they started; the reader that asks for them gives each file and folder its
// ID and the root its start, and still reads a stream without them. A
// record that does not fit the tree fails, and so does one a reader did not
// ask for.
TEST(ItemStreamTest, TheHelpersScanCarriesItsFileIDsAndStartAndOlderStreamsStillRead)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    // "plain" and "linked" are made with a file ID, "sub" is given one afterwards and the root
    // gets none. This way the record below shows both real IDs and the 0 that stands for an absent
    // one.
    Ref<FileItem> plain = FileItem::makeScanned("plain", 0x1234);
    plain->setSizeInBytes(5);
    root->addObjectToChildItems(plain);
    Ref<DirectoryItem> sub = addDirectory(*root, "sub");
    sub->setFileID(77);
    Ref<FileItem> linked = FileItem::makeScanned("linked", 0xABCDEF012345ull);
    linked->setSizeInBytes(9);
    linked->setHardlink(LinkType::Unsettled, 3, 0xABCDEF012345ull);
    sub->addObjectToChildItems(linked);
    root->addObjectToChildItems(SpecialItemFactory::factorySpecialItemByType(SpecialType::FreeSpace));
    constexpr int64_t kStart = 1'700'000'000'000'000'000;

    const Bytes plainStream = writeItemStreamFull(*root);
    // The expected record is 'I', the start, a count and then one ID per item, parents before
    // their children: 0 for the root, 0x1234 for "plain", 77 for "sub" and then the ID of "linked"
    // inside it. That makes 4, because the free-space item takes no place in the list.
    const Bytes stream = writeItemStreamFullWithIdentities(*root, kStart);
    // The record, then the full form as it always was.
    EXPECT_EQ(stream, concat({bytesOf({'I'}), u64(uint64_t(kStart)), u64(4), u64(0), u64(0x1234), u64(77),
                              u64(0xABCDEF012345ull), plainStream}));

    ItemStreamFullOptions options;
    // Reading the record has to be asked for. The last check of this test gives the same stream to
    // a reader with default options and expects it to fail.
    options.readsIdentities = true;
    std::string error;
    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), options, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(static_cast<DirectoryItem&>(*read).scanStartTime(), kStart);
    // dynamic_cast yields null for a null pointer as well as for a folder, so both answer 0.
    // Folders keep their ID elsewhere and are asked through fileID().
    const auto fileID = [](const Item* item) {
        const auto* file = dynamic_cast<const FileItem*>(item);
        return file ? file->scanFileID() : 0;
    };
    EXPECT_EQ(fileID(childNamed(*read, "plain")), 0x1234u);
    EXPECT_EQ(childNamed(*read, "plain")->sizeInBytes(), 5u);
    const auto* readSub = static_cast<const DirectoryItem*>(childNamed(*read, "sub"));
    ASSERT_TRUE(readSub && readSub->isDirectory());
    EXPECT_EQ(readSub->fileID(), 77u);
    EXPECT_EQ(fileID(childNamed(*readSub, "linked")), 0xABCDEF012345ull);
    EXPECT_NE(childNamed(*readSub, "linked")->isHardlink(), LinkType::None);
    // The plain full writer leaves IDs and start out even when the tree holds them, so the result
    // equals the stream without the record.
    EXPECT_EQ(writeItemStreamFull(*read), plainStream);
    // The folder the helper read takes the start over with the tree.
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    TakeOverRestrictedTree(*folder, *read);
    EXPECT_EQ(folder->scanStartTime(), kStart);

    // An older stream: the same tree, without IDs or start.
    Ref<Item> older = readItemStreamFull(plainStream.data(), plainStream.size(), options, &error);
    ASSERT_TRUE(older) << error;
    EXPECT_EQ(static_cast<DirectoryItem&>(*older).scanStartTime(), 0);
    EXPECT_EQ(fileID(childNamed(*older, "plain")), 0u);

    // Records that do not fit, and a reader that did not ask for one.
    Bytes fewer = concat({bytesOf({'I'}), u64(uint64_t(kStart)), u64(3), u64(0), u64(1), u64(2), plainStream});
    Bytes more = concat({bytesOf({'I'}), u64(uint64_t(kStart)), u64(5), u64(0), u64(1), u64(2), u64(3), u64(4),
                         plainStream});
    Bytes noStart = concat({bytesOf({'I'}), u64(0), u64(4), u64(0), u64(1), u64(2), u64(3), plainStream});
    Bytes countPastTheEnd = concat({bytesOf({'I'}), u64(uint64_t(kStart)), u64(~0ull)});
    // Four items take an ID, so a count of 3 or 5 cannot fit. noStart has a fitting count but a
    // start of 0. countPastTheEnd announces 2^64 - 1 IDs with no bytes behind them, a number whose
    // length in bytes would no longer fit in 64 bits.
    for (const Bytes* bad : {&fewer, &more, &noStart, &countPastTheEnd})
        EXPECT_FALSE(readItemStreamFull(bad->data(), bad->size(), options)) << bad->size();
    EXPECT_FALSE(readItemStreamFull(stream.data(), stream.size(), ItemStreamFullOptions{}));
}

// A path in the tables is the base path, the root's name if it has one, and the way down from
// there. The two root names show both shapes, "/mnt/x/top" and "/mnt/x/named/top": an empty name
// must not leave a double slash.
TEST(ItemStreamTest, LinkedItemsEnterTheTablesUnderTheBasePathButNeverTheRoot)
{
    for (const std::string rootName : {"", "named"}) {
        Ref<DirectoryItem> root = makeRef<DirectoryItem>();
        root->setName(rootName);
        // The root gets link ID 1, used by no other item, so a record under {1, 1} could only have
        // come from the root itself.
        root->setHardlink(LinkType::Unsettled, 1, 1);
        addFile(*root, "top", 10)->setHardlink(LinkType::Unsettled, 1, 2);
        addFile(*addDirectory(*root, "sub"), "clone", 10)->setClone(LinkType::Unsettled, 1, 3);
        const Bytes stream = writeItemStreamFull(*root);

        FileHardLinkTable hardLinks;
        FileCloneTable clones;
        Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {"/mnt/x", &hardLinks, &clones});
        ASSERT_TRUE(read);
        EXPECT_FALSE(hardLinks.recordForKey({1, 1})) << "the root is never entered";
        const std::string below = rootName.empty() ? "/mnt/x/" : "/mnt/x/named/";
        ASSERT_TRUE(hardLinks.recordForKey({2, 1}));
        EXPECT_EQ(*hardLinks.recordForKey({2, 1})->primaryPathCache(), below + "top");
        ASSERT_TRUE(clones.recordForKey({3, 1}));
        EXPECT_EQ(*clones.recordForKey({3, 1})->primaryPathCache(), below + "sub/clone");
    }

    // A root that is itself a linked file stays out of the table too.
    Ref<FileItem> lone = makeRef<FileItem>();
    lone->setName("lone");
    lone->setHardlink(LinkType::Unsettled, 1, 9);
    const Bytes stream = writeItemStreamFull(*lone);
    FileHardLinkTable hardLinks;
    // A stream may consist of a single file record, without any folder or closing '^'.
    ASSERT_TRUE(readItemStreamFull(stream.data(), stream.size(), {"/b", &hardLinks}));
    EXPECT_TRUE(hardLinks.isEmpty());
}

// A folder with a hard link somewhere below cannot be summed while reading, because the tables
// decide later where the link's bytes count. Folders free of links get their sum at once.
TEST(ItemStreamTest, SizesAreComputedOnlyWhereNoLinkLiesBelow)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    Ref<DirectoryItem> plain = addDirectory(*root, "plain");
    addFile(*plain, "small", 10);
    addFile(*plain, "large", 30);
    Ref<DirectoryItem> linked = addDirectory(*root, "linked");
    Ref<DirectoryItem> deeper = addDirectory(*linked, "deeper");
    addFile(*deeper, "h", 5)->setHardlink(LinkType::Unsettled, 1, 1);
    const Bytes stream = writeItemStreamFull(*root);

    FileHardLinkTable hardLinks;
    ItemStreamFullOptions options{"/b", &hardLinks, nullptr, true};
    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), options);
    ASSERT_TRUE(read);
    const Item* readPlain = childNamed(*read, "plain");
    EXPECT_EQ(readPlain->sizeInBytes(), 40u);
    // "large" was written second, so finding it first shows the order is by falling size. The
    // folder's 40 bytes are its 10 and 30.
    EXPECT_EQ(readPlain->childItems()[0]->name(), "large") << "children sorted by size";
    const Item* readLinked = childNamed(*read, "linked");
    // One link in "deeper" leaves every folder above it unsized, up to the root, although "plain"
    // beside it has its 40 bytes. The static_cast is there because the elements of the braced list
    // must share one type, and read.get() is not a pointer to const.
    for (const Item* unsized : {static_cast<const Item*>(read.get()), readLinked, childNamed(*readLinked, "deeper")}) {
        const auto* directory = static_cast<const DirectoryItem*>(unsized);
        EXPECT_EQ(directory->rawSizeInBytes(), 0u) << unsized->name();
        EXPECT_FALSE(directory->hasSizeInLinks()) << unsized->name() << " was left for the tables to settle";
    }
}

TEST(ItemStreamTest, ASpecialItemBetweenTwoFilesReadsBackInPlace)
{
    // A special item's record is 'X', a type byte and one 64-bit size, with no name and no closing
    // '^'. That one number is expected back as both the current and the original size, here 777
    // for each.
    const Bytes stream = concat({bytesOf({'D'}), name(""), bytesOf({'F'}), name("one"), u64(1),
                                 bytesOf({'X', 8}), u64(777), bytesOf({'F'}), name("two"), u64(2), bytesOf({'^'})});
    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {});
    ASSERT_TRUE(read);
    ASSERT_EQ(read->childItems().size(), 3u);
    const Item& special = *read->childItems()[1];
    EXPECT_EQ(special.specialType(), SpecialType::PurgeableSpace);
    EXPECT_EQ(special.sizeInBytes(), 777u);
    EXPECT_EQ(special.originalSizeInBytes(), 777u);
    EXPECT_EQ(read->childItems()[2]->name(), "two");
}

// Follows a deletion both ways: the names go out, a second tree is built from them, items in it
// are marked, and the flags come back to be applied to the first tree.
TEST(ItemStreamTest, NamesThenDeletedFlagsMarkTheItemsTheyWereWrittenFor)
{
    Ref<DirectoryItem> tree = fixtures::makeRichTree();
    const Bytes names = writeExactly(*tree, calculateSerializationLengthOnlyNames, serializeOnlyNames);
    std::string error;
    Ref<Item> rebuilt = readItemStreamOnlyNames(names.data(), names.size(), &error);
    ASSERT_TRUE(rebuilt) << error;
    EXPECT_EQ(writeItemStreamOnlyNames(*rebuilt), names);
    for (const Ref<Item>& child : rebuilt->childItems())
        EXPECT_FALSE(child->isSpecial()) << "special items are left out of the names";
    // The restricted mark survives the names-only form, while link marks are dropped.
    EXPECT_TRUE(childNamed(*rebuilt, "secret")->isRestricted());
    EXPECT_TRUE(childNamed(*rebuilt, "hdr")->isRestricted());
    EXPECT_FALSE(childNamed(*rebuilt, "hd")->isAnyLink());

    // What the helper would do: delete some, then answer with the flags.
    const_cast<Item*>(childNamed(*childNamed(*rebuilt, "docs"), "b.txt"))->setDeleted(true);
    // childNamed returns pointers to const, but the items themselves were not created const, which
    // makes casting that away legal.
    const_cast<Item*>(childNamed(*rebuilt, "secret"))->setDeleted(true);
    // Flag bytes hold no names. A byte finds its item only through its place in the walk, so both
    // trees must be walked in the same order with the same items. The rebuilt tree has no special
    // items, and therefore the original must not spend a byte on its own; otherwise the flags
    // after it would shift.
    const Bytes flags = writeExactly(*rebuilt, calculateSerializationLengthOnlyIsDeletedFlags, serializeOnlyIsDeletedFlags);
    EXPECT_EQ(calculateSerializationLengthOnlyIsDeletedFlags(*tree), flags.size())
        << "special items take no flag byte";
    ASSERT_TRUE(readItemStreamOnlyIsDeletedFlags(*tree, flags.data(), flags.size(), &error)) << error;
    EXPECT_TRUE(childNamed(*childNamed(*tree, "docs"), "b.txt")->isDeleted());
    EXPECT_TRUE(childNamed(*tree, "secret")->isDeleted());
    // The untouched sibling and the unmarked root would show a shift by one place, which the two
    // positive checks alone might miss.
    EXPECT_FALSE(childNamed(*childNamed(*tree, "docs"), "a.txt")->isDeleted());
    EXPECT_FALSE(tree->isDeleted());
}

TEST(ItemStreamTest, ComputedLengthsEqualTheBytesWrittenForEveryForm)
{
    Ref<DirectoryItem> tree = fixtures::makeRichTree();
    std::vector<const Item*> items{tree.get()};
    // The list grows while it is being walked, until it holds the whole tree. The outer loop goes
    // by index because push_back may move the vector's storage, which would invalidate an
    // iterator; the inner loop runs over the item's own children and is not affected.
    for (size_t i = 0; i < items.size(); ++i)
        for (const Ref<Item>& child : items[i]->childItems())
            items.push_back(child.get());
    // Each item is written as the root of its own stream, so a wrong length in one kind of record
    // shows at that item and cannot be hidden by an opposite error elsewhere in the tree.
    for (const Item* item : items) {
        // A growing writer takes whatever is written; its length must match.
        MemoryByteWriter full, names, flags;
        ASSERT_TRUE(serializeFull(*item, full));
        ASSERT_TRUE(serializeOnlyNames(*item, names));
        ASSERT_TRUE(serializeOnlyIsDeletedFlags(*item, flags));
        EXPECT_EQ(calculateSerializationLengthFull(*item), full.position()) << item->name();
        EXPECT_EQ(calculateSerializationLengthOnlyNames(*item), names.position()) << item->name();
        EXPECT_EQ(calculateSerializationLengthOnlyIsDeletedFlags(*item), flags.position()) << item->name();
    }
    // A writer one byte short refuses the last write instead of overrunning.
    MemoryByteWriter shortWriter(calculateSerializationLengthFull(*tree) - 1);
    EXPECT_FALSE(serializeFull(*tree, shortWriter));
}

// Found by the fuzzer: hard-linked folder records whose sets end up nested
// in one another. Entering them into the table once moved a folder's
// children into that folder's own descendant, which made the tree a cycle
// (and leaked it). Folders no longer enter the table from a stream, and the
// table refuses such moves.
const uint8_t kNestedLinkSetsStream[] = {
    0x44, 0x01, 0x00, 0x58, 0x01, 0x88, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x02, 0x70,
    0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x04, 0xbc, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x58, 0x40, 0x4c, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x02, 0x61, 0x00, 0x5e,
    0x44, 0x05, 0x64, 0x6f, 0x63, 0x73, 0x00, 0x46, 0x06, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x00, 0x64,
    0x6d, 0x6d, 0x6d, 0x6d, 0x6d, 0x6d, 0x00, 0x46, 0x06, 0x69, 0x6e, 0x6e, 0x65, 0x72, 0x00, 0x0a,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x37, 0x5e, 0x72, 0x04, 0x68, 0x64, 0x72, 0x00, 0x06, 0x00,
    0x58, 0x40, 0x4c, 0x04, 0x00, 0x91, 0x00, 0x00, 0x00, 0x34, 0x5e, 0x72, 0x04, 0x68, 0x64, 0x72,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x04, 0xbc,
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5e, 0x44, 0x05, 0x64, 0x6f, 0x63, 0x06, 0x00, 0x58, 0x40,
    0x4c, 0x04, 0x00, 0x91, 0x00, 0x00, 0x00, 0x37, 0x5e, 0x72, 0x04, 0x68, 0x64, 0x72, 0x00, 0x08,
    0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x04, 0xbc, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x40, 0x4c, 0x04, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x44,
    0x02, 0x61, 0x00, 0x5e, 0x44, 0x05, 0x64, 0x6f, 0x63, 0x73, 0x00, 0x46, 0x06, 0x61, 0x2e, 0x74,
    0x78, 0x74, 0x00, 0x64, 0x6d, 0x6d, 0x6d, 0x6d, 0x6d, 0x6d, 0x00, 0x46, 0x06, 0x69, 0x6e, 0x6e,
    0x65, 0x72, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x37, 0x5e, 0x72, 0x04, 0x68, 0x64,
    0x72, 0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x5d, 0x00, 0x00, 0x58, 0x04,
    0xbc, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x40, 0x4c, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x44, 0x02, 0x61, 0x00, 0x5e, 0x44, 0x05, 0x64, 0x6f, 0x63, 0x06, 0x00, 0x58, 0x40,
    0x4c, 0x04, 0x00, 0x91, 0x00, 0x00, 0x00, 0x37, 0x5e, 0x72, 0x04, 0x68, 0x64, 0x72, 0x00, 0x08,
    0x00, 0x00, 0x00, 0x05, 0xfd, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x04, 0xbc, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x40, 0x4c, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44,
    0x02, 0x61, 0x00, 0x5e, 0x44, 0x05, 0x64, 0x6f, 0x63, 0x73, 0x00, 0x46, 0x06, 0x61, 0x2e, 0x74,
    0x78, 0x74, 0x00, 0x64, 0x6d, 0x6d, 0x6d, 0x6d, 0x6d, 0x6d, 0x00, 0x46, 0x06, 0x69, 0x6e, 0x6e,
    0x65, 0x72, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x37, 0x5e, 0x72, 0x04, 0x68, 0x64,
    0x72, 0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x5d, 0x00, 0x00, 0x58, 0x04,
    0xbc, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0x40, 0x4c, 0x04, 0x00, 0x00, 0x00, 0x64,
    0x32, 0x00, 0x5e, 0x5e, 0x5e, 0x5e, 0x5e, 0x5e,
};

TEST(ItemStreamTest, LinkedFolderSetsThatNestNeverMakeACycle)
{
    // The plainest case: a folder holding a hard link to itself. The links
    // ride along as data and no folder enters the table.
    {
        const Bytes stream = concat({bytesOf({'D'}), name(""), bytesOf({'d'}), name("x"), u32(1), u64(1),
                                     bytesOf({'D'}), name("sub"), bytesOf({'d'}), name("s"), u32(1), u64(1),
                                     bytesOf({'^', '^', '^', '^'})});
        FileHardLinkTable hardLinks;
        Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {"/base", &hardLinks, nullptr, true});
        ASSERT_TRUE(read);
        EXPECT_TRUE(hardLinks.isEmpty());
        EXPECT_EQ(writeItemStreamFull(*read), stream);
        // The path is built from the parents, so it also shows that "s" still hangs below "sub",
        // even though it shares its link key with "x". The root's empty name adds nothing to it.
        EXPECT_EQ(childNamed(*childNamed(*childNamed(*read, "x"), "sub"), "s")->fullPath(), "x/sub/s");
    }

    FileHardLinkTable hardLinks;
    FileCloneTable clones;
    std::vector<Ref<DirectoryItem>> restricted;
    std::string error;
    Ref<Item> root = readItemStreamFull(kNestedLinkSetsStream, sizeof kNestedLinkSetsStream,
                                        {"/base", &hardLinks, &clones, true, &restricted}, &error);
    ASSERT_TRUE(root) << error;
    // Every item the tree or the tables hold, and everything below it, has a
    // chain of parents that ends: a cycle never does.
    std::vector<const Item*> items{root.get()};
    // The tables can hold on to items that the tree no longer reaches, so these are starting
    // points as well. A record may have no primary item.
    hardLinks.enumerateTable([&](const LinkKey&, FileLinkTableRecord& record, bool&) {
        if (record.primaryItem())
            items.push_back(record.primaryItem().get());
        for (const Ref<Item>& secondary : record.secondaryItems())
            items.push_back(secondary.get());
    });
    // With a cycle below some item this list would grow without end. The cap stops the walk, and
    // the check after it reports the cycle; a stream of a few hundred bytes cannot come near 10000
    // entries otherwise.
    for (size_t i = 0; i < items.size() && items.size() < 10000; ++i)
        for (const Ref<Item>& child : items[i]->childItems())
            items.push_back(child.get());
    ASSERT_LT(items.size(), 10000u) << "a cycle below some item";
    // A chain of parents without a cycle never visits an item twice, so it has no more steps than
    // there are items. Going round a cycle, the loop ends with steps at items.size() + 1, which is
    // just enough to fail the check.
    for (const Item* item : items) {
        size_t steps = 0;
        for (const Item* up = item; up && steps <= items.size(); up = up->parentDirectory())
            ++steps;
        EXPECT_LE(steps, items.size()) << "a cycle above " << item->name();
    }
}

// A full stream whose root directory "" holds `body`.
Bytes inRoot(const Bytes& body)
{
    // The root's record before the body is 3 bytes: 'D', 1, 0. The body therefore starts at byte
    // 3, which the positions in the expected error texts depend on.
    return concat({bytesOf({'D'}), name(""), body, bytesOf({'^'})});
}

TEST(ItemStreamTest, AFoldersOwnSizeTravelsBeforeItsMarks)
{
    // A folder's own blocks go before its read-error mark and its record, so
    // a folder the helper read measures as the scan here measures it; small,
    // block-sized and large sizes alike.
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setOwnSizeInBytes(4096);
    Ref<DirectoryItem> wide = addDirectory(*root, "wide");
    wide->setOwnSizeInBytes(4'419'584);
    wide->setReadError(true);
    addFile(*wide, "empty", 0);
    Ref<DirectoryItem> odd = addDirectory(*root, "odd");
    // 2^40 + 3 needs more than 32 bits and is no multiple of a block size, so cutting or rounding
    // it anywhere on the way would show.
    odd->setOwnSizeInBytes((uint64_t(1) << 40) + 3);
    addDirectory(*root, "unread"); // 0: no mark
    const Bytes stream = writeItemStreamFull(*root);
    // Before each folder's letter come first 'S' with the size and then 'E', if they apply.
    // "unread" has neither, since its own size is 0 and it was read whole.
    EXPECT_EQ(stream, concat({bytesOf({'S'}), u64(4096), bytesOf({'D'}), name(""), bytesOf({'S'}), u64(4'419'584),
                              bytesOf({'E', 'D'}), name("wide"), bytesOf({'F'}), name("empty"), u64(0),
                              bytesOf({'^', 'S'}), u64((uint64_t(1) << 40) + 3), bytesOf({'D'}), name("odd"),
                              bytesOf({'^', 'D'}), name("unread"), bytesOf({'^', '^'})}));
    EXPECT_EQ(calculateSerializationLengthFull(*root), stream.size());

    Ref<Item> read = readItemStreamFull(stream.data(), stream.size(), {"/base", nullptr, nullptr, true, nullptr});
    ASSERT_TRUE(read);
    const auto own = [](const Item* item) { return static_cast<const DirectoryItem*>(item)->ownSizeInBytes(); };
    EXPECT_EQ(own(read.get()), 4096u);
    EXPECT_EQ(own(childNamed(*read, "wide")), 4'419'584u);
    EXPECT_TRUE(static_cast<const DirectoryItem*>(childNamed(*read, "wide"))->isReadError());
    EXPECT_EQ(own(childNamed(*read, "odd")), (uint64_t(1) << 40) + 3);
    EXPECT_EQ(own(childNamed(*read, "unread")), 0u);
    // Sizes summed on reading count them: not empty, though its file is.
    EXPECT_EQ(childNamed(*read, "wide")->sizeInBytes(), 4'419'584u);
    // The root adds its own 4096 to what its folders hold: 4096 + 4,419,584 + 2^40 + 3 =
    // 1,099,516,051,459.
    EXPECT_EQ(read->sizeInBytes(), 4096u + 4'419'584u + (uint64_t(1) << 40) + 3);
    // Read without sorting, it writes back as it came.
    Ref<Item> unsorted = readItemStreamFull(stream.data(), stream.size(), {});
    ASSERT_TRUE(unsorted);
    // The first read could not serve for this comparison: sorting by size put "odd" ahead of
    // "wide", while the stream has them the other way round. Default options keep the order of the
    // stream.
    EXPECT_EQ(writeItemStreamFull(*unsorted), stream);

    // The helper's tree hands its root's own size to the folder it fills.
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    TakeOverRestrictedTree(*folder, *read);
    EXPECT_EQ(folder->ownSizeInBytes(), 4096u);

    // The writer leaves the mark out for a size of 0, so a mark that says 0 is refused, and the
    // position given is that of the number, one past the 'S'. Marker 70 is 'F', as only folders
    // take an own size. The size cut short has three of its eight bytes, counting the '^' that
    // inRoot appends.
    const std::tuple<const char*, Bytes, const char*> malformed[] = {
        {"an own size of 0", concat({bytesOf({'S'}), u64(0), bytesOf({'D'}), name(""), bytesOf({'^'})}),
         "an own size of 0 at byte 1"},
        {"an own size before a file", inRoot(concat({bytesOf({'S'}), u64(9), bytesOf({'F'}), name("a"), u64(1)})),
         "own-size mark before item marker 70"},
        {"an own size cut short", inRoot(bytesOf({'S', 1, 2})), "inside a 64-bit value"},
    };
    for (const auto& [what, bytes, error] : malformed) {
        SCOPED_TRACE(what);
        std::string message;
        EXPECT_FALSE(readItemStreamFull(bytes.data(), bytes.size(), {}, &message));
        EXPECT_NE(message.find(error), std::string::npos) << message;
    }
}

TEST(ItemStreamTest, MalformedStreamsAreRejectedWithAReasonAndLeaveNothingBehind)
{
    // Never closed, one level past the bound: the part read is let go of
    // without recursion.
    Bytes deep;
    for (size_t i = 0; i <= kMaxNestingDepth; ++i) {
        const Bytes level = concat({bytesOf({'D'}), name("x")});
        deep.insert(deep.end(), level.begin(), level.end());
    }
    // The linked file "h" and the restricted folder "r" are both complete and valid before the 'Q'
    // breaks the stream. By then the reader has met something for the hard link table and
    // something for the restricted list, yet neither may show it once reading has failed.
    const Bytes linkedThenBroken = concat({bytesOf({'D'}), name(""), bytesOf({'f'}), name("h"), u32(1), u64(2),
                                           u64(3), bytesOf({'R'}), name("r"), bytesOf({'^', 'Q'})});
    // The error is a part of the message to look for. Markers appear there in decimal and
    // positions count from 0: inRoot puts 'Z' (90) at byte 3, the name "a/b" is reported at its
    // length byte, byte 4, and an empty root is 4 bytes long, so a surplus byte is found at byte
    // 4. An empty name is refused for a child although the root may have one.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"nothing at all", {}, "stream ends inside an 8-bit value at byte 0"},
        {"unknown root marker", bytesOf({'Q'}), "unknown item marker 81"},
        {"unknown child marker", inRoot(bytesOf({'Z'})), "unknown item marker 90 at byte 3"},
        {"the end marker as root", bytesOf({'^'}), "unknown item marker 94"},
        {"name without its NUL", bytesOf({'D', 0x02, 'a', 'b', '^'}), "without its terminating NUL"},
        {"name cut short", bytesOf({'D', 0x05, 'a'}), "stream ends inside a name"},
        {"size cut short", inRoot(concat({bytesOf({'F'}), name("a"), bytesOf({1, 2, 3})})), "inside a 64-bit value"},
        {"link fields cut short", bytesOf({'D', 1, 0, 'f', 2, 'a', 0, 1, 2}), "inside a 32-bit value"},
        {"directory never closed", bytesOf({'D', 1, 0, 'D', 2, 'a', 0, '^'}), "stream ends"},
        {"one end marker too many", concat({inRoot({}), bytesOf({'^'})}), "1 bytes left after the tree at byte 4"},
        {"bytes after the tree", concat({inRoot({}), bytesOf({'F'})}), "bytes left"},
        {"a slash in a name", inRoot(concat({bytesOf({'F'}), name("a/b"), u64(1)})), "a name with \"/\" at byte 4"},
        {"a name that is a slash", inRoot(concat({bytesOf({'D'}), name("/"), bytesOf({'^'})})), "with \"/\""},
        {"a name that is ..", inRoot(concat({bytesOf({'D'}), name(".."), bytesOf({'^'})})), "\".\" or \"..\""},
        {"a name that is .", inRoot(concat({bytesOf({'F'}), name("."), u64(1)})), "\".\" or \"..\""},
        {"an empty name", inRoot(concat({bytesOf({'F'}), name(""), u64(1)})), "an empty name"},
        {"a NUL inside a name", inRoot(concat({bytesOf({'F', 4, 'a', 0, 'b', 0}), u64(1)})), "a NUL byte"},
        {"a root named ..", concat({bytesOf({'D'}), name(".."), bytesOf({'^'})}), "\".\" or \"..\""},
        {"a root path with slashes", concat({bytesOf({'D'}), name("/etc"), bytesOf({'^'})}), "a root name with"},
        {"special type 0", inRoot(concat({bytesOf({'X', 0}), u64(1)})), "unknown special item type 0"},
        {"special type 3", inRoot(concat({bytesOf({'X', 3}), u64(1)})), "unknown special item type 3"},
        {"smaller-items group", inRoot(concat({bytesOf({'X', 128}), u64(1)})), "unknown special item type 128"},
        {"special without its type", bytesOf({'D', 1, 0, 'X'}), "stream ends"},
        {"nesting too deep", deep, "nested deeper than 100000 levels"},
        {"a read-error mark before a file", inRoot(concat({bytesOf({'E', 'F'}), name("a"), u64(1)})),
         "read-error mark before item marker 70 at byte 4"},
        {"two read-error marks", concat({bytesOf({'E', 'E', 'D'}), name(""), bytesOf({'^'})}),
         "read-error mark before item marker 69"},
        {"a read-error mark at the end", bytesOf({'D', 1, 0, 'E'}), "stream ends"},
        {"a failure after links and restricted folders", linkedThenBroken, "unknown item marker 81"},
    };
    // Each case gets tables and a list of its own, with every output switched on, so that whatever
    // a failed read leaves behind is seen in that case and not carried into the next.
    for (const Case& c : cases) {
        FileHardLinkTable hardLinks;
        FileCloneTable clones;
        std::vector<Ref<DirectoryItem>> restricted;
        std::string error;
        Ref<Item> read = readItemStreamFull(c.bytes.data(), c.bytes.size(),
                                            {"/base", &hardLinks, &clones, true, &restricted}, &error);
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": \"" << error << "\"";
        EXPECT_TRUE(hardLinks.isEmpty()) << c.what;
        EXPECT_TRUE(clones.isEmpty()) << c.what;
        EXPECT_TRUE(restricted.empty()) << c.what;
    }
}

// A chain of folders `levels` deep, the root's level included, with a file of
// `bytes` at its bottom.
Ref<DirectoryItem> chainOfFolders(size_t levels, uint64_t bytes)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    // A plain pointer is enough to walk down, since each folder is held by its parent and the root
    // by this function. The loop starts at 1 because the root is the first level: three levels
    // give the root, "a", "a" and then the file, which does not count as a level.
    DirectoryItem* bottom = root.get();
    for (size_t level = 1; level < levels; ++level)
        bottom = addDirectory(*bottom, "a").get();
    addFile(*bottom, "big", bytes);
    return root;
}

// Trees this deep are let go of here a slice at a time, as the release
// thread does, whatever an item's own destruction costs.
void letGo(Ref<Item> root)
{
    // The root is taken by value and moved on, so callers hand over their reference instead of
    // keeping the tree alive. It may be null, as it is for a read that was refused. releaseSome()
    // does one slice per call and returns false when nothing is left.
    ItemArray roots;
    roots.push_back(std::move(root));
    ItemTreeRelease release(std::move(roots));
    while (release.releaseSome()) {
    }
}

// The one bound of depth between the application and the helper: a tree the
// helper sends (a 10,000-level chain, or one as deep as the bound) reads
// whole, with its size, where the helper reads it; one level more is what
// the helper refuses to send (treeNestsWithin), and no reader takes it either.
TEST(ItemStreamTest, TreesAsDeepAsTheBoundTravelWholeAndOneLevelMoreIsRefusedByBothEnds)
{
    constexpr uint64_t kTenGiB = uint64_t(10) << 30;
    constexpr int64_t kStart = 1'700'000'000'000'000'000;
    // The explicit size_t gives all three elements one type, as the braced list requires. The last
    // value is the single one expected to fail.
    for (const size_t levels : {size_t(10'000), kMaxNestingDepth, kMaxNestingDepth + 1}) {
        SCOPED_TRACE(levels);
        const bool within = levels <= kMaxNestingDepth;
        Ref<DirectoryItem> chain = chainOfFolders(levels, kTenGiB);
        EXPECT_EQ(treeNestsWithin(*chain, kMaxNestingDepth), within);
        // Asking for exactly the chain's own depth and for one less pins the count from both
        // sides, and shows that the file at the bottom is not a level.
        EXPECT_TRUE(treeNestsWithin(*chain, levels));
        EXPECT_FALSE(treeNestsWithin(*chain, levels - 1));

        // The full form with identities, read as the application reads the
        // helper's scan.
        const Bytes stream = writeItemStreamFullWithIdentities(*chain, kStart);
        FileHardLinkTable hardLinks;
        FileCloneTable clones;
        std::vector<Ref<DirectoryItem>> restricted;
        Ref<Item> read = ReadRestrictedTree(AdminData(stream), "/base", hardLinks, clones, restricted);
        EXPECT_EQ(bool(read), within);
        if (read) {
            EXPECT_EQ(read->sizeInBytes(), kTenGiB) << "the file at the bottom counts";
            // Equal bytes mean that every level and name came back. The start is passed in again
            // because this writer takes it as an argument.
            EXPECT_EQ(writeItemStreamFullWithIdentities(*read, kStart), stream);
        }
        std::string error;
        // The stream leads with the 'I' record, so without readsIdentities it would be refused for
        // that, and not for its depth.
        Ref<Item> readAgain = readItemStreamFull(stream.data(), stream.size(), {.readsIdentities = true}, &error);
        EXPECT_EQ(bool(readAgain), within);
        if (!within) {
            EXPECT_NE(error.find("nested deeper than 100000 levels"), std::string::npos) << error;
        }

        // The names-only form, what the application sends for a deletion.
        const Bytes names = writeItemStreamOnlyNames(*chain);
        Ref<Item> namesRead = readItemStreamOnlyNames(names.data(), names.size(), &error);
        EXPECT_EQ(bool(namesRead), within) << error;

        // All four trees have to go through letGo before the end of the loop body, where their
        // destructors would otherwise take down a chain of up to 100,001 folders at once. For the
        // level past the bound the first three are null.
        letGo(std::move(read));
        letGo(std::move(readAgain));
        letGo(std::move(namesRead));
        letGo(std::move(chain));
    }
}

TEST(ItemStreamTest, ACompressedFileOfMoreItemsOrLevelsThanTheCallerAllowsFailsCleanly)
{
    // A few kilobytes of zlib: one folder of 100,000 one-letter files.
    constexpr uint64_t kFiles = 100000;
    test::TempDir dir;
    const std::string path = dir / "many.z";
    {
        // The block ends the writer before the file is read, and finalizeWriting() must have
        // succeeded by then for the compressed data to be complete.
        ZipByteWriter writer;
        ASSERT_TRUE(writer.prepareWritingToFile(path.c_str()));
        const Bytes file = concat({bytesOf({'F'}), name("a"), u64(1)});
        // writeXString gets a pointer into the vector made by name(""), which lives until the end
        // of the whole expression and so outlasts the call. The record is written by hand because
        // the tree itself is not needed.
        ASSERT_TRUE(writer.writeUInt8('D') && writer.writeXString(name("").data()));
        for (uint64_t i = 0; i < kFiles; ++i)
            ASSERT_TRUE(writer.writeFromBuffer(file.data(), uint32_t(file.size()), false));
        ASSERT_TRUE(writer.writeUInt8('^'));
        ASSERT_TRUE(writer.finalizeWriting());
    }
    // Each call opens the file anew, since a reader is used up by one pass. finalizeReading() runs
    // after a refused stream too, and the tree returned does not depend on the reader.
    const auto readWith = [&](ItemStreamLimits limits, std::string* error) {
        ZipByteReader reader;
        EXPECT_TRUE(reader.prepareReadingFromFile(path.c_str()));
        ItemStreamFullOptions options;
        options.limits = limits;
        Ref<Item> root = deserializeFull(reader, options, error);
        reader.finalizeReading();
        return root;
    };
    std::string error;
    EXPECT_FALSE(readWith({kFiles, kMaxNestingDepth}, &error)) << "the root counts too";
    EXPECT_NE(error.find("more than 100000 items"), std::string::npos) << error;
    Ref<Item> whole = readWith({kFiles + 1, kMaxNestingDepth}, &error);
    ASSERT_TRUE(whole) << error;
    EXPECT_EQ(whole->childItems().size(), kFiles);
    // The default follows the input: no saved scan stores 100,000 items in a
    // few kilobytes, so this made-up stream is refused without a tree.
    EXPECT_FALSE(readWith({}, &error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    // These three points fix the default limit: input bytes times kMaxItemsPerInputByte, but no
    // more than kDefaultMaxItemCount. An input size of 0 gives the full cap and not a limit of
    // zero items.
    EXPECT_EQ(DefaultMaxItemCountForInput(0), kDefaultMaxItemCount);
    EXPECT_EQ(DefaultMaxItemCountForInput(1000), 1000 * kMaxItemsPerInputByte);
    EXPECT_EQ(DefaultMaxItemCountForInput(uint64_t(1) << 40), kDefaultMaxItemCount);

    // Depth: the caller's limit counts levels with the root's.
    const Bytes nested = concat({bytesOf({'D'}), name(""), bytesOf({'D'}), name("a"), bytesOf({'D'}), name("b"),
                                 bytesOf({'^', '^', '^'})});
    // The limits are the item count and then the depth. This stream has three folders, one inside
    // the other, so it needs 3 of each, and the limit itself is still allowed.
    EXPECT_TRUE(readItemStreamFull(nested.data(), nested.size(), {.limits = {100, 3}}));
    EXPECT_FALSE(readItemStreamFull(nested.data(), nested.size(), {.limits = {100, 2}}, &error));
    EXPECT_NE(error.find("nested deeper than 2 levels"), std::string::npos) << error;
    // The same bytes serve for the names-only reader because folder records are alike in both
    // forms. {2, 3} is expected to stop at the items and {3, 2} at the depth, which shows that
    // each limit works alone.
    EXPECT_TRUE(readItemStreamOnlyNames(nested.data(), nested.size(), &error, {3, 3}));
    EXPECT_FALSE(readItemStreamOnlyNames(nested.data(), nested.size(), &error, {2, 3}));
    EXPECT_NE(error.find("more than 2 items"), std::string::npos) << error;
    EXPECT_FALSE(readItemStreamOnlyNames(nested.data(), nested.size(), &error, {3, 2}));
    EXPECT_NE(error.find("nested deeper than 2 levels"), std::string::npos) << error;
}

// Twenty million items in well under a megabyte of zlib once grew a tree of
// gigabytes under the default limits; now the input's size bounds it.
TEST(ItemStreamTest, TwentyMillionItemsFromASmallZlibFileAreRefusedUnderTheDefaultLimits)
{
    constexpr uint64_t kFiles = 20'000'000;
    test::TempDir dir;
    const std::string path = dir / "bomb.z";
    {
        ZipByteWriter writer;
        ASSERT_TRUE(writer.prepareWritingToFile(path.c_str()));
        // One file record is 12 bytes, so the block is 120,000 bytes and is written 2,000 times.
        // About 240 MB goes through zlib without ever being held in memory as a whole, and the
        // repetition is what makes the file so small.
        Bytes block;
        const Bytes file = concat({bytesOf({'F'}), name("a"), u64(1)});
        for (int i = 0; i < 10000; ++i)
            block.insert(block.end(), file.begin(), file.end());
        ASSERT_TRUE(writer.writeUInt8('D') && writer.writeXString(name("").data()));
        for (uint64_t i = 0; i < kFiles / 10000; ++i)
            ASSERT_TRUE(writer.writeFromBuffer(block.data(), uint32_t(block.size()), false));
        ASSERT_TRUE(writer.writeUInt8('^'));
        ASSERT_TRUE(writer.finalizeWriting());
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LT(st.st_size, 1'000'000) << "a small file";
    ZipByteReader reader;
    ASSERT_TRUE(reader.prepareReadingFromFile(path.c_str()));
    std::string error;
    EXPECT_FALSE(deserializeFull(reader, {}, &error));
    reader.finalizeReading();
    // The expected number is worked out from the file's size on disk, because the compressed
    // length may differ between zlib builds. It also shows that the limit follows the compressed
    // size and not the far larger unpacked one.
    EXPECT_NE(error.find("more than " + std::to_string(uint64_t(st.st_size) * kMaxItemsPerInputByte) + " items"),
              std::string::npos)
        << error;
}

TEST(ItemStreamTest, MalformedNamesAndFlagsStreamsAreRejected)
{
    // These markers are known in the full form, so the text says "unexpected" and not "unknown".
    // The file with a size fails one step later: its 'F' and name are accepted, and the first byte
    // of the size, 1, is then taken for the next marker.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    } names[] = {
        {"a linked file", inRoot(concat({bytesOf({'f'}), name("a")})), "unexpected item marker 102"},
        {"a special item", inRoot(bytesOf({'X', 1})), "unexpected item marker 88"},
        {"a file with a size", inRoot(concat({bytesOf({'F'}), name("a"), u64(1)})), "unexpected item marker"},
        {"a dot-dot folder", inRoot(concat({bytesOf({'D'}), name(".."), bytesOf({'^'})})), "\".\" or \"..\""},
        {"a folder never closed", concat({bytesOf({'D'}), name(""), bytesOf({'D'}), name("a")}), "stream ends"},
    };
    for (const Case& c : names) {
        std::string error;
        EXPECT_FALSE(readItemStreamOnlyNames(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": \"" << error << "\"";
    }

    Ref<DirectoryItem> tree = fixtures::makeRichTree();
    const uint64_t count = calculateSerializationLengthOnlyIsDeletedFlags(*tree);
    const std::string before = describeTree(*tree);
    // One byte too few, one too many, and none at all. The flags are filled with 1, so that if any
    // were applied before the length was found wrong, an item would be marked and the description
    // would change.
    for (const Bytes& flags : {Bytes(count - 1, 1), Bytes(count + 1, 1), Bytes{}}) {
        std::string error;
        EXPECT_FALSE(readItemStreamOnlyIsDeletedFlags(*tree, flags.data(), flags.size(), &error)) << flags.size();
        EXPECT_NE(error.find("deleted flags for"), std::string::npos) << error;
        EXPECT_EQ(describeTree(*tree), before) << "nothing was marked";
    }
    // Through a bare reader, a short stream also changes nothing.
    const Bytes shortFlags(count - 1, 1);
    MemoryByteReader reader(shortFlags.data(), shortFlags.size());
    std::string error;
    // The function above knows the length and can compare it with the tree beforehand. A bare
    // reader meets the end only when the last item asks for its flag, so for the tree to stay
    // unchanged no item may be marked until all the flags have been read.
    EXPECT_FALSE(deserializeOnlyIsDeletedFlags(*tree, reader, &error));
    EXPECT_NE(error.find("stream ends"), std::string::npos) << error;
    EXPECT_EQ(describeTree(*tree), before);
}

} // namespace
} // namespace qv
