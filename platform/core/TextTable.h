#pragma once
// Texts by table and key, read from a UTF-8 texts file:
//
//   # A comment (a line whose first non-blank is '#').
//   [SizeFormatter]                    opens a table; a table may be reopened
//   SizeFormatter_Bytes = B            key, '=', text; blanks around both are dropped
//   TimeFormatter_Conjunction = "and"  quotes keep leading and trailing blanks
//   Report_Long = One\nTwo             escapes \n \t \\ and \" (in or out of quotes)
//
// Keys and table names have no blanks and no '=', '[' or ']'. A bad line
// (text outside a table, no '=', a broken escape or quote, invalid UTF-8, a
// key given twice) is reported with its line number and skipped; the rest of
// the file still loads, so one typo costs one text and not the application.

#include "platform/core/LocalizedText.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TextFileIssue {
    size_t line = 0; // 1-based; 0 for the file as a whole
    std::string message;

    friend bool operator==(const TextFileIssue&, const TextFileIssue&) = default;
};

class TextTable final : public TextProvider {
public:
    TextTable() = default;

    // Reads the texts of a file's contents; every bad line goes to issues
    // when given. Never fails as a whole.
    static TextTable parse(std::string_view contents, std::vector<TextFileIssue>* issues = nullptr);

    // Reads a texts file and writes each issue to the system log as
    // "Texts file PATH line N: MESSAGE". Nothing when the file cannot be read
    // (that issue, line 0, is reported the same way).
    static std::optional<TextTable> load(const std::string& path,
                                         std::vector<TextFileIssue>* issues = nullptr);

    std::optional<std::string> text(std::string_view table, std::string_view key) const override;
    std::string decimalSeparator() const override { return decimalSeparator_; }
    std::string groupingSeparator() const override { return groupingSeparator_; }

    // The application gives the user's number format here (the file has none).
    void setNumberSeparators(std::string decimalSeparator, std::string groupingSeparator);

    // Adds or replaces one text (tests and programmatic additions).
    void setText(std::string_view table, std::string_view key, std::string text);

    size_t size() const;
    bool empty() const { return size() == 0; }

private:
    using Keys = std::map<std::string, std::string, std::less<>>;
    std::map<std::string, Keys, std::less<>> tables_;
    std::string decimalSeparator_ = ".";
    std::string groupingSeparator_ = ",";
};

} // namespace qv
