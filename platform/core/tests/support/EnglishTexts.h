#pragma once
// The application's English texts for tests: the same resource file the
// application loads, found through QV_SOURCE_DIR (set by CTest) or, when a
// test program is run by hand, relative to this header.

#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::test {

inline std::string englishTextsPath()
{
    const std::string_view relative = "resources/texts/en.texts";
    std::string path;
    if (const char* dir = std::getenv("QV_SOURCE_DIR"); dir && *dir) {
        path = dir;
        path += '/';
    } else {
        std::string_view here = __FILE__;
        here.remove_suffix(std::string_view("platform/core/tests/support/EnglishTexts.h").size());
        path = here;
    }
    path += relative;
    return path;
}

// Loaded once per test program; a missing or broken file fails loudly.
inline std::shared_ptr<const TextTable> englishTexts()
{
    static const std::shared_ptr<const TextTable> texts = [] {
        std::vector<TextFileIssue> issues;
        auto table = TextTable::load(englishTextsPath(), &issues);
        if (!table || !issues.empty())
            throw std::runtime_error("English texts at " + englishTextsPath() + " do not load cleanly");
        return std::make_shared<const TextTable>(std::move(*table));
    }();
    return texts;
}

// Installs the English texts for the lifetime of the object.
class ScopedEnglishTexts : public ScopedTextProvider {
public:
    ScopedEnglishTexts() : ScopedTextProvider(englishTexts()) {}
};

} // namespace qv::test
