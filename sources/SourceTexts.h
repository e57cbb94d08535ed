#pragma once
// Texts of the source page's table ("SourcePageView") and formats that take a
// source's name. A name is inserted after the template has been split at its
// placeholder, so a name that itself reads "%@" stays text.

#include <string>

namespace qv {

std::string SourcePageString(const char* key);
// `format` with its first "%@" (or "%1$@") replaced by `argument`.
std::string FormatWithArgument(const std::string& format, const std::string& argument);
std::string SourcePageStringWithName(const char* key, const std::string& name);

} // namespace qv
