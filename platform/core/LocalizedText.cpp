/*
 * Looks up texts through one shared provider guarded by a mutex. A lookup copies the shared
 * pointer under the lock and calls the provider after releasing it, so a slow lookup does not
 * block an install and a replaced provider lives until its last user is done. The list and
 * separator helpers go through the same pointer.
 */
#include "platform/core/LocalizedText.h"

#include <mutex>

namespace qv {
namespace {

std::mutex providerMutex;
std::shared_ptr<const TextProvider> currentProvider;

} // namespace

std::shared_ptr<const TextProvider> setTextProvider(std::shared_ptr<const TextProvider> provider)
{
    std::lock_guard lock(providerMutex);
    // The parameter now holds the old provider, which goes back to the caller instead of being
    // destroyed under the lock.
    std::swap(currentProvider, provider);
    return provider;
}

std::shared_ptr<const TextProvider> textProvider()
{
    std::lock_guard lock(providerMutex);
    return currentProvider;
}

std::string localizedString(std::string_view table, std::string_view key)
{
    if (const auto provider = textProvider()) {
        if (auto text = provider->text(table, key))
            return std::move(*text);
    }
    return std::string(key);
}

std::string insertIntoFormat(std::string_view format, std::string_view text)
{
    // The numbered form wins wherever it stands: "%@ of %1$@" with "x" gives "%@ of x".
    for (std::string_view placeholder : {std::string_view("%1$@"), std::string_view("%@")}) {
        const size_t at = format.find(placeholder);
        if (at != std::string_view::npos)
            return std::string(format.substr(0, at)).append(text).append(format.substr(at + placeholder.size()));
    }
    return std::string(format);
}

std::string localizedList(const std::vector<std::string>& items)
{
    const std::string separator = localizedString("Locales", "Locales_ListSeparator");
    std::string list;
    for (const std::string& item : items) {
        // Compares addresses, not values, so equal items still get a separator between them.
        if (&item != &items.front())
            list += separator;
        list += item;
    }
    return list;
}

std::string localizedDecimalSeparator()
{
    const auto provider = textProvider();
    return provider ? provider->decimalSeparator() : std::string(".");
}

std::string localizedGroupingSeparator()
{
    const auto provider = textProvider();
    return provider ? provider->groupingSeparator() : std::string(",");
}

} // namespace qv
