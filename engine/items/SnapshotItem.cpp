/*
 * Reads a snapshot's origin from its name alone: a case-insensitive prefix test sets the system's
 * backups apart, and the dot-separated parts name the creator.
 */
#include "engine/items/SnapshotItem.h"

#include <vector>

#include "engine/items/ItemVisitorProtocol.h"
#include "engine/items/XString.h"

namespace qv {

namespace {
constexpr std::string_view backupSnapshotPrefix = "com.apple.TimeMachine.";
}

bool SnapshotItem::isThirdParty() const
{
    const std::string_view name = nameView();
    // A name shorter than the prefix, the empty one included, counts as third party.
    return !(name.size() >= backupSnapshotPrefix.size()
             && StringsEqualCaseInsensitive(name.substr(0, backupSnapshotPrefix.size()), backupSnapshotPrefix));
}

std::optional<std::string> SnapshotItem::creatorName() const
{
    const std::string_view name = nameView();
    std::vector<std::string_view> components;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        components.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // "org.example.tool.42" has four parts and gives "org.example.tool"; "a.b.c" has three and
    // comes back whole. The result is always set, an empty string for an empty name.
    if (components.size() < 4)
        return std::string(name);
    std::string creator;
    creator.append(components[0]).append(".").append(components[1]).append(".").append(components[2]);
    return creator;
}

void SnapshotItem::acceptVisitor(ItemVisitorProtocol& visitor)
{
    visitor.visitSnapshotItem(this);
}

} // namespace qv
