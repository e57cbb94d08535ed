/*
 * Pins down the behaviour of the small core pieces: web address rules, UTF-8 decoding, colour
 * packing, reference counting, logging and assertions. The rules with many edges are tables of
 * cases run through one loop, so a new edge is a new row. The tests share no fixture, but the log
 * sink is set through a global call, so the test that installs one also has to take it away.
 */
#include "platform/core/Assert.h"
#include "platform/core/Color.h"
#include "platform/core/Log.h"
#include "platform/core/Ref.h"
#include "platform/core/Utf8.h"
#include "platform/core/WebAddress.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(WebAddressTest, PlainHttpGoesOnlyToLoopback)
{
    struct Case {
        const char* scheme;
        const char* host;
        bool loopback;
        bool allowed;
    } cases[] = {
        {"https", "example.org", false, true},
        {"HTTPS", "10.0.0.1", false, true},
        {"http", "127.0.0.1", true, true},
        {"http", "127.9.9.9", true, true},
        {"Http", "LocalHost", true, true},
        {"http", "::1", true, true},
        {"http", "[::1]", true, true},
        {"http", "::ffff:127.0.0.1", true, true},
        {"http", "::ffff:10.0.0.1", false, false},
        {"http", "localhost.example.com", false, false},
        {"http", "128.0.0.1", false, false},
        {"http", "0.0.0.0", false, false},
        {"http", "::", false, false},
        {"http", "127.1", false, false}, // not a literal this rule reads
        {"http", "example.org", false, false},
        {"ftp", "127.0.0.1", true, false},
        {"https", "", false, false},
    };
    for (const Case& c : cases) {
        // Names the failing row, since every row fails on the same source lines.
        SCOPED_TRACE(std::string(c.scheme) + "://" + c.host);
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback);
        EXPECT_EQ(IsSecureOrLoopbackWebAddress(c.scheme, c.host), c.allowed);
    }
}

// One character's length at the edges of strict UTF-8: the shortest and
// longest of each length, and what is refused (overlong, surrogate, past
// U+10FFFF, a stray or missing continuation byte).
TEST(Utf8Test, ACharacterIsValidOnlyInItsShortestFormBelowU10FFFF)
{
    const struct {
        std::string_view bytes;
        size_t length;
    } cases[] = {
        {"a", 1},
        {"\x7F", 1},
        {"\xC2\x80", 2},
        {"\xDF\xBF", 2},
        {"\xE0\xA0\x80", 3},
        {"\xEF\xBF\xBF", 3},
        {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xC0\xAF", 0},
        {"\xE0\x9F\xBF", 0},
        {"\xF0\x8F\xBF\xBF", 0},
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"\xF8\x88\x80\x80\x80", 0},
        {"\x80", 0},
        {"\xC3\x28", 0},
        {"\xE2\x82", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(utf8CharacterLength(c.bytes, 0), c.length);
        EXPECT_EQ(isValidUtf8(c.bytes), c.length != 0);
        // Moves the character to offset 1 and puts a plain byte after it. The cut-off E2 82 now
        // fails for another reason: the text is long enough, but "y" (0x79) is no continuation
        // byte.
        const std::string framed = "x" + std::string(c.bytes) + "y";
        EXPECT_EQ(utf8CharacterLength(framed, 1), c.length);
    }
    // An offset equal to the size has no character, and an empty text is valid because there is
    // nothing in it to refuse.
    EXPECT_EQ(utf8CharacterLength("a", 1), 0u);
    EXPECT_TRUE(isValidUtf8(""));
}

// The expected values read alpha, blue, green, red from the top byte down, so 1, 2, 3 with full
// alpha is 0xFF030201.
TEST(ColorTest, PacksRedInTheLowByteAndRoundsFractions)
{
    struct Case {
        RGBA colour;
        uint32_t expected;
    } cases[] = {
        {RGBAMake(1, 2, 3), 0xFF030201u},
        {RGBAMakeWithAlpha(255, 0, 0, 0.2), 0x330000FFu},         // 0.2 x 255 + 0.5 = 51.5 -> 51
        {RGBAFromComponents(0.5, 0.0, 1.0, 1.0), 0xFFFF0080u},    // 128.0 -> 128
        {RGBAFromComponents(-1.0, 2.0, 0.0, 0.0), 0x0000FF00u},   // clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.colour.value, c.expected);
    // Channels count from red at 0, so 2 is blue.
    EXPECT_EQ(RGBAMake(10, 20, 30).channel(2), 30);
}

// Reports its destruction through a counter outside the object, which can still be read
// afterwards; the counter has to outlive every reference.
class Counted : public RefCounted {
public:
    explicit Counted(int* destroyed) : destroyed_(destroyed) {}
    ~Counted() override { ++*destroyed_; }

private:
    int* destroyed_;
};

TEST(RefTest, DestroysWithTheLastReference)
{
    int destroyed = 0;
    {
        Ref<Counted> a = makeRef<Counted>(&destroyed);
        Ref<Counted> b = a;
        EXPECT_EQ(a->referenceCount(), 2u);
        // Dropping one of two references leaves the object alive; the move below then hands the
        // last one over without raising the count, and the end of the block destroys the object
        // once.
        a = nullptr;
        EXPECT_EQ(destroyed, 0);
        Ref<Counted> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->referenceCount(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(LogTest, SinkReceivesFormattedLines)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    // The argument holds a "%s" of its own, which must come out as text: a second pass of
    // formatting over the finished line would read it as a placeholder.
    QV_LOG("Scanning at path: %s", "/tmp/100%s");
    // The sink refers to the local vector and mutex, so it goes before the assertion below, which
    // can leave the test early.
    setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Scanning at path: /tmp/100%s");
}

// The failing assertion runs in a child process, and its error output is matched against the
// pattern, which takes any line number. With assertions compiled out the body is empty and the
// test passes.
TEST(AssertDeathTest, ReportsFileLineAndMessage)
{
#if QV_ASSERTIONS_ENABLED
    EXPECT_DEATH(QV_ASSERT(1 + 1 == 3, "Invalid case for %s", "main window page"),
                 "core_test.cpp:[0-9]+: Invalid case for main window page");
#endif
}

} // namespace
} // namespace qv
