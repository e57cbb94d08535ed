/*
 * Reads the mount table into entries and answers questions about paths against them. readMountInfo
 * loads the whole text, parseMountInfo cuts it into lines, and parseLine splits each line into
 * fields before it decodes them. The lookup functions work on the resulting vector and return
 * pointers into it, so these last only as long as that vector is unchanged. Table order matters to
 * them: among equal mount points the later entry wins.
 */
#include "platform/disks/MountInfo.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {
namespace {

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        // Runs of spaces are skipped, so no field is ever empty.
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos)
            end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

bool parseUInt(std::string_view text, uint32_t& value)
{
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops early and fails, as do an empty text and a number
    // too large for 32 bits.
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool parseLine(std::string_view line, MountEntry& entry)
{
    const auto fields = splitFields(line);
    // At least: id parent maj:min root point options "-" type source superoptions
    if (fields.size() < 10)
        return false;
    // The number of optional fields varies, so the "-" has to be searched for. In "41 29 8:17 /
    // /media/stick rw shared:5 - vfat /dev/sdb1 rw" it is field 7, which puts the type at 8 and
    // the source at 9.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    // Type and source must follow the separator; super options may be absent. A line without any
    // "-" leaves separator at fields.size() and fails here too.
    if (separator + 3 > fields.size())
        return false;

    const auto colon = fields[2].find(':');
    if (colon == std::string_view::npos)
        return false;
    if (!parseUInt(fields[0], entry.mountID) || !parseUInt(fields[1], entry.parentID)
        || !parseUInt(fields[2].substr(0, colon), entry.major)
        || !parseUInt(fields[2].substr(colon + 1), entry.minor))
        return false;
    // Decoding comes after splitting, since a decoded name may contain spaces that would otherwise
    // cut it into several fields.
    entry.root = decodeMountField(fields[3]);
    entry.mountPoint = decodeMountField(fields[4]);
    entry.mountOptions = std::string(fields[5]);
    entry.optionalFields.clear();
    for (size_t i = 6; i < separator; ++i)
        entry.optionalFields.emplace_back(fields[i]);
    entry.fsType = decodeMountField(fields[separator + 1]);
    entry.source = decodeMountField(fields[separator + 2]);
    entry.superOptions = separator + 3 < fields.size() ? decodeMountField(fields[separator + 3]) : std::string();
    return !entry.mountPoint.empty() && entry.mountPoint[0] == '/';
}

bool optionListHas(std::string_view list, std::string_view option)
{
    // Whole items between commas are compared, so "ro" is not found in "errors=remount-ro". The
    // last item sets pos to size + 1, which ends the loop.
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string_view::npos)
            end = list.size();
        if (list.substr(pos, end - pos) == option)
            return true;
        pos = end + 1;
    }
    return false;
}

} // namespace

dev_t MountEntry::device() const { return makedev(major, minor); }

bool MountEntry::hasMountOption(std::string_view option) const
{
    return optionListHas(mountOptions, option);
}

bool MountEntry::isReadOnly() const
{
    return optionListHas(mountOptions, "ro") || optionListHas(superOptions, "ro");
}

std::string decodeMountField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash with three octal digits is an escape; anything else is copied as it
        // stands. The first digit stops at 3 because \377 is 255, the largest byte. For \040 the
        // sum is 4 << 3 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(char((a - '0') << 6 | (b - '0') << 3 | (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        // A new entry for each line, because parseLine may have filled some members before it
        // rejects a line.
        MountEntry entry;
        if (parseLine(text.substr(pos, end - pos), entry))
            mounts.push_back(std::move(entry));
        pos = end + 1;
    }
    return mounts;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    // The file is read until read() returns 0: files under /proc do not tell their size
    // beforehand, and one read may return only a part.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // close() may overwrite errno, and callers use it to report why the read failed.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::vector<MountEntry>> readMountInfo(const std::string& path)
{
    auto text = readWholeFile(path);
    if (!text)
        return std::nullopt;
    return parseMountInfo(*text);
}

bool pathIsInFolder(std::string_view path, std::string_view folder)
{
    if (folder.empty())
        return false;
    // The root needs its own case: after the prefix "/" comes the first letter of a name, not
    // another slash, so the boundary test below would fail.
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The boundary test keeps "/mnt/usb2" out of "/mnt/usb": the character at index 8 is '2', not
    // a slash.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

const MountEntry* mountHoldingPath(const std::vector<MountEntry>& mounts, std::string_view path)
{
    const MountEntry* best = nullptr;
    for (const auto& mount : mounts) {
        if (!pathIsInFolder(path, mount.mountPoint))
            continue;
        // With >= instead of > a later mount replaces an earlier one at the same mount point,
        // which it covers.
        if (!best || mount.mountPoint.size() >= best->mountPoint.size())
            best = &mount;
    }
    return best;
}

const MountEntry* mountAtMountPoint(const std::vector<MountEntry>& mounts, std::string_view mountPoint)
{
    // The loop runs to the end instead of stopping at the first match, so the last mount there is
    // returned.
    const MountEntry* found = nullptr;
    for (const auto& mount : mounts)
        if (mount.mountPoint == mountPoint)
            found = &mount;
    return found;
}

} // namespace qv
