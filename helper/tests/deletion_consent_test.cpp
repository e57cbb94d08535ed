// A deletion consent's items whose size is not known: why it is not known
// crosses the wire with each item, and the question's words say it.

#include "engine/admin/AdminHelperWire.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "helper/HelperConsent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// `text` without the helper's directional isolates: the words as they read.
std::string withoutIsolates(std::string text)
{
    for (const std::string mark : {"\xE2\x81\xA8", "\xE2\x81\xA9"})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.erase(at, mark.size());
    return text;
}

constexpr AdminSizeNotKnown kNotRead = AdminSizeNotKnown::ContentsNotRead;
constexpr AdminSizeNotKnown kChanged = AdminSizeNotKnown::MayHaveChanged;

// Each reason reads back as it was written, and a byte that names none
// refuses the consent's arguments.
TEST(DeletionConsentTest, WhyASizeIsNotKnownCrossesTheWire)
{
    const std::vector<AdminDeletionItem> items = {
        {"/k", 10, true}, {"/r", 20, false, kNotRead}, {"/c", 30, false, kChanged}};
    MemoryByteWriter writer;
    adminwire::writeDeletionItems(writer, items);
    MemoryByteReader reader(writer.data().data(), writer.data().size());
    std::vector<AdminDeletionItem> read;
    ASSERT_TRUE(adminwire::readDeletionItems(reader, read));
    EXPECT_EQ(read, items);

    std::vector<uint8_t> bytes = writer.data();
    bytes.back() = 3; // the last item's size byte
    MemoryByteReader unknown(bytes.data(), bytes.size());
    EXPECT_FALSE(adminwire::readDeletionItems(unknown, read));
}

// An item whose size is not known says why on its line: its contents were
// not read, or it may have changed since it was read (the helper may have
// removed some of it after a stop it could not answer); the header and a
// folder's line count each reason.
TEST(DeletionConsentTest, ASizeThatIsNotKnownSaysWhy)
{
    std::vector<AdminDeletionItem> mixed;
    for (int i = 0; i < 21; ++i)
        mixed.push_back({"/g/i" + std::to_string(i), 1000, i >= 5, i < 2 ? kNotRead : kChanged});
    std::vector<AdminDeletionItem> changed;
    for (int i = 0; i < 21; ++i)
        changed.push_back({"/u/i" + std::to_string(i), 5, false, kChanged});
    std::vector<AdminDeletionItem> unknownBoth;
    for (int i = 0; i < 21; ++i)
        unknownBoth.push_back({"/w/i" + std::to_string(i), 5, false, i == 0 ? kNotRead : kChanged});
    const std::string itChanged = "size not known: it may have changed since it was read";
    const std::string notRead = "size not known: its contents were not read";
    const struct {
        const char* name;
        std::vector<AdminDeletionItem> items;
        std::string message;
    } cases[] = {
        {"one item read whole", {{"/r/s", 4096, false, kChanged}},
         "Delete 1 item (" + itChanged + ") as administrator:\n/r/s (" + itChanged + ")"},
        {"one of two", {{"/r/s", 4096, false, kChanged}, {"/r/f", 5000}},
         "Delete 2 items (at least 5 KB; size not known: 1 may have changed since it was read) as administrator:\n"
         "/r/s ("
             + itChanged + ")\n/r/f"},
        {"one of each", {{"/r/s", 4096, false, kChanged}, {"/r/n", 4096, false, kNotRead}},
         "Delete 2 items (size not known: the contents of 1 were not read and 1 may have changed since it was read) "
         "as administrator:\n/r/s ("
             + itChanged + ")\n/r/n (" + notRead + ")"},
        {"both on a folder's line", mixed,
         "Delete 21 items (at least 16 KB; size not known: the contents of 2 were not read and 3 may have changed "
         "since they were read) as administrator:\n21 folders (at least 16 KB; size not known: the contents of 2 "
         "were not read and 3 may have changed since they were read) in /g"},
        {"all of a folder's line", changed,
         "Delete 21 items (size not known: they may have changed since they were read) as administrator:\n21 "
         "folders (size not known: they may have changed since they were read) in /u"},
        {"all of a folder's line, both", unknownBoth,
         "Delete 21 items (size not known: the contents of 1 were not read and 20 may have changed since they were "
         "read) as administrator:\n21 folders (size not known: the contents of 1 were not read and 20 may have "
         "changed since they were read) in /w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutIsolates(HelperConsent::deletionMessage(c.items, std::vector<CountedEntry>(c.items.size()))),
                  c.message);
    }
}

} // namespace
} // namespace qv
