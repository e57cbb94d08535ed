// The item node: names, flags, links.

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/XString.h"
#include "engine/tests/support/ItemTreeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

struct XStringFree {
    void operator()(XString* x) const { qv::XStringFree(x); }
};
using XStringPtr = std::unique_ptr<XString, XStringFree>;

TEST(XStringTest, EncodesLengthInThePrefixUpTo128StoredBytesThenInLengthBytes)
{
    struct Case {
        size_t characters;
        std::vector<uint8_t> header; // prefix and length bytes
    } cases[] = {
        {0, {1}},
        {1, {2}},
        {126, {127}},
        {127, {0x80}},             // stored length 128: the prefix alone
        {128, {0x81, 129}},        // 129 needs one length byte
        {254, {0x81, 255}},
        {255, {0x82, 0x00, 0x01}}, // 256 needs two
        {300, {0x82, 0x2D, 0x01}},
        {70000, {0x83, 0x71, 0x11, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characters);
        std::string name(c.characters, 'n');
        if (!name.empty())
            name.back() = 'z';
        XStringPtr x(XStringCreate(name));
        ASSERT_TRUE(std::equal(c.header.begin(), c.header.end(), x.get()));
        EXPECT_EQ(XStringGetStoredLength(x.get()), c.characters + 1);
        EXPECT_EQ(XStringGetLength(x.get()), c.characters);
        EXPECT_EQ(XStringSize(x.get()), c.header.size() + c.characters + 1);
        uint64_t stored = 0;
        EXPECT_EQ(XStringDecodeLength(x.get(), &stored), c.header.size() - 1);
        EXPECT_EQ(stored, c.characters + 1);
        EXPECT_EQ(XStringView(x.get()), name);
        EXPECT_EQ(XStringGetCString(x.get())[c.characters], '\0');

        XStringPtr copy(XStringCopy(x.get()));
        EXPECT_TRUE(XStringsEqual(copy.get(), x.get()));
        size_t parsed = 0;
        EXPECT_TRUE(XStringParse(x.get(), XStringSize(x.get()), &parsed));
        EXPECT_EQ(parsed, XStringSize(x.get()));
        EXPECT_FALSE(XStringParse(x.get(), XStringSize(x.get()) - 1, &parsed)) << "truncated";
    }
}

TEST(XStringTest, ComparesExactlyAndRejectsMalformedBuffers)
{
    XStringPtr foo(XStringCreate("foo")), Foo(XStringCreate("Foo")), fo(XStringCreate("fo"));
    EXPECT_FALSE(XStringsEqual(foo.get(), Foo.get()));
    EXPECT_FALSE(XStringsEqual(foo.get(), fo.get()));
    EXPECT_TRUE(XStringsEqual(nullptr, nullptr));
    EXPECT_FALSE(XStringsEqual(foo.get(), nullptr));
    EXPECT_EQ(XStringCreateWithCString(nullptr), nullptr);

    size_t size = 0;
    const uint8_t noNul[] = {3, 'a', 'b', 'c'};
    const uint8_t zeroLength[] = {0};
    const uint8_t tooManyLengthBytes[] = {0x89, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t lengthBeyondBuffer[] = {0x81, 200, 'a', 0};
    EXPECT_FALSE(XStringParse(noNul, sizeof noNul, &size));
    EXPECT_FALSE(XStringParse(zeroLength, sizeof zeroLength, &size));
    EXPECT_FALSE(XStringParse(tooManyLengthBytes, sizeof tooManyLengthBytes, &size));
    EXPECT_FALSE(XStringParse(lengthBeyondBuffer, sizeof lengthBeyondBuffer, &size));
}

TEST(StringHelpersTest, CaseInsensitiveOrderFoldsUnicodeAndKeepsBytesDistinct)
{
    EXPECT_EQ(StringsCompareCaseInsensitive("apple", "Banana"), -1);
    EXPECT_EQ(StringsCompareCaseInsensitive("PHOTOS", "photos"), 0);
    EXPECT_EQ(StringsCompareCaseInsensitive("Émile", "émile"), 0);
    EXPECT_EQ(StringsCompareCaseInsensitive("ab", "abc"), -1);
    EXPECT_NE(StringsCompareCaseInsensitive("a\xff", "a\xfe"), 0);
    EXPECT_TRUE(StringsEqual(std::nullopt, std::nullopt));
    EXPECT_EQ(StringRemovingLineBreaks("a\r\nb\n"), "ab");
    EXPECT_EQ(LastPathComponent("/home/ann/"), "ann");
    EXPECT_EQ(LastPathComponent("/"), "/");
    EXPECT_EQ(AppendingPathComponent("/", "a"), "/a");
    EXPECT_EQ(AppendingPathComponent("", "a"), "a");
    EXPECT_EQ(AppendingPathComponent("/x", "a"), "/x/a");
}

TEST(ItemTest, NamesAndPaths)
{
    auto root = fixture::directory("root", {fixture::directory("sub", {fixture::file("f", 1)})});
    Item* f = fixture::find(root.get(), "sub/f");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fullPath(), "root/sub/f");
    EXPECT_EQ(f->name(), "f");

    auto nameless = makeRef<FileItem>();
    EXPECT_EQ(nameless->name(), "");
    EXPECT_EQ(nameless->xNameData(), nullptr);
    nameless->copyXNameFromString("x");
    EXPECT_STREQ(nameless->xNameData(), "x");

    fixture::PathSource source("/home/ann/Music");
    root->setIsTopmostDirectory(true);
    root->setParentSource(&source);
    EXPECT_EQ(root->name(), "Music");
    EXPECT_EQ(root->parentDirectory(), nullptr);
    EXPECT_EQ(root->parentSource(), &source);
    root->setName("renamed");
    EXPECT_EQ(root->fullPath(), "/home/ann/Music");
    EXPECT_EQ(f->fullPath(), "/home/ann/Music/sub/f");
    EXPECT_EQ(f->topmostDirectory(), root.get());
    root->setParentSource(nullptr);
}

TEST(ItemTest, TreeQueries)
{
    auto root = fixture::directory("root", {fixture::directory("a", {fixture::directory("b", {fixture::file("f", 1)})})});
    auto* a = static_cast<DirectoryItem*>(fixture::find(root.get(), "a"));
    auto* b = static_cast<DirectoryItem*>(fixture::find(root.get(), "a/b"));
    Item* f = fixture::find(root.get(), "a/b/f");
    EXPECT_EQ(root->nestingLevelUpToDirectory(nullptr), 1u);
    EXPECT_EQ(a->nestingLevelUpToDirectory(nullptr), 2u);
    EXPECT_EQ(f->nestingLevelUpToDirectory(a), 2u);
    EXPECT_EQ(f->nestingLevelUpToDirectory(static_cast<DirectoryItem*>(nullptr)), 4u);
    EXPECT_EQ(b->nestingLevelUpToDirectory(b), 0u);
    EXPECT_EQ(f->ascendentChildOfDirectory(root.get()), a);
    EXPECT_EQ(f->ascendentChildOfDirectory(b), f);
    EXPECT_EQ(a->ascendentChildOfDirectory(b), nullptr);
    EXPECT_TRUE(f->isDescendentOf(root.get()));
    EXPECT_FALSE(a->isDescendentOf(b));
    EXPECT_FALSE(f->isAscenderCollected());
    a->setCollected(true);
    EXPECT_TRUE(f->isAscenderCollected());
    EXPECT_FALSE(a->isAscenderCollected());

    Ref<Item> keep(f);
    f->remove();
    EXPECT_EQ(f->parentDirectory(), nullptr);
    EXPECT_TRUE(b->childItems().empty());
}

// Adds and removes hard links and clones in every order and checks the link
// block against a model: the parent never changes, and the device follows
// the rules (a clone added to a hard link keeps the stored device, a hard link
// removed from a clone takes the device given with the removal).
TEST(ItemTest, LinkBlockFollowsEveryOrderOfAddingAndRemovingLinks)
{
    enum Op { AddHardlink, AddClone, RemoveHardlink, RemoveClone, UpdateHardlink, UpdateClone };
    struct Model {
        bool hardlink = false, clone = false;
        uint32_t dev = 0;
        uint64_t link = 0, cloneID = 0;
    };
    const std::array<Op, 6> ops = {AddHardlink, AddClone, RemoveHardlink, RemoveClone, UpdateHardlink, UpdateClone};

    size_t sequences = 0;
    for (size_t code = 0; code < 6 * 6 * 6 * 6; ++code) {
        auto parent = fixture::directory("parent");
        auto item = fixture::file("f", 100);
        parent->addObjectToChildItems(item);
        Model model;
        std::string trace;
        size_t c = code;
        for (int step = 0; step < 4; ++step, c /= 6) {
            const Op op = ops[c % 6];
            const uint32_t dev = uint32_t(10 + step);
            const uint64_t id = 1000 + uint64_t(step);
            trace += std::to_string(int(op));
            switch (op) {
            case AddHardlink:
            case UpdateHardlink:
                if ((op == AddHardlink) == model.hardlink)
                    continue;
                item->setHardlink(LinkType::Unsettled, dev, id);
                model.hardlink = true;
                model.dev = dev;
                model.link = id;
                break;
            case AddClone:
            case UpdateClone:
                if ((op == AddClone) == model.clone)
                    continue;
                item->setClone(LinkType::Unsettled, dev, id);
                if (!(op == AddClone && model.hardlink))
                    model.dev = dev;
                model.clone = true;
                model.cloneID = id;
                break;
            case RemoveHardlink:
                if (!model.hardlink)
                    continue;
                item->setHardlink(LinkType::None, dev, 0);
                model.hardlink = false;
                model.dev = dev;
                break;
            case RemoveClone:
                if (!model.clone)
                    continue;
                item->setClone(LinkType::None, dev, 0);
                model.clone = false;
                break;
            }
            SCOPED_TRACE(trace);
            ASSERT_EQ(item->parentDirectory(), parent.get());
            ASSERT_EQ(item->isHardlink() != LinkType::None, model.hardlink);
            ASSERT_EQ(item->isClone() != LinkType::None, model.clone);
            ASSERT_EQ(item->isAnyLink(), model.hardlink || model.clone);
            if (model.hardlink) {
                ASSERT_EQ(item->linkID(), model.link);
                ASSERT_EQ(item->hardlinkKey(), (LinkKey{model.link, model.dev}));
            }
            if (model.clone) {
                ASSERT_EQ(item->cloneID(), model.cloneID);
                ASSERT_EQ(item->cloneKey(), (LinkKey{model.cloneID, model.dev}));
            }
            if (model.hardlink || model.clone) {
                ASSERT_EQ(item->devID(), model.dev);
            }
        }
        ++sequences;
    }
    EXPECT_EQ(sequences, 1296u);
}

TEST(ItemTest, LinkTypesDecideSizesAndCombinedType)
{
    struct Case {
        LinkType hardlink, clone, combined;
        uint64_t size;
    } cases[] = {
        {LinkType::None, LinkType::None, LinkType::None, 100},
        {LinkType::Unsettled, LinkType::None, LinkType::None, 100},
        {LinkType::Primary, LinkType::None, LinkType::Primary, 100},
        {LinkType::Primary, LinkType::Secondary, LinkType::Secondary, 0},
        {LinkType::Secondary, LinkType::None, LinkType::Secondary, 0},
        {LinkType::None, LinkType::Primary, LinkType::Primary, 100},
        {LinkType::Unsettled, LinkType::Unsettled, LinkType::None, 100},
    };
    for (const auto& c : cases) {
        auto item = fixture::file("f", 100);
        if (c.hardlink != LinkType::None)
            item->setHardlink(LinkType::Unsettled, 1, 2);
        if (c.clone != LinkType::None)
            item->setClone(LinkType::Unsettled, 1, 3);
        if (c.hardlink != LinkType::None)
            item->settleHardlink(c.hardlink);
        if (c.clone != LinkType::None)
            item->settleClone(c.clone);
        EXPECT_EQ(item->combinedLinkType(), c.combined);
        EXPECT_EQ(item->sizeInBytes(), c.size);
        EXPECT_EQ(item->rawSizeInBytes(), 100u);
    }
}

// A file keeps its size in 32 bits of its header when it can: bytes below
// 4 GiB, whole 512-byte blocks below 2 TiB, else in a table beside the tree.
// Every size must read back exactly, through each change of form.
TEST(ItemTest, FileSizesOfEveryFormReadBackExactly)
{
    const uint64_t sizes[] = {
        0, 1, 4095, UINT32_MAX,                         // bytes
        uint64_t(UINT32_MAX) + 1, 5ull << 30,           // whole blocks
        (uint64_t(UINT32_MAX) << 9),                    // the largest in blocks
        (uint64_t(UINT32_MAX) << 9) + 512,              // one block more: out of line
        (5ull << 30) + 1, UINT64_MAX,                   // not whole blocks: out of line
    };
    auto item = fixture::file("f", 0);
    for (const uint64_t first : sizes) {
        for (const uint64_t second : sizes) {
            item->setSizeInBytes(first);
            ASSERT_EQ(item->sizeInBytes(), first);
            item->setSizeInBytes(second);
            ASSERT_EQ(item->sizeInBytes(), second) << "after " << first;
            ASSERT_EQ(item->rawSizeInBytes(), second);
        }
    }

    // Files of out-of-line sizes made and freed on several threads keep
    // their own sizes (run under ./test.sh tsan).
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const uint64_t size = (uint64_t(1) << 40) + uint64_t(t * 1000 + i) * 2 + 1;
                auto file = fixture::file("g", size);
                if (file->sizeInBytes() != size)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);

    // A secondary link reads 0 whatever the form; its size is kept.
    auto linked = fixture::file("l", UINT64_MAX - 1);
    linked->setHardlink(LinkType::Unsettled, 1, 2);
    linked->settleHardlink(LinkType::Secondary);
    EXPECT_EQ(linked->sizeInBytes(), 0u);
    EXPECT_EQ(linked->rawSizeInBytes(), UINT64_MAX - 1);
}

TEST(ItemTest, FlagWordKeepsLinkAndClassBitsOutOfSetFlags)
{
    auto dir = fixture::directory("d");
    dir->setBothSizesInBytesToBytes(0); // sets the directory's own size-in-links bits
    dir->setHardlink(LinkType::Unsettled, 1, 2);
    dir->setFlags(ItemFlag::Deleted | ItemFlag::ReadOnly | ItemFlag::HardlinkMask);
    EXPECT_EQ(dir->flags(), ItemFlag::Deleted | ItemFlag::ReadOnly | (3u << ItemFlag::HardlinkShift));
    EXPECT_TRUE(dir->hasSizeInLinks());
    EXPECT_EQ(dir->linkID(), 2u);
    dir->setFlags(0);
    EXPECT_EQ(dir->isHardlink(), LinkType::Unsettled);
    EXPECT_FALSE(dir->isDeleted());

    auto tree = fixture::directory("r", {fixture::directory("a", {fixture::file("f", 1)})});
    tree->setRestricted(true, true);
    tree->setMissing(true, true);
    EXPECT_TRUE(fixture::find(tree.get(), "a/f")->isRestricted());
    EXPECT_TRUE(fixture::find(tree.get(), "a/f")->isMissing());
}

// Deletion tasks mark items deleted while the main thread collects the same
// items: the flag word must lose no bit (run under ./test.sh tsan).
TEST(ItemTest, FlagBitsWrittenFromTwoThreadsAreNotLost)
{
    auto root = fixture::directory("root");
    std::vector<Ref<FileItem>> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(fixture::file("f" + std::to_string(i), 1));
        root->addObjectToChildItems(files.back());
    }
    root->calculateSizeInBytes();

    std::atomic<bool> go{false};
    std::thread deleter([&] {
        while (!go.load())
            ;
        for (int round = 0; round < 50; ++round)
            for (auto& f : files) {
                f->setDeleted(true);
                f->setMissing(round % 2 == 0);
            }
    });
    go = true;
    for (int round = 0; round < 50; ++round)
        for (auto& f : files) {
            f->setBeingUncollected(round % 2 == 0);
            f->setCollected(round % 2 == 0);
        }
    deleter.join();
    EXPECT_EQ(root->sizeInBytes(), 200u);
    for (auto& f : files) {
        EXPECT_TRUE(f->isDeleted());
        EXPECT_FALSE(f->isMissing());
        EXPECT_FALSE(f->isBeingUncollected());
        EXPECT_FALSE(f->isCollected());
    }
}

TEST(ItemTest, NamesLiveInTheNodeAndMoveOutOfLineWhenTheyOutgrowIt)
{
    const std::string longName(300, 'n');
    const std::string hugeName(5000, 'h'); // beyond any name area
    struct Case {
        const char* what;
        Ref<Item> item;
        std::string name;
    };
    std::vector<Case> cases;
    cases.push_back({"inline file", Item::makeWithName<FileItem>("report.pdf"), "report.pdf"});
    cases.push_back({"inline directory", Item::makeWithName<DirectoryItem>("photos"), "photos"});
    cases.push_back({"empty name", Item::makeWithName<FileItem>(""), ""});
    cases.push_back({"long name", Item::makeWithName<FileItem>(longName), longName});
    cases.push_back({"huge name", Item::makeWithName<FileItem>(hugeName), hugeName});
    cases.push_back({"made without a name", makeRef<FileItem>(), ""});
    // A scanned file keeps its file ID at the end of the area: no name,
    // however long or short, ever grows into it.
    cases.push_back({"scanned file", FileItem::makeScanned("scanned.txt", 0x1122334455667788u), "scanned.txt"});
    cases.push_back({"scanned, long name", FileItem::makeScanned(longName, 0x1122334455667788u), longName});
    cases.push_back({"scanned, huge name", FileItem::makeScanned(hugeName, 0x1122334455667788u), hugeName});
    cases.push_back({"scanned, 1,010 bytes", FileItem::makeScanned(std::string(1010, 'w'), 0x1122334455667788u),
                     std::string(1010, 'w')});
    const auto scanID = [](const Ref<Item>& item) -> uint64_t {
        const auto* file = dynamic_cast<const FileItem*>(item.get());
        return file ? file->scanFileID() : 0;
    };
    for (auto& c : cases) {
        const uint64_t fileID = std::string_view(c.what).starts_with("scanned") ? 0x1122334455667788u : 0;
        EXPECT_EQ(scanID(c.item), fileID) << c.what;
        EXPECT_EQ(c.item->nameView(), c.name) << c.what;
        // A longer name moves out of line, a short one comes back in, and
        // neither disturbs the node's other fields.
        c.item->setName(longName + "x");
        c.item->setFlags(ItemFlag::Collected);
        EXPECT_EQ(c.item->name(), longName + "x") << c.what;
        c.item->setXName(XStringCreate("a"));
        EXPECT_EQ(c.item->name(), "a") << c.what;
        c.item->copyXNameFromXString(c.item->xName());
        EXPECT_EQ(c.item->name(), "a") << c.what;
        c.item->setXName(nullptr);
        EXPECT_EQ(c.item->xName(), nullptr) << c.what;
        EXPECT_EQ(c.item->xNameData(), nullptr) << c.what;
        c.item->setName(c.name);
        EXPECT_EQ(c.item->nameView(), c.name) << c.what;
        EXPECT_TRUE(c.item->isCollected()) << c.what;
        EXPECT_EQ(c.item->parentDirectory(), nullptr) << c.what;
        if (c.item->isDirectory())
            continue;
        for (size_t length : {size_t(0), size_t(3), size_t(7), size_t(8), size_t(15), size_t(16), size_t(200)}) {
            c.item->setName(std::string(length, 'z'));
            EXPECT_EQ(scanID(c.item), fileID) << c.what << " renamed to " << length << " bytes";
        }
    }
    // A file the scan read without an ID keeps none and costs nothing more.
    EXPECT_EQ(FileItem::makeScanned("x", 0)->scanFileID(), 0u);
    // IDs of every length, beside names of every length (in the area's spare
    // bytes or behind them): each comes back whole, and stays through names
    // that move out of line and back.
    for (const uint64_t fileID : {uint64_t(1), uint64_t(0x1234), uint64_t(0xA7214B), uint64_t(0xFFFFFFFF),
                                  uint64_t(0x100000000), uint64_t(0xFEDCBA9876543210)}) {
        for (size_t length = 0; length < 40; ++length) {
            const std::string name(length, 'p');
            Ref<FileItem> item = FileItem::makeScanned(name, fileID);
            EXPECT_EQ(item->scanFileID(), fileID) << length;
            EXPECT_EQ(item->nameView(), name) << length;
            for (size_t renamed : {size_t(0), length + 1, size_t(300), size_t(5), length}) {
                item->setName(std::string(renamed, 'q'));
                EXPECT_EQ(item->scanFileID(), fileID) << length << " renamed to " << renamed;
                EXPECT_EQ(item->nameView(), std::string(renamed, 'q')) << length;
            }
        }
    }

    // Every node goes back to the size class it came from: the same items
    // made again on another thread take no new slab.
    auto makeAll = [&] {
        std::vector<Ref<Item>> items;
        for (int i = 0; i < 2000; ++i) {
            items.push_back(Item::makeWithName<FileItem>(std::string(size_t(i % 90), 'f')));
            items.push_back(Item::makeWithName<DirectoryItem>(std::string(size_t(i % 70), 'd')));
        }
        for (size_t i = 0; i < items.size(); i += 3)
            items[i]->setName(std::string(i % 50, 'r'));
    };
    std::thread(makeAll).join();
    const uint64_t reserved = ItemAllocator::statistics().reservedBytes;
    std::thread(makeAll).join();
    if (ItemAllocator::isPooling()) {
        EXPECT_EQ(ItemAllocator::statistics().reservedBytes, reserved);
    }
}

TEST(ItemTest, ScannedFileIDsComeBackExactlyWhereverTheNodeKeepsThem)
{
    // A file ID is split between the parent word (low 16 bits) and the name
    // area's spare bytes (the rest), or kept whole behind the name, or beside
    // the tree: each case is one of those forms at its edge. "spare" is what
    // the name leaves of its 8-byte units.
    struct Case {
        const char* what;
        std::string name;
        uint64_t fileID;
    } cases[] = {
        {"16 bits: all beside the parent", "report.pdf", 0xFFFF},
        {"17 bits: one byte in 4 spare", "report.pdf", 0x10000},
        {"24 bits, spare 1", "ab.cd", 0xA7214B},
        {"24 bits, spare 0: whole behind the name", "abcdef", 0xA7214B},
        {"16 bits, spare 0: nothing behind the name", "abcdef", 0x1234},
        {"32 bits, spare 2", "abcd", 0xFFFFFFFF},
        {"32 bits, spare 1: whole", "ab.cd", 0xFFFFFFFF},
        {"48 bits, spare 4", "report.pdf", 0xFFFFFFFFFFFF},
        {"49 bits: too long to split, spare 5", "a", 0x1000000000000},
        {"64-bit extreme, 1", "a", 1},
        {"64-bit extreme, top bit", "report.pdf", 0x8000000000000000},
        {"64-bit extreme, all ones", "report.pdf", UINT64_MAX},
        {"empty name", "", 0x123456},
        {"name kept out of line", std::string(3000, 'o'), 0x123456},
    };
    for (const Case& c : cases) {
        Ref<FileItem> file = FileItem::makeScanned(c.name, c.fileID);
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what;
        EXPECT_EQ(file->nameView(), c.name) << c.what;
        EXPECT_EQ(file->parentDirectory(), nullptr) << c.what;

        // In a folder whose own ID is far from the file's, then another.
        auto folder = makeRef<DirectoryItem>();
        folder->setFileID(~c.fileID);
        folder->addObjectToChildItems(file);
        EXPECT_EQ(file->parentDirectory(), folder.get()) << c.what;
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what;
        auto other = makeRef<DirectoryItem>();
        other->setFileID(1);
        folder->removeObjectFromChildItems(file.get());
        other->addObjectToChildItems(file);
        EXPECT_EQ(file->parentDirectory(), other.get()) << c.what;
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what;

        // A link block takes the parent and brings it back, in every order.
        file->setHardlink(LinkType::Unsettled, 7, c.fileID);
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " as a hard link";
        file->setClone(LinkType::Primary, 7, 99);
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " as a hard link and clone";
        file->setHardlink(LinkType::None, 0, 0);
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " as a clone";
        file->setClone(LinkType::None, 0, 0);
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " without links";
        EXPECT_EQ(file->parentDirectory(), other.get()) << c.what;
        EXPECT_FALSE(file->isAnyLink()) << c.what;

        // Names that move out of line and back, and no name.
        for (const std::string& renamed : {std::string(300, 'r'), std::string("x"), std::string(), c.name}) {
            file->setName(renamed);
            EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " renamed to " << renamed.size() << " bytes";
            EXPECT_EQ(file->nameView(), renamed) << c.what;
        }
        file->setXName(nullptr);
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " without a name";
        EXPECT_EQ(file->parentDirectory(), other.get()) << c.what;
        other->removeObjectFromChildItems(file.get());
        EXPECT_EQ(file->scanFileID(), c.fileID) << c.what << " detached";
    }

    // A parent pointer that needs the word's top bits (a platform that hands
    // such addresses out) moves a split ID beside the tree, whole. The
    // address is never followed.
    Ref<FileItem> file = FileItem::makeScanned("report.pdf", 0x123456);
    auto* const highParent = reinterpret_cast<DirectoryItem*>(uintptr_t(0xFFFF000000001000));
    file->setParentDirectory(highParent);
    EXPECT_EQ(file->parentDirectory(), highParent);
    EXPECT_EQ(file->scanFileID(), 0x123456u);
    file->setParentDirectory(nullptr);
    EXPECT_EQ(file->parentDirectory(), nullptr);
    EXPECT_EQ(file->scanFileID(), 0x123456u);
}

// Marks that cover a subtree (restricted, missing, inside a fixed size)
// reach the bottom of a chain as deep as a file system allows, without a call
// per folder.
TEST(ItemTest, SubtreeMarksReachTheBottomOfAChainFarDeeperThanTheStack)
{
    constexpr size_t kDepth = 300'000;
    auto root = makeRef<DirectoryItem>();
    DirectoryItem* deepest = root.get();
    for (size_t i = 1; i < kDepth; ++i) {
        auto folder = makeRef<DirectoryItem>();
        deepest->addObjectToChildItems(folder);
        deepest = folder.get();
    }
    deepest->addObjectToChildItems(makeRef<FileItem>());
    const Item* file = deepest->childItems()[0].get();
    root->setRestricted(true, true);
    root->setMissing(true, true);
    root->setChildrenInsideFixedSizeRecursively(true);
    EXPECT_TRUE(file->isRestricted());
    EXPECT_TRUE(file->isMissing());
    EXPECT_TRUE(file->isInsideFixedSize());
    EXPECT_TRUE(deepest->isRestricted());
    EXPECT_FALSE(root->isInsideFixedSize()) << "the folder's own mark is its own";
    root->setRestricted(false, true);
    EXPECT_FALSE(file->isRestricted());
}

} // namespace
} // namespace qv
