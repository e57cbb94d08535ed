#pragma once
// Per-language plural rules and the two formatting helpers built on them
// (below Qt, so that every layer formats its counted texts the same way):
// plural groups ("#(file,files)") filled with the form for a number, and a
// numbered placeholder ("%1$@", "%1$@(2)") replaced by a localised text whose
// key may carry a variant suffix.
//
// The texts say which language they are written in through the key
// "Locales_CurrentLocaleID" of the table "Locales".

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class Locale {
public:
    virtual ~Locale() = default;

    // The language of the current texts; a missing or unknown identifier is a
    // programming error (assertion), answered with English.
    static std::unique_ptr<Locale> currentLocale();
    // Null for an unknown identifier.
    static std::unique_ptr<Locale> localeWithID(const std::string& languageID);
    static std::vector<std::string> languageIDs();

    virtual std::string languageID() const = 0;
    virtual size_t nounFormCount() const = 0;
    // `forms` must hold exactly nounFormCount() forms (assertion); with the
    // wrong count the last form is taken, or "" for none.
    std::string pluralFormForNumber(double number, const std::vector<std::string>& forms) const;
    // The index of the form the language takes for the number.
    virtual size_t pluralFormIndex(double number) const = 0;

    // floor(x); hasFraction when |x| differs from it.
    static uint64_t naturalNumberFromFloat(double number, bool* hasFraction);
};

// The text between the first "(" at or after `from` and the first ")" after
// it; false when either is missing. `begin`/`end` span "(" to ")" inclusive.
bool getBracketedContent(const std::string& text, size_t from, std::string& content, size_t& begin, size_t& end);

// The k-th "#" group takes the form for numbers[k]; a "#" without a group,
// or a group beyond the last number, is removed.
std::string stringWithPluralFormat(const std::string& format, const std::vector<double>& numbers,
                                   const Locale& locale);
// The same in the language of the current texts. A format without "#" is
// returned as it stands without asking for the language, so texts that need
// no plural work before the texts are installed.
std::string stringWithPluralFormat(const std::string& format, const std::vector<double>& numbers);

// Every "%N$@" becomes accessor(key), or accessor(key + "_V") when a group
// "(V)" with V > 0 follows it.
std::string stringWithFormatReplacingPlaceholder(const std::string& format, unsigned long number,
                                                 const std::string& key,
                                                 const std::function<std::string(const std::string&)>& accessor);

} // namespace qv
