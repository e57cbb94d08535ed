/*
 * Fetches the source page's strings and puts a name into them.
 */
#include "sources/SourceTexts.h"

#include "platform/core/LocalizedText.h"

namespace qv {

std::string SourcePageString(const char* key) { return localizedString("SourcePageView", key); }

std::string FormatWithArgument(const std::string& format, const std::string& argument)
{
    // "%1$@" is tried first and wins even if "%@" stands earlier. Only one placeholder is
    // replaced.
    for (const char* placeholder : {"%1$@", "%@"}) {
        const size_t at = format.find(placeholder);
        if (at != std::string::npos)
            return format.substr(0, at) + argument + format.substr(at + std::char_traits<char>::length(placeholder));
    }
    // Without a placeholder the format comes back unchanged and the argument is dropped.
    return format;
}

std::string SourcePageStringWithName(const char* key, const std::string& name)
{
    return FormatWithArgument(SourcePageString(key), name);
}

} // namespace qv
