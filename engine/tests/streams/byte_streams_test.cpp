/*
 * Checks that integers and length-prefixed names written through the byte streams come back
 * unchanged, and that short buffers, malformed names and damaged files make a call return false.
 * The tests encode a name by hand with one helper and decode it with another, so the streams are
 * compared with an independent reading of the format. Larger tests draw a list of mixed values and
 * push it through the writer and reader interfaces, which lets the same helpers serve memory and
 * compressed file streams. The bytes carry no type tags, so values must be read in the order they
 * were written. File streams are prepared, used and then finalized, and a written file is
 * finalized before it is read.
 */
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/streams/ZipByteReader.h"
#include "engine/streams/ZipByteWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// An xName as the item tree lays it out: the stored length (characters + NUL)
// in the prefix byte up to 128, else 0x80 | k and k little-endian bytes.
Bytes xName(const std::string& text)
{
    // The NUL is counted, so "abc" has a stored length of 4 and becomes 4, 'a', 'b', 'c', 0. An
    // empty text still stores 1.
    const uint64_t stored = text.size() + 1;
    Bytes bytes;
    if (stored <= 128) {
        bytes.push_back(uint8_t(stored));
    } else {
        Bytes length;
        // Low byte first, stopping once no set bits remain, which gives the shortest form the
        // readers insist on. For 70,000 characters the stored length is 70,001 (0x11171), so the
        // bytes are 0x71, 0x11, 0x01 and the prefix is 0x83.
        for (uint64_t v = stored; v; v >>= 8)
            length.push_back(uint8_t(v));
        bytes.push_back(uint8_t(0x80 | length.size()));
        bytes.insert(bytes.end(), length.begin(), length.end());
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Undoes xName without using the reader under test. It needs a well-formed, non-empty buffer: a
// stored length of 0 would wrap around when the NUL is subtracted.
std::string textOf(const XStringBuffer& name)
{
    const uint8_t prefix = name.get()[0];
    size_t header = 1, stored = prefix;
    // 0x80 has the high bit set but announces no length bytes; it is the length 128 itself, so it
    // must be told apart before the low seven bits are taken as a count.
    if (prefix == 0x80) {
        stored = 128;
    } else if (prefix > 0x80) {
        stored = 0;
        for (int i = 0; i < (prefix & 0x7F); ++i)
            stored |= size_t(name.get()[1 + i]) << (8 * i);
        header += prefix & 0x7F;
    }
    return std::string(reinterpret_cast<const char*>(name.get()) + header, stored - 1);
}

// Owns a fresh directory and deletes it with its contents when it goes out of scope. The tests
// declare it before their streams, so it is destroyed after them.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so it needs a modifiable string and not a
        // constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-bytes-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

TEST(MemoryByteWriterTest, WritesLittleEndianValuesAndFillsItsLengthExactly)
{
    // 13 is exactly 1 + 4 + 8 bytes, so the three writes leave no room for even one more byte.
    MemoryByteWriter writer(13);
    EXPECT_TRUE(writer.writeUInt8(0xAB));
    EXPECT_TRUE(writer.writeUInt32(0x01020304));
    EXPECT_TRUE(writer.writeUInt64(0x1122334455667788ull));
    EXPECT_TRUE(writer.isAtEnd());
    writer.assertBufferEnd();
    EXPECT_EQ(writer.data(), (Bytes{0xAB, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_FALSE(writer.writeUInt8(0)) << "a fixed writer never writes past its end";
}

TEST(MemoryByteWriterDeathTest, ABufferOneByteShortTripsTheEndCheck)
{
    // After 1 + 4 bytes 7 are left, one too few for the 64-bit value. The refusal must leave the
    // position short of the end, which is what the end check then catches.
    MemoryByteWriter writer(12);
    EXPECT_TRUE(writer.writeUInt8(1));
    EXPECT_TRUE(writer.writeUInt32(2));
    EXPECT_FALSE(writer.writeUInt64(3));
    EXPECT_FALSE(writer.isAtEnd());
    // A fixed writer's data has its full length from the start: the bytes never reached, here the
    // last seven, read as zero.
    EXPECT_EQ(writer.data(), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "the refused write wrote nothing";
#if QV_ASSERTIONS_ENABLED
    // The death check runs the statement in a child process, so the abort does not end the test
    // program.
    EXPECT_DEATH(writer.assertBufferEnd(), "Byte writer buffer size not matched after writing");
#endif
}

TEST(MemoryByteWriterTest, GrowsWhenMadeWithoutALength)
{
    MemoryByteWriter writer;
    const Bytes name = xName("abc");
    EXPECT_TRUE(writer.writeUInt32(7));
    EXPECT_TRUE(writer.writeXString(name.data()));
    EXPECT_TRUE(writer.writeBytes("xy", 2));
    EXPECT_EQ(writer.data(), (Bytes{7, 0, 0, 0, 4, 'a', 'b', 'c', 0, 'x', 'y'}));
}

TEST(ByteStreamTest, NamesAreWrittenWithTheirLengthPrefixAndReadBackUnchanged)
{
    // The character counts sit on both sides of each change in header size. The stored length is
    // one more than the count, so 127 characters is the last case without length bytes and 255 the
    // first with two.
    struct Case {
        size_t characters;
        Bytes header;
    } cases[] = {
        {0, {0x01}},
        {126, {0x7F}},
        {127, {0x80}},             // stored length 128 fits the prefix itself
        {128, {0x81, 0x81}},       // 129 needs one length byte
        {254, {0x81, 0xFF}},
        {255, {0x82, 0x00, 0x01}}, // 256 needs two
        {70000, {0x83, 0x71, 0x11, 0x01}},
    };
    for (const Case& c : cases) {
        const std::string text(c.characters, 'n');
        const Bytes name = xName(text);
        // Checks the helper's encoding against the headers spelt out above before it is used as
        // the expected output.
        ASSERT_TRUE(std::equal(c.header.begin(), c.header.end(), name.begin())) << c.characters;
        EXPECT_EQ(name.size(), c.header.size() + c.characters + 1);

        // Room for the name and one marker byte exactly. If the name were written a byte too long
        // or too short, the marker would not fit or the writer would not be at its end.
        MemoryByteWriter writer(name.size() + 1);
        ASSERT_TRUE(writer.writeXString(name.data()));
        ASSERT_TRUE(writer.writeUInt8(0x5E));
        EXPECT_TRUE(writer.isAtEnd());
        EXPECT_EQ(Bytes(writer.data().begin(), writer.data().end() - 1), name);

        MemoryByteReader reader(writer.data());
        XStringBuffer read;
        ASSERT_TRUE(reader.readNewXString(read)) << reader.error();
        EXPECT_EQ(textOf(read), text);
        EXPECT_EQ(std::memcmp(read.get(), name.data(), name.size()), 0);
        uint8_t marker = 0;
        EXPECT_TRUE(reader.readUInt8(marker));
        EXPECT_EQ(marker, 0x5E);
        EXPECT_TRUE(reader.isAtEnd());

        // The view leaves out the prefix and the NUL, yet the position must move past both, or the
        // next value would be read from the wrong place.
        MemoryByteReader inPlace(writer.data());
        std::string_view view;
        ASSERT_TRUE(inPlace.readXStringView(view)) << inPlace.error();
        EXPECT_EQ(view, text);
        EXPECT_EQ(inPlace.position(), name.size());
    }
}

TEST(MemoryByteReaderTest, ReadsValuesInOrderAndRefusesToReadPastTheEnd)
{
    // 13 bytes of values and 3 left over, enough for single bytes but not for a 32-bit value.
    const Bytes data{0xAB, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 9, 9, 9};
    MemoryByteReader reader(data.data(), data.size());
    uint8_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0;
    ASSERT_TRUE(reader.readUInt8(a) && reader.readUInt32(b) && reader.readUInt64(c));
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0x01020304u);
    EXPECT_EQ(c, 0x1122334455667788ull);
    EXPECT_EQ(reader.remaining(), 3u);

    b = 42;
    EXPECT_FALSE(reader.readUInt32(b));
    EXPECT_EQ(b, 42u) << "a failed read leaves the value alone";
    EXPECT_EQ(reader.position(), 13u) << "and consumes nothing";
    EXPECT_NE(reader.error().find("stream ends inside a 32-bit value at byte 13"), std::string::npos)
        << reader.error();
    // A refused read does not spoil the reader: the byte read after two failures still succeeds,
    // because one byte is within the 3 that remain.
    EXPECT_FALSE(reader.readUInt64(c));
    EXPECT_TRUE(reader.readUInt8(a));
}

TEST(MemoryByteReaderTest, RejectsMalformedNames)
{
    // Each case breaks one rule of the encoding. For example 0x81, 0x02 spells the length 2, which
    // fits in the prefix alone, and 0x82, 0x90, 0x00 spends two bytes on 144, which needs one.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"nothing", {}, "stream ends before a name"},
        {"stored length 0", {0x00}, "without its terminating NUL"},
        {"characters cut off", {0x05, 'a', 'b'}, "stream ends inside a name"},
        {"last byte not NUL", {0x03, 'a', 'b', 'c'}, "without its terminating NUL"},
        {"prefix announcing 9 length bytes", {0x89, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "invalid length prefix"},
        {"prefix 0xFF", {0xFF, 0}, "invalid length prefix"},
        {"length bytes cut off", {0x82, 0x00}, "inside a name's length"},
        {"short length spelt long", {0x81, 0x02, 'a', 0}, "shortest form"},
        {"length with a zero high byte", {0x82, 0x90, 0x00}, "shortest form"},
        {"length of 2^64 - 1", {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "longer than any name"},
        {"length past the end", {0x82, 0x00, 0x01, 'a', 0}, "stream ends inside a name"},
    };
    for (const Case& c : cases) {
        MemoryByteReader reader(c.bytes);
        XStringBuffer name;
        EXPECT_FALSE(reader.readNewXString(name)) << c.what;
        EXPECT_FALSE(name) << c.what;
        // The position returns to the start of the name even when the prefix itself was readable,
        // as with 0x05 followed by two characters.
        EXPECT_EQ(reader.position(), 0u) << c.what;
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << c.what << ": " << reader.error();

        // The in-place read must apply the same checks as the copying one, down to the same
        // message.
        MemoryByteReader inPlace(c.bytes);
        std::string_view view;
        EXPECT_FALSE(inPlace.readXStringView(view)) << c.what;
        EXPECT_EQ(inPlace.position(), 0u) << c.what;
        EXPECT_EQ(inPlace.error(), reader.error()) << c.what;
    }
}

#if QV_ASSERTIONS_ENABLED
TEST(MemoryByteReaderDeathTest, UnreadBytesTripTheEndCheck)
{
    MemoryByteReader reader(Bytes{1, 2});
    uint8_t value;
    ASSERT_TRUE(reader.readUInt8(value));
    EXPECT_DEATH(reader.assertBufferEnd(), "Byte reader buffer size not matched after reading");
}
#endif

// A mixed stream of values and names, written with many small writes.
struct Value {
    int kind; // 1, 4, 8 byte integers; 0 a name
    uint64_t number;
    std::string text;
};

// The fixed seed makes a run repeatable. Names have 0 to 299 characters, which covers headers with
// no, one and two length bytes.
std::vector<Value> mixedValues(size_t count, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::vector<Value> values;
    for (size_t i = 0; i < count; ++i) {
        const int kinds[] = {0, 1, 4, 8};
        const int kind = kinds[random() % 4];
        Value v{kind, random(), {}};
        // Integers are cut to the width they are written with; otherwise the value read back would
        // be compared with bits that never reached the stream.
        if (kind == 1)
            v.number &= 0xFF;
        if (kind == 4)
            v.number &= 0xFFFFFFFF;
        if (kind == 0)
            v.text = std::string(random() % 300, char('a' + random() % 26));
        values.push_back(std::move(v));
    }
    return values;
}

bool writeValue(ByteWriterProtocol& writer, const Value& v)
{
    switch (v.kind) {
    case 1: return writer.writeUInt8(uint8_t(v.number));
    case 4: return writer.writeUInt32(uint32_t(v.number));
    case 8: return writer.writeUInt64(v.number);
    // The temporary encoding lives until the end of this statement, so the pointer stays valid for
    // the whole call.
    default: return writer.writeXString(xName(v.text).data());
    }
}

// A failed ASSERT returns from this function but not from its caller, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop at the first mismatch instead of reading on out of step.
void expectValue(ByteReaderProtocol& reader, const Value& v, size_t index)
{
    switch (v.kind) {
    case 1: {
        uint8_t x = 0;
        ASSERT_TRUE(reader.readUInt8(x)) << index << ": " << reader.error();
        EXPECT_EQ(x, v.number) << index;
        break;
    }
    case 4: {
        uint32_t x = 0;
        ASSERT_TRUE(reader.readUInt32(x)) << index << ": " << reader.error();
        EXPECT_EQ(x, v.number) << index;
        break;
    }
    case 8: {
        uint64_t x = 0;
        ASSERT_TRUE(reader.readUInt64(x)) << index << ": " << reader.error();
        EXPECT_EQ(x, v.number) << index;
        break;
    }
    default: {
        // Every other name through the view, which the compressed reader
        // serves from a buffer it reuses.
        if (index % 2) {
            std::string_view view;
            ASSERT_TRUE(reader.readXStringView(view)) << index << ": " << reader.error();
            EXPECT_EQ(view, v.text) << index;
            break;
        }
        XStringBuffer name;
        ASSERT_TRUE(reader.readNewXString(name)) << index << ": " << reader.error();
        EXPECT_EQ(textOf(name), v.text) << index;
    }
    }
}

TEST(ZipByteStreamTest, ManySmallWritesReadBackValueByValue)
{
    TempDir dir;
    const std::string path = dir.file("stream.z");
    // Enough values to fill the 1 MiB buffers several times over.
    const std::vector<Value> values = mixedValues(60000, 7);

    ZipByteWriter writer;
    ASSERT_TRUE(writer.prepareWritingToFile(path.c_str()));
    MemoryByteWriter plain;
    for (const Value& v : values) {
        ASSERT_TRUE(writeValue(writer, v));
        ASSERT_TRUE(writeValue(plain, v));
    }
    ASSERT_TRUE(writer.finalizeWriting());
    // Keeps the test meaningful if the count or the mix of values is changed: with less data the
    // reader might not have to refill its buffer. A value takes about 41 bytes on average, so
    // 60,000 make roughly 2.5 million.
    EXPECT_GT(plain.data().size(), 2 * ZipByteReader::kBufferSize);

    ZipByteReader reader;
    ASSERT_TRUE(reader.prepareReadingFromFile(path.c_str())) << reader.error();
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(expectValue(reader, values[i], i));
    // The position counts uncompressed bytes, so it is compared with the size of the plain copy
    // and not with the file's.
    EXPECT_EQ(reader.position(), plain.data().size());
    uint8_t extra;
    EXPECT_FALSE(reader.readUInt8(extra)) << "nothing follows the last value";
    EXPECT_TRUE(reader.finalizeReading());

    // The same bytes through the memory reader.
    MemoryByteReader memory(plain.takeData());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(expectValue(memory, values[i], i));
    EXPECT_TRUE(memory.isAtEnd());
}

TEST(ZipByteStreamTest, BadFilesAndCorruptDataAreErrors)
{
    TempDir dir;
    const std::string good = dir.file("good.z");
    const std::vector<Value> values = mixedValues(2000, 11);
    {
        ZipByteWriter writer;
        ASSERT_TRUE(writer.prepareWritingToFile(good.c_str()));
        for (const Value& v : values)
            ASSERT_TRUE(writeValue(writer, v));
        ASSERT_TRUE(writer.finalizeWriting());
    }
    std::ifstream in(good, std::ios::binary);
    const Bytes compressed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also keeps the loop bound below from wrapping, since it subtracts 8 from an unsigned size.
    ASSERT_GT(compressed.size(), 100u);

    // The temporary output stream is destroyed at the end of its statement, so the file is flushed
    // and closed before its path is handed to a reader.
    auto variant = [&](const char* name, Bytes bytes) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    };
    Bytes badHeader = compressed;
    badHeader[0] ^= 0xFF;
    Bytes flipped = compressed;
    // Changes bytes 20, 57, 94 and so on, leaving the first 20 and the last 8 as they were, so the
    // damage lies inside the stream and not at its ends.
    for (size_t i = 20; i < flipped.size() - 8; i += 37)
        flipped[i] ^= 0x5A;
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {variant("header.z", badHeader), "corrupt compressed data"},
        {variant("truncated.z", Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2)),
         "compressed file ends early"},
        {variant("flipped.z", flipped), ""},
        {variant("text.z", Bytes{'h', 'e', 'l', 'l', 'o'}), "corrupt compressed data"},
        {variant("empty.z", {}), "compressed file ends early"},
    };
    for (const Case& c : cases) {
        ZipByteReader reader;
        // Opening succeeds even for the empty file; bad content shows up when bytes are asked for.
        ASSERT_TRUE(reader.prepareReadingFromFile(c.path.c_str()));
        // Read everything as raw bytes and then one more: a damaged file must
        // fail somewhere, with a message, and never read beyond its buffers.
        std::vector<uint8_t> sink(1 << 16);
        bool ok = true;
        // The 16 MiB limit is 256 reads of 64 KiB. It ends the loop should the reader never fail,
        // and the check after it then reports that.
        for (size_t read = 0; ok && read < (16u << 20); read += sink.size())
            ok = reader.readBytesToBuffer(sink.data(), uint32_t(sink.size()));
        EXPECT_FALSE(ok) << c.path;
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << c.path << ": " << reader.error();
        EXPECT_TRUE(reader.finalizeReading());
    }

    ZipByteReader missing;
    EXPECT_FALSE(missing.prepareReadingFromFile(dir.file("nothing-here").c_str()));
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
    uint8_t value;
    // A reader whose preparation failed must refuse reads, not hand out an unset value.
    EXPECT_FALSE(missing.readUInt8(value));
    // Prepared again, the same reader starts afresh.
    ASSERT_TRUE(missing.prepareReadingFromFile(good.c_str()));
    EXPECT_TRUE(missing.error().empty());
    ASSERT_NO_FATAL_FAILURE(expectValue(missing, values[0], 0));

    ZipByteWriter nowhere;
    // The parent folders do not exist and the writer is expected not to create them; writes after
    // the failed preparation must fail too.
    EXPECT_FALSE(nowhere.prepareWritingToFile(dir.file("no/such/folder.z").c_str()));
    EXPECT_FALSE(nowhere.writeUInt8(1));
}

TEST(ZipByteStreamTest, AFullDiskFailsTheWrite)
{
    // Writes to this Linux device fail with a no-space error, which stands in for a full disk
    // without filling one.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available here";
    ZipByteWriter writer;
    ASSERT_TRUE(writer.prepareWritingToFile("/dev/full"));
    // Whether the first bytes fail at once or with the final flush, the
    // writer must not report the stream as written.
    const bool wrote = writer.writeUInt64(1) && writer.writeUInt64(2);
    // Finalizing is called even if a write failed, and the test accepts a failure from either
    // step.
    const bool finished = writer.finalizeWriting();
    EXPECT_FALSE(wrote && finished);
}

TEST(ZipByteStreamTest, FinalizingWithoutPreparingDoesNothing)
{
    // Finalizing an unused stream counts as success and leaves no error, so cleanup code can call
    // it without tracking whether preparation took place.
    ZipByteWriter writer;
    EXPECT_TRUE(writer.finalizeWriting());
    ZipByteReader reader;
    EXPECT_TRUE(reader.finalizeReading());
    EXPECT_TRUE(reader.error().empty());
}

} // namespace
} // namespace qv
