/*
 * Turns a texts file into a two-level map, from table name to key to text, and answers lookups
 * from it. Loading reads the whole file and hands it to the parser, which walks it line by line,
 * remembers the open table and drops a bad line with an issue instead of stopping. Lookups return
 * copies and take no lock, so texts and separators must not be changed while another thread reads.
 */
#include "platform/core/TextTable.h"

#include "platform/core/Log.h"
#include "platform/core/Utf8.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isName(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s) {
        if (isBlank(c) || c == '=' || c == '[' || c == ']')
            return false;
    }
    return true;
}

// The text after '=': quoted or bare, with escapes. Gives an error message
// instead when the value is malformed.
std::optional<std::string> decodeValue(std::string_view raw, std::string& error)
{
    // Outer blanks go before the quote is looked for, so blanks inside quotes survive.
    raw = trimmed(raw);
    bool quoted = false;
    if (!raw.empty() && raw.front() == '"') {
        quoted = true;
        raw.remove_prefix(1);
    }
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            if (i + 1 == raw.size()) {
                error = "backslash at the end of the line";
                return std::nullopt;
            }
            // The increment consumes the escaped character, so an escaped quote does not reach the
            // closing-quote test below.
            switch (raw[++i]) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            default:
                error = std::string("unknown escape \\") + raw[i];
                return std::nullopt;
            }
        } else if (c == '"' && quoted) {
            // Trailing blanks are already gone, so the closing quote must be the last character;
            // even a comment after it is refused.
            if (i + 1 != raw.size()) {
                error = "text after the closing quote";
                return std::nullopt;
            }
            return text;
        } else {
            // A bare value keeps its quotes as ordinary characters: 5" wide stays whole.
            text += c;
        }
    }
    if (quoted) {
        error = "missing closing quote";
        return std::nullopt;
    }
    return text;
}

} // namespace

TextTable TextTable::parse(std::string_view contents, std::vector<TextFileIssue>* issues)
{
    TextTable table;
    auto report = [&](size_t line, std::string message) {
        if (issues)
            issues->push_back({line, std::move(message)});
    };

    // A byte order mark left in place would become part of the first line and spoil a header or
    // comment there.
    if (contents.starts_with("\xEF\xBB\xBF"))
        contents.remove_prefix(3);

    std::string currentTable;
    bool inTable = false;
    size_t lineNumber = 0;
    while (!contents.empty()) {
        ++lineNumber;
        const size_t end = contents.find('\n');
        // Without a further newline, end is npos and substr takes the rest, so an unterminated
        // last line is read too.
        std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        // trimmed() does not drop '\r', so with CRLF line ends a header would fail the test for
        // its closing bracket.
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        // Comes after the comment test, so a comment in another encoding raises no issue.
        if (!isValidUtf8(line)) {
            report(lineNumber, "not valid UTF-8");
            continue;
        }
        if (content.front() == '[') {
            // "[ Sizes ]" opens Sizes. A missing closing bracket gives the empty name, which
            // isName refuses.
            const std::string_view name = content.size() >= 2 && content.back() == ']'
                ? trimmed(content.substr(1, content.size() - 2))
                : std::string_view();
            if (!isName(name)) {
                report(lineNumber, "bad table header \"" + std::string(content) + "\"");
                // Texts up to the next good header would land in the wrong table.
                inTable = false;
                continue;
            }
            currentTable = name;
            inTable = true;
            continue;
        }

        // The first '=' ends the key, so the text may hold more of them: "a = b=c" gives key a and
        // text b=c.
        const size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            report(lineNumber, "no '=' between key and text");
            continue;
        }
        const std::string_view key = trimmed(content.substr(0, equals));
        if (!isName(key)) {
            report(lineNumber, "bad key \"" + std::string(key) + "\"");
            continue;
        }
        if (!inTable) {
            report(lineNumber, "key \"" + std::string(key) + "\" outside a table");
            continue;
        }
        std::string error;
        auto text = decodeValue(content.substr(equals + 1), error);
        if (!text) {
            report(lineNumber, "key \"" + std::string(key) + "\": " + error);
            continue;
        }
        // Creates the table at its first good text, so a header alone leaves no entry. A reopened
        // table finds its earlier keys here, which catches duplicates across sections.
        auto& keys = table.tables_[currentTable];
        if (keys.contains(key)) {
            report(lineNumber, "key \"" + std::string(key) + "\" given twice in table \""
                                   + currentTable + "\"; the first text stays");
            continue;
        }
        keys.emplace(std::string(key), std::move(*text));
    }
    return table;
}

std::optional<TextTable> TextTable::load(const std::string& path, std::vector<TextFileIssue>* issues)
{
    // Gathered locally so that issues are logged even when the caller passes no list.
    std::vector<TextFileIssue> found;
    std::optional<TextTable> table;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        found.push_back({0, std::string("cannot be read: ") + std::strerror(errno)});
    } else {
        std::ostringstream contents;
        // An empty file sets the fail bit on contents, not on file, and so loads as an empty
        // table.
        contents << file.rdbuf();
        if (file.bad())
            found.push_back({0, "cannot be read"});
        else
            table = parse(contents.view(), &found);
    }
    for (const auto& issue : found)
        QV_LOG("Texts file %s line %zu: %s", path.c_str(), issue.line, issue.message.c_str());
    // Appends, so one list can collect the issues of several files.
    if (issues)
        issues->insert(issues->end(), found.begin(), found.end());
    return table;
}

std::optional<std::string> TextTable::text(std::string_view table, std::string_view key) const
{
    // The maps' transparent comparator finds a string_view without building a string.
    const auto t = tables_.find(table);
    if (t == tables_.end())
        return std::nullopt;
    const auto k = t->second.find(key);
    if (k == t->second.end())
        return std::nullopt;
    return k->second;
}

void TextTable::setNumberSeparators(std::string decimalSeparator, std::string groupingSeparator)
{
    decimalSeparator_ = std::move(decimalSeparator);
    groupingSeparator_ = std::move(groupingSeparator);
}

void TextTable::setText(std::string_view table, std::string_view key, std::string text)
{
    // Unlike in parse, a later text for the same key replaces the earlier one.
    auto& keys = tables_[std::string(table)];
    keys.insert_or_assign(std::string(key), std::move(text));
}

// Adds up the tables on each call; empty() goes through here as well.
size_t TextTable::size() const
{
    size_t count = 0;
    for (const auto& [name, keys] : tables_)
        count += keys.size();
    return count;
}

} // namespace qv
