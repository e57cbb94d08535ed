/*
 * Picks the noun form that fits a number in a given language and fills text templates with it. A
 * constant table ties language ids to plural rules; a locale is built from it by id, or from the
 * id that the localized texts themselves name. The plural formatter walks the "#" marks of a
 * template, splits the group behind each into forms and lets the locale choose one by number. The
 * placeholder formatter works without a locale and gets its text from the caller's accessor.
 */
#include "platform/core/Locale.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"

namespace qv {

namespace {

// Named after one language each but shared: German, Spanish, Italian and Swedish follow English,
// and Ukrainian follows Russian.
enum class Rule { English, French, Portuguese, Russian, Polish, Single };

class RuleLocale final : public Locale {
public:
    RuleLocale(std::string id, Rule rule) : id_(std::move(id)), rule_(rule) {}

    std::string languageID() const override { return id_; }
    // Must stay in step with pluralFormIndex, whose results have to be below this count. The
    // default covers English, French and Portuguese, so a new rule needs a look at both switches.
    size_t nounFormCount() const override
    {
        switch (rule_) {
        case Rule::Russian:
        case Rule::Polish:
            return 3;
        case Rule::Single:
            return 1;
        default:
            return 2;
        }
    }
    size_t pluralFormIndex(double x) const override
    {
        switch (rule_) {
        case Rule::English:
            // Only exactly 1 is singular: 0 and 1.5 take the second form.
            return x == 1.0 ? 0 : 1;
        case Rule::French:
            // Everything up to 1 is singular, so 0.5 takes the first form here but the second
            // under the Portuguese rule.
            return x <= 1.0 ? 0 : 1;
        case Rule::Portuguese:
            return (x == 0.0 || x == 1.0) ? 0 : 1;
        case Rule::Single:
            return 0;
        case Rule::Russian:
        case Rule::Polish: {
            bool hasFraction = false;
            // 2.5 has a fraction and takes form 1. A negative number is flagged too, because it is
            // cut to 0 and no longer matches its magnitude.
            const uint64_t n = naturalNumberFromFloat(x, &hasFraction);
            if (hasFraction)
                return 1;
            // The teen test looks at n itself, as the rule was written: 111
            // takes the "one" form in Russian.
            if (n >= 11 && n <= 19)
                return 2;
            // The rules part here: 21 takes form 0 in Russian, while in Polish only 1 itself does
            // and 21 falls through to form 2.
            if (rule_ == Rule::Russian ? n % 10 == 1 : n == 1)
                return 0;
            // 22 and 104 take form 1; 0, 5 and 25 take form 2. 12 to 14 were caught by the teen
            // test.
            if (n % 10 >= 2 && n % 10 <= 4)
                return 1;
            return 2;
        }
        }
        return 0;
    }

private:
    std::string id_;
    Rule rule_;
};

struct Entry {
    const char* id;
    Rule rule;
};

// The order here is the order in which languageIDs() lists the languages.
constexpr Entry kLocales[] = {
    {"en", Rule::English},   {"de", Rule::English},    {"es", Rule::English},       {"it", Rule::English},
    {"sv", Rule::English},   {"fr", Rule::French},     {"pt", Rule::Portuguese},    {"ru", Rule::Russian},
    {"uk", Rule::Russian},   {"pl", Rule::Polish},     {"ja", Rule::Single},        {"zh_CN", Rule::Single},
    {"zh_TW", Rule::Single}, {"tr", Rule::Single},
};

} // namespace

// The id must match exactly: "zh_CN" is found, "zh" or "en_US" gives null.
std::unique_ptr<Locale> Locale::localeWithID(const std::string& languageID)
{
    for (const Entry& entry : kLocales)
        if (languageID == entry.id)
            return std::make_unique<RuleLocale>(entry.id, entry.rule);
    return nullptr;
}

std::vector<std::string> Locale::languageIDs()
{
    std::vector<std::string> ids;
    for (const Entry& entry : kLocales)
        ids.emplace_back(entry.id);
    return ids;
}

std::unique_ptr<Locale> Locale::currentLocale()
{
    const std::string key = "Locales_CurrentLocaleID";
    const std::string id = localizedString("Locales", key);
    // An id equal to the key counts as a missing translation.
    QV_ASSERT(id != key && !id.empty(), "Missing locale id for current localization %s", id.c_str());
    auto locale = localeWithID(id);
    QV_ASSERT(locale != nullptr, "Missing locale class for locale id \"%s\"", id.c_str());
    // The English fallback matters where QV_ASSERT compiles to nothing. The move is needed because
    // a unique_ptr cannot be copied out of the conditional.
    return locale ? std::move(locale) : localeWithID("en");
}

std::string Locale::pluralFormForNumber(double number, const std::vector<std::string>& forms) const
{
    QV_ASSERT(forms.size() == nounFormCount(), "There should be %lu forms of nouns in %s, found %lu",
              (unsigned long)nounFormCount(), languageID().c_str(), (unsigned long)forms.size());
    if (forms.empty())
        return {};
    const size_t index = pluralFormIndex(number);
    // With checks compiled out the list may be too short: two forms and index 2 give the last form
    // instead of a read past the end.
    return index < forms.size() ? forms[index] : forms.back();
}

// Rounds down and turns negatives into 0: 2.5 gives 2 with the flag set, -3 gives 0 with the flag
// set. hasFraction may be null.
uint64_t Locale::naturalNumberFromFloat(double number, bool* hasFraction)
{
    const double whole = std::floor(number);
    const uint64_t natural = whole <= 0.0 ? 0 : uint64_t(whole);
    if (hasFraction)
        *hasFraction = std::fabs(number) != double(natural);
    return natural;
}

// Takes the first ")" after the "(", so groups do not nest: "a(b(c)d)" yields "b(c". On failure
// both positions are npos and content is left as it was.
bool getBracketedContent(const std::string& text, size_t from, std::string& content, size_t& begin, size_t& end)
{
    begin = text.find('(', from);
    end = begin == std::string::npos ? std::string::npos : text.find(')', begin + 1);
    if (begin == std::string::npos || end == std::string::npos) {
        begin = end = std::string::npos;
        return false;
    }
    content = text.substr(begin + 1, end - begin - 1);
    return true;
}

// With English and the number 3, "file#(,s)" splits into "" and "s", index 1 is chosen and the
// result is "files". The k-th "#" goes with the k-th number.
std::string stringWithPluralFormat(const std::string& format, const std::vector<double>& numbers,
                                   const Locale& locale)
{
    std::string result = format;
    size_t hash = result.find('#');
    size_t k = 0;
    while (hash != std::string::npos) {
        std::string content;
        size_t begin = 0, end = 0;
        const bool found = getBracketedContent(result, hash + 1, content, begin, end);
        // Only a group that starts right after the "#" belongs to it.
        const bool group = found && begin == hash + 1;
        std::string replacement;
        // A group with no number left is still cut out, with nothing in its place.
        if (group && k < numbers.size()) {
            std::vector<std::string> forms;
            size_t start = 0;
            for (;;) {
                const size_t comma = content.find(',', start);
                forms.push_back(content.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            QV_ASSERT(forms.size() == locale.nounFormCount(),
                      "Wrong number of noun forms: %s expected %lu forms found %lu\nMessage:%s",
                      locale.languageID().c_str(), (unsigned long)locale.nounFormCount(),
                      (unsigned long)forms.size(), format.c_str());
            replacement = locale.pluralFormForNumber(numbers[k], forms);
        }
        // In "file#(,s)" the "#" is at 4 and the ")" at 8, so 5 characters go. A "#" without a
        // group is removed alone, yet it uses up a number through ++k.
        const size_t length = group ? end - hash + 1 : 1;
        result.replace(hash, length, replacement);
        // Goes on behind the inserted text, so a "#" inside a chosen form is not expanded again.
        hash = result.find('#', hash + replacement.size());
        ++k;
    }
    return result;
}

std::string stringWithPluralFormat(const std::string& format, const std::vector<double>& numbers)
{
    // Text without a "#" returns before the current locale is looked up.
    if (format.find('#') == std::string::npos)
        return format;
    return stringWithPluralFormat(format, numbers, *Locale::currentLocale());
}

// For number 1 and key "Files", "%1$@" asks the accessor for "Files" and "%1$@(2)" for "Files_2".
// The "$" keeps "%1$@" from matching inside "%12$@".
std::string stringWithFormatReplacingPlaceholder(const std::string& format, unsigned long number,
                                                 const std::string& key,
                                                 const std::function<std::string(const std::string&)>& accessor)
{
    const std::string placeholder = "%" + std::to_string(number) + "$@";
    std::string result = format;
    size_t at = result.find(placeholder);
    while (at != std::string::npos) {
        std::string textKey = key;
        size_t length = placeholder.size();
        const size_t after = at + placeholder.size();
        if (after < result.size() && result[after] == '(') {
            const size_t close = result.find(')', after + 1);
            // Without a closing bracket the "(" stays in the text as an ordinary character.
            if (close != std::string::npos) {
                length = close - at + 1;
                const std::string content = result.substr(after + 1, close - after - 1);
                char* endOfNumber = nullptr;
                const long variant = std::strtol(content.c_str(), &endOfNumber, 10);
                // An empty key, or a variant that is not a positive number, leaves the key
                // unchanged, but the bracketed part is still removed.
                if (!key.empty() && endOfNumber != content.c_str() && variant > 0)
                    textKey = key + "_" + std::to_string(variant);
            }
        }
        const std::string replacement = accessor ? accessor(textKey) : std::string();
        result.replace(at, length, replacement);
        // Resumes after the replacement, so a placeholder in the accessor's text is not expanded
        // and cannot loop for ever.
        at = result.find(placeholder, at + replacement.size());
    }
    return result;
}

} // namespace qv
