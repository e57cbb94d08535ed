#pragma once
// Things with a display name and a parent up to the top: folders by path and
// volumes by name and mount directory. The duplicate-name walk
// (DuplicateNameBubble.h) climbs these chains to tell equal names apart.

#include <memory>
#include <optional>
#include <string>

namespace qv {

class NamedHierarchyItem {
public:
    virtual ~NamedHierarchyItem() = default;
    virtual std::optional<std::string> displayName() const = 0;
    // The next object up, or null at the top.
    virtual std::shared_ptr<const NamedHierarchyItem> parentNamedItem() const = 0;
};

// A folder by its absolute path: its name is the path's last component, its
// parent the path without it; "/" is the top.
class SimpleNamedHierarchyItem final : public NamedHierarchyItem {
public:
    explicit SimpleNamedHierarchyItem(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    std::optional<std::string> displayName() const override;
    std::shared_ptr<const NamedHierarchyItem> parentNamedItem() const override;

private:
    std::string path_;
};

// A volume: its own name, then the name of the folder it is mounted in, then
// the top.
class VolumeNamedHierarchyItem final : public NamedHierarchyItem {
public:
    VolumeNamedHierarchyItem(std::string displayName, std::optional<std::string> volumeMountPath)
        : displayName_(std::move(displayName)), volumeMountPath_(std::move(volumeMountPath))
    {
    }
    std::optional<std::string> displayName() const override { return displayName_; }
    std::shared_ptr<const NamedHierarchyItem> parentNamedItem() const override;

private:
    std::string displayName_;
    std::optional<std::string> volumeMountPath_;
};

} // namespace qv
