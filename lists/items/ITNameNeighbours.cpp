#include "lists/items/ITNameNeighbours.h"

#include <QString>

#include <algorithm>
#include <numeric>
#include <string_view>

namespace qv {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool endsBefore(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

// The bytes two names share at the start, cut back to whole characters.
size_t sharedStartBytes(std::string_view a, std::string_view b)
{
    const size_t limit = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    while (n > 0 && n < a.size() && isContinuationByte(a[n]))
        --n;
    return n;
}

// The bytes two names share at the end, cut forward to whole characters.
size_t sharedEndBytes(std::string_view a, std::string_view b)
{
    const size_t limit = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    while (n > 0 && isContinuationByte(a[a.size() - n]))
        --n;
    return n;
}

int utf16Length(std::string_view bytes) { return int(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).size()); }

} // namespace

ITNameNeighbours::ITNameNeighbours(std::vector<std::string> names) : names_(std::move(names))
{
    std::sort(names_.begin(), names_.end());
    byEnd_.resize(names_.size());
    std::iota(byEnd_.begin(), byEnd_.end(), uint32_t(0));
    std::sort(byEnd_.begin(), byEnd_.end(), [this](uint32_t a, uint32_t b) { return endsBefore(names_[a], names_[b]); });
}

SharedNameParts ITNameNeighbours::sharedParts(const std::string& name) const
{
    SharedNameParts parts;
    // In sorted order the names sharing the longest start lie next to the
    // run of names equal to this one; the same for ends in the other order.
    const auto [first, last] = std::equal_range(names_.begin(), names_.end(), name);
    size_t head = 0;
    bool hasOther = false;
    if (first != names_.begin()) {
        head = std::max(head, sharedStartBytes(name, *(first - 1)));
        hasOther = true;
    }
    if (last != names_.end()) {
        head = std::max(head, sharedStartBytes(name, *last));
        hasOther = true;
    }
    if (!hasOther)
        return parts;
    const auto less = [this](uint32_t index, const std::string& value) { return endsBefore(names_[index], value); };
    const auto greater = [this](const std::string& value, uint32_t index) { return endsBefore(value, names_[index]); };
    const auto endFirst = std::lower_bound(byEnd_.begin(), byEnd_.end(), name, less);
    const auto endLast = std::upper_bound(endFirst, byEnd_.end(), name, greater);
    size_t tail = 0;
    if (endFirst != byEnd_.begin())
        tail = std::max(tail, sharedEndBytes(name, names_[*(endFirst - 1)]));
    if (endLast != byEnd_.end())
        tail = std::max(tail, sharedEndBytes(name, names_[*endLast]));
    const std::string_view view(name);
    parts.head = utf16Length(view.substr(0, head));
    parts.tail = utf16Length(view.substr(view.size() - tail));
    return parts;
}

} // namespace qv
