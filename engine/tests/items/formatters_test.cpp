/*
 * Checks how byte counts and durations become the text a user reads, part by part and joined.
 * formatSize and formatTime each return an object that holds the number parts, and its strings are
 * made from those parts. Words and separators come from the text provider in force, so both
 * fixtures hold English texts for the length of a test, and tests of other wording or separators
 * put a ScopedTextProvider on top before they format.
 */
#include "engine/items/SizeFormatter.h"
#include "engine/items/TimeFormatter.h"
#include "platform/core/Assert.h"
#include "platform/core/TextTable.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// The expected parts of one size. The fraction carries its own separator, as in ".6", and is left
// out when the tenth is 0: 9.95 KB rounds to 10.0 and reads "10". Units run from 0 for bytes to 5
// for petabytes.
struct Shown {
    const char* integer;
    const char* fraction;
    int64_t units;
};

void expectShown(const SizeFormatter& f, const Shown& expected, const std::string& context)
{
    EXPECT_EQ(f.integerString(), expected.integer) << context;
    EXPECT_EQ(f.fractionString(), expected.fraction) << context;
    EXPECT_EQ(f.units(), expected.units) << context;
    // The name is looked up from the expected units, so this ties unitsString to units in whatever
    // language is set. The English words themselves are checked in UnitNamesComeFromTheTexts.
    EXPECT_EQ(f.unitsString(), SizeFormatter::localizedUnitsStringFromUnits(expected.units)) << context;
}

// gtest builds a new fixture object for each test, so the texts member covers exactly one test.
class SizeFormatterTest : public ::testing::Test {
    test::ScopedEnglishTexts texts;
};

// The base sets the divisor, but the step to the next unit comes at a rounded 1000 in both. In
// base 1024, 1000 bytes already read 1 KB, since 1000 / 1024 = 0.98 rounds to 1.0, while 999960
// bytes stay at 976.5 KB. Petabytes are the last unit, so UINT64_MAX reads 18,446.7 there in base
// 1000.
TEST_F(SizeFormatterTest, FormatsInBothBases)
{
    struct Case {
        uint64_t size;
        Shown decimal; // base 1000
        Shown binary;  // base 1024
    } cases[] = {
        // Zero in bytes, as every size below a kilobyte.
        {0, {"0", "", 0}, {"0", "", 0}},
        {1, {"1", "", 0}, {"1", "", 0}},
        {999, {"999", "", 0}, {"999", "", 0}},
        // The next unit as soon as the rounded value reaches 1000, in both bases.
        {1000, {"1", "", 1}, {"1", "", 1}},
        {1023, {"1", "", 1}, {"1", "", 1}},
        {1024, {"1", "", 1}, {"1", "", 1}},
        {1550, {"1", ".6", 1}, {"1", ".5", 1}},  // 1.55 rounds half away from zero
        {2300, {"2", ".3", 1}, {"2", ".2", 1}},  // 2.3 is 2.2999... in a double
        {9950, {"10", "", 1}, {"9", ".7", 1}},
        {99950, {"100", "", 1}, {"97", ".6", 1}},
        {999960, {"1", "", 2}, {"976", ".5", 1}},  // 999.96 KB rounds to 1000.0
        {999999, {"1", "", 2}, {"976", ".6", 1}},
        {1000000, {"1", "", 2}, {"976", ".6", 1}},
        {1048576, {"1", "", 2}, {"1", "", 2}},
        {123456789, {"123", ".5", 2}, {"117", ".7", 2}},
        {1073741824, {"1", ".1", 3}, {"1", "", 3}},
        {1234567890123, {"1", ".2", 4}, {"1", ".1", 4}},
        {1000000000000000, {"1", "", 5}, {"909", ".5", 4}},
        {UINT64_MAX, {"18,446", ".7", 5}, {"16,384", "", 5}},
    };
    for (const auto& c : cases) {
        const auto context = "size " + std::to_string(c.size);
        const auto d = SizeFormatter::formatSize(c.size, 1000);
        expectShown(d, c.decimal, context + " base 1000");
        EXPECT_EQ(d.sizeInBytes(), c.size);
        expectShown(SizeFormatter::formatSize(c.size, 1024), c.binary, context + " base 1024");
        // Every base type but 1024 means decimal steps.
        expectShown(SizeFormatter::formatSize(c.size, 0), c.decimal, context + " base 0");
    }
}

TEST_F(SizeFormatterTest, ForcedAndCappedUnits)
{
    struct Case {
        uint64_t size;
        // -1 lets the size choose its unit; 0 to 5 force one.
        int64_t forceUnits;
        // A reference value in the forced unit. 0.0 means there is none, although it is below 2.0:
        // with it 1.5 TB stays "1.5", while a reference of 1.5 turns the same size into 1,500 GB.
        double forceUnitsBase;
        // The largest unit allowed, or -1 for no cap. Capped at 0, UINT64_MAX prints one more than
        // its value, because the number passes through a double and the nearest double is 2^64.
        int64_t maxUnits;
        Shown decimal;
        Shown binary;
    } cases[] = {
        // Capped at gigabytes, with the locale's grouping.
        {1234567890123, -1, 0.0, 3, {"1,234", ".6", 3}, {"1,149", ".8", 3}},
        {UINT64_MAX, -1, 0.0, 0, {"18,446,744,073,709,551,616", "", 0}, {"18,446,744,073,709,551,616", "", 0}},
        {999, -1, 0.0, 5, {"999", "", 0}, {"999", "", 0}},
        // Below a tenth of the forced unit.
        {50000000, 3, 0.0, -1, {"< 0", ".1", 3}, {"< 0", ".1", 3}},
        {60, 1, 0.0, -1, {"< 0", ".1", 1}, {"< 0", ".1", 1}},  // rounds to 0.1, still below it
        {500, 1, 0.0, -1, {"0", ".5", 1}, {"0", ".5", 1}},
        // Zero in the unit forced (a gauge's used space), never "< 0.1".
        {0, 3, 0.0, -1, {"0", "", 3}, {"0", "", 3}},
        {0, 4, 1.5, -1, {"0", "", 3}, {"0", "", 3}},
        // Forced terabytes drop to gigabytes when the reference reads 2.0 or less.
        {1500000000000, 4, 1.5, -1, {"1,500", "", 3}, {"1,397", "", 3}},
        {1500000000000, 4, 2.0, -1, {"1,500", "", 3}, {"1,397", "", 3}},
        {1500000000000, 4, 0.0, -1, {"1", ".5", 4}, {"1", ".4", 4}},
        {1500000000000, 4, 2.5, -1, {"1", ".5", 4}, {"1", ".4", 4}},
        {3000000000000000, 5, 1.0, -1, {"3,000", "", 4}, {"2,728", ".5", 4}},
        {1500000000, 3, 1.5, -1, {"1", ".5", 3}, {"1", ".4", 3}},  // only from terabytes up
        {1500000000000, 4, 0.0, 4, {"1", ".5", 4}, {"1", ".4", 4}},
    };
    for (const auto& c : cases) {
        const auto context = "size " + std::to_string(c.size) + " force " + std::to_string(c.forceUnits)
            + " (" + std::to_string(c.forceUnitsBase) + ") max " + std::to_string(c.maxUnits);
        expectShown(SizeFormatter::formatSize(c.size, c.forceUnits, c.forceUnitsBase, c.maxUnits, 1000),
                    c.decimal, context + " base 1000");
        expectShown(SizeFormatter::formatSize(c.size, c.forceUnits, c.forceUnitsBase, c.maxUnits, 1024),
                    c.binary, context + " base 1024");
    }
    const auto shortForm = SizeFormatter::formatSize(1500000000000, 4, 1.5, 1000);
    expectShown(shortForm, {"1,500", "", 3}, "four-argument form");
}

// sizeInUnits returns the rounded number, not the exact quotient: 1.55 becomes 1.6, and 999.96 KB
// rounds to 1000 and carries over to 1.0 MB. For 60 bytes forced to kilobytes it is 0.1, although
// the text reads "< 0.1".
TEST_F(SizeFormatterTest, KeepsSizeInUnitsRoundedToOneDecimal)
{
    EXPECT_DOUBLE_EQ(SizeFormatter::formatSize(1550, 1000).sizeInUnits(), 1.6);
    EXPECT_DOUBLE_EQ(SizeFormatter::formatSize(999960, 1000).sizeInUnits(), 1.0);
    EXPECT_DOUBLE_EQ(SizeFormatter::formatSize(1000000, 1024).sizeInUnits(), 976.6);
    EXPECT_DOUBLE_EQ(SizeFormatter::formatSize(60, 1, 0.0, 1000).sizeInUnits(), 0.1);
    EXPECT_DOUBLE_EQ(SizeFormatter::formatSize(0, 1000).sizeInUnits(), 0.0);
}

TEST_F(SizeFormatterTest, JoinsThePartsAndComparesWhatIsShown)
{
    const auto f = SizeFormatter::formatSize(1550, 1000);
    EXPECT_EQ(f.fullString(), "1.6 KB");
    EXPECT_EQ(f.fullStringWithUnitsSeparator("\n"), "1.6\nKB");
    EXPECT_EQ(f.fullStringWithoutUnits(), "1.6");
    const auto zero = SizeFormatter::formatSize(0, 1024);
    EXPECT_EQ(zero.fullString(), "0 B");
    EXPECT_EQ(zero.fullStringWithUnitsSeparator("\n"), "0\nB");
    EXPECT_EQ(SizeFormatter::formatSize(999, 1000).fullString(), "999 B");

    // Sizes that read the same are equal, whatever their byte counts.
    EXPECT_TRUE(f.isEqualToSizeFormatter(SizeFormatter::formatSize(1620, 1000)));
    // 1660 rounds to 1.7 against 1.6. The two pairs after it show the same digits in different
    // units, 1 KB against 1 B and 1.6 KB against 1.6 MB, so the unit has to be compared too.
    EXPECT_FALSE(f.isEqualToSizeFormatter(SizeFormatter::formatSize(1660, 1000)));
    EXPECT_FALSE(SizeFormatter::formatSize(1000, 1000).isEqualToSizeFormatter(SizeFormatter::formatSize(1, 1000)));
    EXPECT_FALSE(SizeFormatter::formatSize(1600, 1000).isEqualToSizeFormatter(SizeFormatter::formatSize(1600000, 1000)));
}

TEST_F(SizeFormatterTest, UnitNamesComeFromTheTexts)
{
    const char* english[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    EXPECT_EQ(SizeFormatter::localizedUnitsStringFromUnits(-1), "");
    for (int64_t u = 0; u <= 5; ++u)
        EXPECT_EQ(SizeFormatter::localizedUnitsStringFromUnits(u), english[u]);

    // This table has a single entry and takes the place of the English one, with no fallback to
    // it.
    auto other = std::make_shared<TextTable>();
    other->setText("SizeFormatter", "SizeFormatter_Kilobytes", "Ko");
    ScopedTextProvider scoped(other);
    auto f = SizeFormatter::formatSize(2000, 1000);
    EXPECT_EQ(f.unitsString(), "Ko");
    f.setUnits(0); // a key the table lacks reads as the key
    EXPECT_EQ(f.unitsString(), "SizeFormatter_Bytes");
    f.setUnits(-1);
    EXPECT_EQ(f.unitsString(), "");
}

TEST_F(SizeFormatterTest, UsesTheUsersSeparators)
{
    // Copying the English table keeps the unit names, so only the separators differ: the decimal
    // one comes first, the grouping one second.
    auto german = std::make_shared<TextTable>(*test::englishTexts());
    german->setNumberSeparators(",", ".");
    ScopedTextProvider scoped(german);
    EXPECT_EQ(SizeFormatter::decimalSeparator(), ",");
    expectShown(SizeFormatter::formatSize(1234567890123, -1, 0.0, 3, 1000), {"1.234", ",6", 3}, "grouped");
    expectShown(SizeFormatter::formatSize(50000000, 3, 0.0, 1000), {"< 0", ",1", 3}, "below a tenth");

    auto thin = std::make_shared<TextTable>(*test::englishTexts());
    // This separator takes three bytes in UTF-8, so grouping has to insert strings and not single
    // characters.
    thin->setNumberSeparators(".", "\u202F"); // a multi-byte separator
    ScopedTextProvider scoped2(thin);
    EXPECT_EQ(SizeFormatter::formatSize(UINT64_MAX, -1, 0.0, 2, 1000).integerString(), "18\u202F446\u202F744\u202F073\u202F709");
}

// The DeathTest suffix makes gtest run this suite ahead of the ordinary ones. 6 is one past
// petabytes. A forced unit may equal the cap, as 4 with a cap of 4 does in the table above, but
// not exceed it.
TEST(SizeFormatterDeathTest, RejectsImpossibleUnits)
{
#if QV_ASSERTIONS_ENABLED
    EXPECT_DEATH(SizeFormatter::localizedUnitsStringFromUnits(6), "Invalid units 6");
    EXPECT_DEATH(SizeFormatter::formatSize(1, 4, 0.0, 3, 1000), "Cannot force units 4 bigger than max units 3");
    EXPECT_DEATH(SizeFormatter::formatSize(1, 6, 0.0, 1000), "Invalid forced units 6");
#else
    GTEST_SKIP() << "assertions are compiled out";
#endif
}

class TimeFormatterTest : public ::testing::Test {
    test::ScopedEnglishTexts texts;
};

TEST_F(TimeFormatterTest, SplitsAndNamesDurations)
{
    // A no-break space joins a number to its unit, so a line break cannot part them; the blanks
    // around "and" are ordinary ones.
    const std::string nb = "\u00A0";
    struct Case {
        double seconds;
        // The fields after rounding to whole seconds: 59.5 becomes 60, which is 1 minute and 0
        // seconds. They keep what the text omits, so 3601 has secs 1 while the text names the hour
        // alone.
        int hours, minutes, secs;
        std::string text;
    } cases[] = {
        {0, 0, 0, 0, ""},
        {0.4, 0, 0, 0, ""},
        {0.5, 0, 0, 1, "1" + nb + "second"},  // halves away from zero
        {1, 0, 0, 1, "1" + nb + "second"},
        {59.5, 0, 1, 0, "1" + nb + "minute"},
        {125, 0, 2, 5, "2" + nb + "minutes and 5" + nb + "seconds"},
        {3599, 0, 59, 59, "59" + nb + "minutes and 59" + nb + "seconds"},
        {3600, 1, 0, 0, "1" + nb + "hour"},
        {3601, 1, 0, 1, "1" + nb + "hour"},  // seconds only without hours
        {3725, 1, 2, 5, "1" + nb + "hour and 2" + nb + "minutes"},
        {7260, 2, 1, 0, "2" + nb + "hours and 1" + nb + "minute"},
        {255 * 3600.0 + 59 * 60 + 59, 255, 59, 59, "255" + nb + "hours and 59" + nb + "minutes"},
        {256 * 3600.0 + 61, 0, 1, 1, "1" + nb + "minute and 1" + nb + "second"},  // hours modulo 256
        // Not a duration: counts as zero instead of an undefined conversion.
        {-3, 0, 0, 0, ""},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, ""},
        {1e300, int(UINT64_MAX / 3600 % 256), int(UINT64_MAX / 60 % 60), int(UINT64_MAX % 60), ""},
    };
    for (const auto& c : cases) {
        const auto t = TimeFormatter::formatTime(c.seconds);
        EXPECT_EQ(t.hours(), c.hours) << c.seconds;
        EXPECT_EQ(t.minutes(), c.minutes) << c.seconds;
        EXPECT_EQ(t.seconds(), c.secs) << c.seconds;
        // For 1e300 only the fields are checked, as they would be for UINT64_MAX seconds. A
        // comparison with NaN is false, so that case skips the text as well.
        if (c.seconds < 1e9) {
            EXPECT_EQ(t.fullString(), c.text) << c.seconds;
        }
    }
}

TEST_F(TimeFormatterTest, EmptyConjunctionJoinsWithABlank)
{
    auto texts = std::make_shared<TextTable>(*test::englishTexts());
    // The rest of the table stays English, so the names of hours and minutes do not change.
    texts->setText("TimeFormatter", "TimeFormatter_Conjunction", "");
    ScopedTextProvider scoped(texts);
    EXPECT_EQ(TimeFormatter::formatTime(3725).fullString(), "1\u00A0hour 2\u00A0minutes");

    TimeFormatter t;
    t.setMinutes(1);
    t.setSeconds(2);
    EXPECT_EQ(t.fullString(), "1\u00A0minute 2\u00A0seconds");
    t.setHours(3); // the text follows the fields it is made from
    // The text names two parts at most: once there are hours, the 2 seconds drop out of it.
    EXPECT_EQ(t.fullString(), "3\u00A0hours 1\u00A0minute");
}

} // namespace
} // namespace qv
