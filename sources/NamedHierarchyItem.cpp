#include "sources/NamedHierarchyItem.h"

#include "engine/utilities/FileUtilities.h"

namespace qv {

namespace {

// The path without its last component; "/" for a path one level deep.
std::string parentPath(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return trimmed.substr(0, slash);
}

} // namespace

std::optional<std::string> SimpleNamedHierarchyItem::displayName() const
{
    return FileDisplayNameAtPath(path_);
}

std::shared_ptr<const NamedHierarchyItem> SimpleNamedHierarchyItem::parentNamedItem() const
{
    // Exact comparison: only the root itself ends the chain.
    if (path_ == "/" || path_.empty())
        return nullptr;
    return std::make_shared<SimpleNamedHierarchyItem>(parentPath(path_));
}

std::shared_ptr<const NamedHierarchyItem> VolumeNamedHierarchyItem::parentNamedItem() const
{
    if (!volumeMountPath_)
        return nullptr;
    return std::make_shared<VolumeNamedHierarchyItem>(FileDisplayNameAtPath(*volumeMountPath_), std::nullopt);
}

} // namespace qv
