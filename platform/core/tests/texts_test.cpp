/*
 * Covers the path of a text from the file to the screen: parsing a texts file into a table,
 * looking a text up through the installed provider, and inserting a value into it. The provider is
 * global to the program, so the tests install theirs through a scoped object that puts the
 * previous one back. Parsing is checked for good input, for bad lines among good ones and for the
 * application's own English file. The log sink is global too and is reset by the test that sets
 * it.
 */
#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/core/TextTable.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a table with a single text, enough to act as a provider; with any other key the lookup
// falls back.
std::shared_ptr<TextTable> tableWith(std::string_view table, std::string_view key, std::string text)
{
    auto t = std::make_shared<TextTable>();
    t->setText(table, key, std::move(text));
    return t;
}

TEST(LocalizedTextTest, FallsBackToTheKeyWithoutProviderOrText)
{
    // A null provider makes the fallbacks visible whatever was installed before: the key stands in
    // for the text, and the separators are "." and ",".
    ScopedTextProvider none(nullptr);
    EXPECT_EQ(localizedString("SizeFormatter", "SizeFormatter_Bytes"), "SizeFormatter_Bytes");
    EXPECT_EQ(localizedDecimalSeparator(), ".");
    EXPECT_EQ(localizedGroupingSeparator(), ",");

    // Stacked on the null provider. The two are destroyed in reverse order, so each puts back what
    // it found.
    ScopedTextProvider some(tableWith("SizeFormatter", "SizeFormatter_Bytes", "B"));
    EXPECT_EQ(localizedString("SizeFormatter", "SizeFormatter_Bytes"), "B");
    EXPECT_EQ(localizedString("SizeFormatter", "SizeFormatter_Kilobytes"), "SizeFormatter_Kilobytes");
    // The table is part of the address: the same key elsewhere is another text.
    EXPECT_EQ(localizedString("TimeFormatter", "SizeFormatter_Bytes"), "SizeFormatter_Bytes");
    // An empty key falls back to itself as well, which gives an empty text.
    EXPECT_EQ(localizedString("SizeFormatter", ""), "");
}

TEST(LocalizedTextTest, ScopedProviderPutsThePreviousOneBack)
{
    auto outer = tableWith("T", "K", "outer");
    ScopedTextProvider a(outer);
    {
        ScopedTextProvider b(tableWith("T", "K", "inner"));
        EXPECT_EQ(localizedString("T", "K"), "inner");
    }
    // Compares the pointers, so the same table object has to be back, not just one with equal
    // texts.
    EXPECT_EQ(textProvider(), outer);
    EXPECT_EQ(localizedString("T", "K"), "outer");
}

TEST(LocalizedTextTest, NumberSeparatorsComeFromTheProvider)
{
    auto table = std::make_shared<TextTable>();
    // U+202F takes three bytes in UTF-8, so a separator has to be handled as a string, not as a
    // single char.
    table->setNumberSeparators(",", "\u202F");
    ScopedTextProvider scoped(table);
    EXPECT_EQ(localizedDecimalSeparator(), ",");
    EXPECT_EQ(localizedGroupingSeparator(), "\u202F");
}

// Four readers look up one key while the provider is replaced 200 times. Each answer must be a
// whole text from one table or the other; the fallback "K" would count as bad too, as it would
// mean that a reader found no provider or no text.
TEST(LocalizedTextTest, LookupsRaceSafelyWithReplacement)
{
    ScopedTextProvider scoped(tableWith("T", "K", "first"));
    std::atomic<bool> stop{false};
    std::atomic<int> badAnswers{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string s = localizedString("T", "K");
                if (s != "first" && s != "second")
                    ++badAnswers;
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        setTextProvider(tableWith("T", "K", i % 2 ? "first" : "second"));
    // Must come before the joins, as the readers loop until they see it. The joins in turn must
    // come before the locals that the readers refer to go away.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(badAnswers.load(), 0);
}

TEST(TextTableTest, ParsesTablesKeysQuotesAndEscapes)
{
    // The backslashes are doubled for C++, so the file text has \n where this has \\n. The rows
    // cover a byte order mark, both line endings, blanks that are trimmed unless quoted, a text
    // with a second "=", a table opened twice and a last line without an end.
    const char* contents =
        "\xEF\xBB\xBF# comment\r\n"
        "  # indented comment\n"
        "\n"
        "[First]\n"
        "Plain = Some text  \n"
        "Tight=x\n"
        "Quoted = \"  kept blanks \"\n"
        "Escapes = a\\nb\\tc\\\\d\\\"e\n"
        "QuotedEscape = \"say \\\"hi\\\"\"\n"
        "Empty =\n"
        "Equals = a = b\n"
        "Unicode = Größe \u2014 \u00A0ok\n"
        "[ Second ]\r\n"
        "Plain = other\n"
        "[First]\n"
        "Again = reopened\n"
        "Last = no newline at the end";
    std::vector<TextFileIssue> issues;
    const TextTable t = TextTable::parse(contents, &issues);
    // The message is only evaluated when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(issues.empty()) << issues.front().message;

    struct Case {
        const char* table;
        const char* key;
        const char* text;
    } cases[] = {
        {"First", "Plain", "Some text"},
        {"First", "Tight", "x"},
        {"First", "Quoted", "  kept blanks "},
        {"First", "Escapes", "a\nb\tc\\d\"e"},
        {"First", "QuotedEscape", "say \"hi\""},
        {"First", "Empty", ""},
        {"First", "Equals", "a = b"},
        {"First", "Unicode", "Größe \u2014 \u00A0ok"},
        {"Second", "Plain", "other"},
        {"First", "Again", "reopened"},
        {"First", "Last", "no newline at the end"},
    };
    // Compared as an optional, so that a key with an empty text, such as "Empty", differs from a
    // key that is missing.
    for (const auto& c : cases)
        EXPECT_EQ(t.text(c.table, c.key), std::optional<std::string>(c.text)) << c.table << "/" << c.key;
    // The size counts the texts of all tables together; equal to the number of rows, it shows that
    // nothing else was taken in, such as a comment.
    EXPECT_EQ(t.size(), std::size(cases));
    EXPECT_EQ(t.text("Second", "Again"), std::nullopt);
    EXPECT_EQ(t.text("Third", "Plain"), std::nullopt);
}

TEST(TextTableTest, ReportsBadLinesAndKeepsTheRest)
{
    const std::string contents =
        "Orphan = before any table\n"          // 1
        "[Good]\n"                             // 2
        "A = first\n"                          // 3
        "just words\n"                         // 4
        " = no key\n"                          // 5
        "two words = x\n"                      // 6
        "A = second\n"                         // 7
        "B = bad \\q escape\n"                 // 8
        "C = \"unterminated\n"                 // 9
        "D = \"closed\" trailing\n"            // 10
        "E = ends in \\\n"                     // 11
        "F = bad \xC3\x28 utf8\n"              // 12
        "G = overlong \xC0\xAF\n"              // 13
        "H = surrogate \xED\xA0\x80\n"         // 14
        "I = fine\n"                           // 15
        "[Broken\n"                            // 16
        "J = lost with its broken header\n"    // 17
        "[]\n"                                 // 18
        "[Good]\n"                             // 19
        "K = after recovery\n";                // 20
    std::vector<TextFileIssue> issues;
    const TextTable t = TextTable::parse(contents, &issues);

    std::vector<size_t> lines;
    for (const auto& issue : issues)
        lines.push_back(issue.line);
    EXPECT_THAT(lines, ElementsAre(1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18));
    EXPECT_THAT(issues[0].message, HasSubstr("outside a table"));
    EXPECT_THAT(issues[4].message, HasSubstr("given twice"));
    EXPECT_THAT(issues[5].message, HasSubstr("unknown escape"));
    EXPECT_THAT(issues[9].message, HasSubstr("UTF-8"));

    // The first text of a repeated key wins; the later one is reported and dropped.
    EXPECT_EQ(t.text("Good", "A"), "first");
    EXPECT_EQ(t.text("Good", "I"), "fine");
    EXPECT_EQ(t.text("Good", "K"), "after recovery");
    EXPECT_EQ(t.size(), 3u);
}

TEST(TextTableTest, LoadReportsAnUnreadableFileAndLogsBadLines)
{
    std::vector<std::string> logged;
    std::mutex mutex;
    setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    });

    // The process ID keeps test programs that run at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path()
        / ("qv_texts_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string missing = (dir / "missing.texts").string();
    std::vector<TextFileIssue> issues;
    EXPECT_EQ(TextTable::load(missing, &issues), std::nullopt);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].line, 0u);

    const std::string broken = (dir / "broken.texts").string();
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before load reads it.
    std::ofstream(broken) << "[T]\nK = v\nnonsense\n";
    issues.clear();
    const auto table = TextTable::load(broken, &issues);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->text("T", "K"), "v");
    EXPECT_THAT(issues, ElementsAre(TextFileIssue{3, "no '=' between key and text"}));

    setLogSink(nullptr);
    std::filesystem::remove_all(dir);
    // One line for each issue of the two loads: they are logged even when the caller collects them
    // in a list.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_THAT(logged[0], HasSubstr("missing.texts line 0: cannot be read"));
    EXPECT_EQ(logged[1], "Texts file " + broken + " line 3: no '=' between key and text");
}

// Fails on a single bad line in the real file, so a slip in editing the texts shows up here with
// its line and message.
TEST(TextTableTest, TheApplicationsEnglishTextsLoadCleanly)
{
    std::vector<TextFileIssue> issues;
    const auto table = TextTable::load(test::englishTextsPath(), &issues);
    ASSERT_TRUE(table);
    EXPECT_TRUE(issues.empty()) << "line " << issues.front().line << ": " << issues.front().message;
    EXPECT_EQ(table->text("SizeFormatter", "SizeFormatter_Bytes"), "B");
}


TEST(InsertIntoFormatTest, TheTextGoesInOnceAndIsNeverReadAsAFormat)
{
    EXPECT_EQ(insertIntoFormat("More about “%@”", "Hidden Space"), "More about “Hidden Space”");
    EXPECT_EQ(insertIntoFormat("A %1$@ B", "x"), "A x B");
    // The inserted text has placeholders of its own, and they come out unchanged: the result is
    // not searched again. A format without a placeholder drops the text, as the next case shows.
    EXPECT_EQ(insertIntoFormat("About %@", "50% %@ of %1$@"), "About 50% %@ of %1$@");
    EXPECT_EQ(insertIntoFormat("No placeholder", "x"), "No placeholder");
}

} // namespace
} // namespace qv
