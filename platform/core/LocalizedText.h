#pragma once
// Localised texts by table and key. Code below Qt never reads a translation
// itself: it asks localizedString("SizeFormatter", "SizeFormatter_Bytes") and
// the application decides where the texts come from by installing a
// TextProvider at start-up (usually a TextTable loaded from the English texts
// file, resources/texts/en.texts, with the user's number separators). Without
// a provider, and for a key the provider lacks, the key itself is the text, so
// a missing translation shows up on screen instead of as an empty label.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TextProvider {
public:
    virtual ~TextProvider() = default;

    // The text of key in table, or nothing when the provider has none.
    virtual std::optional<std::string> text(std::string_view table, std::string_view key) const = 0;

    // Separators of the user's number format (UTF-8; the grouping separator
    // may be empty). The defaults are English.
    virtual std::string decimalSeparator() const { return "."; }
    virtual std::string groupingSeparator() const { return ","; }
};

// Installs the process-wide provider (nullptr removes it) and returns the one
// it replaces. Safe from any thread; lookups already running keep the provider
// they started with.
std::shared_ptr<const TextProvider> setTextProvider(std::shared_ptr<const TextProvider> provider);
std::shared_ptr<const TextProvider> textProvider();

// The provider's text for key in table; the key itself when there is none.
std::string localizedString(std::string_view table, std::string_view key);

// The text put where a format's first placeholder ("%1$@", else "%@") stands,
// once: the text itself is never read as a format (a name holding "%@" stays
// as it is). A format without a placeholder is returned unchanged.
std::string insertIntoFormat(std::string_view format, std::string_view text);

// Several names, paths or programs in one text, as every message lists them:
// "/usr, /var" (the separator is "Locales_ListSeparator").
std::string localizedList(const std::vector<std::string>& items);

// The provider's number separators; "." and "," without a provider.
std::string localizedDecimalSeparator();
std::string localizedGroupingSeparator();

// Installs a provider for the lifetime of the object and then puts the
// previous one back (tests, and scoped overrides at start-up).
class ScopedTextProvider {
public:
    explicit ScopedTextProvider(std::shared_ptr<const TextProvider> provider)
        : previous_(setTextProvider(std::move(provider)))
    {
    }
    ~ScopedTextProvider() { setTextProvider(std::move(previous_)); }
    ScopedTextProvider(const ScopedTextProvider&) = delete;
    ScopedTextProvider& operator=(const ScopedTextProvider&) = delete;

private:
    std::shared_ptr<const TextProvider> previous_;
};

} // namespace qv
