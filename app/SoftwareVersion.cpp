/*
 * Parses, compares and prints versions of up to three parts, and finds the running system's
 * version and name. Parts are filled from the first on, and an unset part ends the printed name.
 * The display name is a stored string: it is empty until makeDisplayName() runs, and later changes
 * to the parts do not refresh it. The system's values are worked out once, on first use.
 */
#include "app/SoftwareVersion.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/utsname.h>

namespace qv {

std::optional<SoftwareVersion> SoftwareVersion::makeVersionFromString(const std::string& text)
{
    // "4.34b2" gives 4, then 34 with the suffix "b2", and leaves the third part unset. Text after
    // a third part is ignored.
    SoftwareVersion version;
    size_t start = 0;
    for (size_t index = 0; index < 3 && start <= text.size(); ++index) {
        const size_t dot = text.find('.', start);
        const std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The limit of 19 digits below keeps std::stoull from throwing, as any such number fits in
        // 64 bits. The cast is needed because std::isdigit() is undefined for negative char
        // values.
        size_t digits = 0;
        while (digits < piece.size() && std::isdigit(static_cast<unsigned char>(piece[digits])))
            ++digits;
        // A sign or nothing at the start ends the parsing (negative numbers
        // are not versions).
        if (digits == 0 || digits > 19)
            break;
        Part& part = version.parts_[index];
        part.isSet = true;
        part.number = std::stoull(piece.substr(0, digits));
        part.suffix = piece.substr(digits);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (!version.parts_[0].isSet)
        return std::nullopt;
    return version;
}

std::optional<SoftwareVersion> SoftwareVersion::makeVersionFromNumbers(const uint64_t* numbers, size_t count)
{
    if (count == 0 || !numbers)
        return std::nullopt;
    SoftwareVersion version;
    for (size_t i = 0; i < count && i < 3; ++i) {
        version.parts_[i].isSet = true;
        version.parts_[i].number = numbers[i];
    }
    return version;
}

void SoftwareVersion::roundDownToParts(size_t count)
{
    // A count of 1 turns 4.34b2 into 4; 3 or more changes nothing.
    for (size_t i = count; i < 3; ++i)
        parts_[i] = Part{};
}

int SoftwareVersion::compare(const SoftwareVersion* other) const
{
    if (!other)
        return 1;
    // The first part that differs decides. An unset part ranks below a set one, even a zero, so 4
    // is below 4.0.
    for (size_t i = 0; i < 3; ++i) {
        const Part& a = parts_[i];
        const Part& b = other->parts_[i];
        if (a.isSet != b.isSet)
            return a.isSet ? 1 : -1;
        if (!a.isSet)
            continue;
        if (a.number != b.number)
            return a.number < b.number ? -1 : 1;
        // A release ranks above its pre-releases: 4.0 is above 4.0b1.
        if (a.suffix.empty() != b.suffix.empty())
            return a.suffix.empty() ? 1 : -1;
        if (const int c = a.suffix.compare(b.suffix); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

std::string SoftwareVersion::displayNameUpToPart(size_t index) const
{
    std::string name;
    for (size_t i = 0; i <= index && i < 3 && parts_[i].isSet; ++i) {
        if (i)
            name += '.';
        name += std::to_string(parts_[i].number) + parts_[i].suffix;
    }
    return name;
}

const SoftwareVersion& OSXVersion::version()
{
    static const SoftwareVersion version = [] {
        // Zeroed, so a failed uname() leaves an empty release, which gives a version without parts
        // and an empty display name.
        struct utsname names {};
        uname(&names);
        // The release's suffix ("-18-amd64") is not part of the number.
        std::string release = names.release;
        // When the release holds only digits and dots this is npos, and substr() keeps all of it.
        const size_t end = release.find_first_not_of("0123456789.");
        auto parsed = SoftwareVersion::makeVersionFromString(release.substr(0, end));
        SoftwareVersion result = parsed ? *parsed : SoftwareVersion();
        result.makeDisplayName();
        return result;
    }();
    return version;
}

std::string OSXVersion::prettyNameFromOsRelease(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string value = line.substr(12);
        // Quotes go only as a matching pair. The size check keeps a lone quote from counting as
        // both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

const std::string& OSXVersion::displayName()
{
    static const std::string name = [] {
        std::ifstream file("/etc/os-release");
        std::stringstream text;
        text << file.rdbuf();
        std::string pretty = prettyNameFromOsRelease(text.str());
        // An unreadable file yields empty text and so ends up here too.
        return pretty.empty() ? "Linux " + version().displayName() : pretty;
    }();
    return name;
}

} // namespace qv
