/*
 * Pins down the language rules for counted nouns and the small format functions that use them. A
 * locale turns a number into the index of a noun form, and the plural format uses that index to
 * pick one word from each group in a text. The plural rules run as one parameterized test over a
 * table, while the other functions are checked with direct examples. Locales are looked up by
 * language ID, and an unknown ID gives null.
 */
#include <gtest/gtest.h>

#include "platform/core/Locale.h"

using namespace qv;

namespace {

// `form` is the zero-based index of the noun form: for English, 0 is "file" and 1 is "files".
struct PluralCase {
    const char* language;
    double number;
    size_t form;
};

class PluralRules : public ::testing::TestWithParam<PluralCase> {};

TEST_P(PluralRules, ChoosesTheFormOfTheLanguage)
{
    const PluralCase& c = GetParam();
    auto locale = Locale::localeWithID(c.language);
    // Ends the case here, since the next line goes through the pointer.
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(locale->pluralFormIndex(c.number), c.form) << c.language << " " << c.number;
}

// The rows sit where the languages part. 0.5 takes the first form in French but the second in
// Portuguese, and 21 takes the first in Russian but the third in Polish. Russian 22 ends in 2 and
// gets form 1, while 12 is a teen and gets form 2.
INSTANTIATE_TEST_SUITE_P(
    Table, PluralRules,
    ::testing::Values(PluralCase{"en", 1, 0}, PluralCase{"en", 0, 1}, PluralCase{"en", 2, 1}, PluralCase{"en", 1.5, 1},
                      PluralCase{"fr", 0, 0}, PluralCase{"fr", 1, 0}, PluralCase{"fr", 0.5, 0},
                      PluralCase{"fr", 1.5, 1}, PluralCase{"fr", 2, 1}, PluralCase{"pt", 0, 0}, PluralCase{"pt", 1, 0},
                      PluralCase{"pt", 0.5, 1}, PluralCase{"ru", 1, 0}, PluralCase{"ru", 21, 0},
                      PluralCase{"ru", 101, 0}, PluralCase{"ru", 2, 1}, PluralCase{"ru", 3, 1}, PluralCase{"ru", 4, 1},
                      PluralCase{"ru", 22, 1}, PluralCase{"ru", 5, 2}, PluralCase{"ru", 11, 2},
                      PluralCase{"ru", 12, 2}, PluralCase{"ru", 14, 2}, PluralCase{"ru", 19, 2},
                      PluralCase{"ru", 20, 2}, PluralCase{"ru", 25, 2},
                      // The teen test looks at n itself, not at n mod 100.
                      PluralCase{"ru", 111, 0}, PluralCase{"ru", 112, 1}, PluralCase{"ru", 2.5, 1},
                      PluralCase{"uk", 21, 0}, PluralCase{"pl", 1, 0}, PluralCase{"pl", 21, 2},
                      PluralCase{"pl", 22, 1}, PluralCase{"pl", 12, 2}, PluralCase{"ja", 5, 0},
                      PluralCase{"zh_TW", 1, 0}, PluralCase{"tr", 2, 0}));

TEST(Locale, KnowsItsFourteenLanguagesAndTheirFormCounts)
{
    EXPECT_EQ(Locale::languageIDs().size(), 14u);
    // The count bounds the index from the table above: Polish has three forms, so its index goes
    // up to 2, and Chinese with one form can only answer 0.
    EXPECT_EQ(Locale::localeWithID("de")->nounFormCount(), 2u);
    EXPECT_EQ(Locale::localeWithID("pl")->nounFormCount(), 3u);
    EXPECT_EQ(Locale::localeWithID("zh_CN")->nounFormCount(), 1u);
    EXPECT_EQ(Locale::localeWithID("xx"), nullptr);
}

TEST(Locale, NaturalNumberAndFraction)
{
    // Starts as true so that the first check proves the flag is cleared for a whole number, not
    // just left alone. The fraction is cut off, as 2.5 gives 2.
    bool fraction = true;
    EXPECT_EQ(Locale::naturalNumberFromFloat(3.0, &fraction), 3u);
    EXPECT_FALSE(fraction);
    EXPECT_EQ(Locale::naturalNumberFromFloat(2.5, &fraction), 2u);
    EXPECT_TRUE(fraction);
}

TEST(PluralFormat, FillsEachGroupWithTheFormOfItsNumber)
{
    auto english = Locale::localeWithID("en");
    // Numbers go to groups by position: 1 picks "file" from the first group and 3 picks "folders"
    // from the second. The numbers themselves are not written into the text.
    EXPECT_EQ(stringWithPluralFormat("#(file,files) in #(folder,folders)", {1, 3}, *english), "file in folders");
    // Spaces inside the group are kept as they stand.
    EXPECT_EQ(stringWithPluralFormat("2 #( file, files)", {2}, *english), "2  files");
    // A "#" without a group, and a group beyond the last number, go.
    EXPECT_EQ(stringWithPluralFormat("a # b", {1}, *english), "a  b");
    EXPECT_EQ(stringWithPluralFormat("#(x,y) #(p,q)", {1}, *english), "x ");
    EXPECT_EQ(stringWithPluralFormat("no groups", {1}, *english), "no groups");
}

TEST(PlaceholderFormat, ReplacesWithTheTextOfTheKeyAndItsVariant)
{
    // Wraps the key it is asked for, so the result shows which key was looked up: variant 2 asks
    // for "K_2", variant 0 for plain "K". A placeholder with another index stays as it is.
    auto accessor = [](const std::string& key) { return "<" + key + ">"; };
    EXPECT_EQ(stringWithFormatReplacingPlaceholder("A %1$@(2) B", 1, "K", accessor), "A <K_2> B");
    EXPECT_EQ(stringWithFormatReplacingPlaceholder("%1$@(0)", 1, "K", accessor), "<K>");
    EXPECT_EQ(stringWithFormatReplacingPlaceholder("%1$@ and %1$@", 1, "K", accessor), "<K> and <K>");
    EXPECT_EQ(stringWithFormatReplacingPlaceholder("%2$@", 1, "K", accessor), "%2$@");
}

TEST(BracketedContent, FindsTheFirstGroupFromTheIndex)
{
    std::string content;
    size_t begin = 0, end = 0;
    ASSERT_TRUE(getBracketedContent("ab(cd)e(f)", 0, content, begin, end));
    EXPECT_EQ(content, "cd");
    // Both positions are those of the brackets themselves, not of the content: "(" is at 2 and ")"
    // at 5. A search from 3 is already past that opening bracket and finds the next group.
    EXPECT_EQ(begin, 2u);
    EXPECT_EQ(end, 5u);
    ASSERT_TRUE(getBracketedContent("ab(cd)e(f)", 3, content, begin, end));
    EXPECT_EQ(content, "f");
    EXPECT_FALSE(getBracketedContent("ab(cd", 0, content, begin, end));
}

} // namespace
