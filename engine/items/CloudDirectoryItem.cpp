/*
 * Keeps a cloud folder's package state in the package field it shares with DirectoryItem. The
 * constructor settles the field and setPackage changes it, so isPackage only has to read it.
 */
#include "engine/items/CloudDirectoryItem.h"

#include "engine/items/CloudFileItem.h"

namespace qv {

static_assert(sizeof(CloudFileItem) <= 48, "a cloud file is a file node and its modification time");
static_assert(sizeof(CloudTaggedFileItem) <= 56, "a tagged cloud file adds only its tag");
static_assert(sizeof(CloudDirectoryItem) == sizeof(DirectoryItem), "a cloud folder keeps its bits in the flag word");

CloudDirectoryItem::CloudDirectoryItem()
{
    // Settled from the start: the name rule of local folders never applies.
    writeField(ItemFlag::PackageMask, uint32_t(PackageState::NotPackage) << ItemFlag::PackageShift);
}

bool CloudDirectoryItem::isPackage() const
{
    const uint32_t field = (loadFlags() & ItemFlag::PackageMask) >> ItemFlag::PackageShift;
    return field == uint32_t(PackageState::Collapsed) || field == uint32_t(PackageState::Expanded);
}

void CloudDirectoryItem::setPackage(bool package)
{
    // Also protects an expanded package: setPackage(true) on one returns here, where writing
    // Collapsed would fold it again.
    if (package == isPackage())
        return;
    const auto state = package ? PackageState::Collapsed : PackageState::NotPackage;
    writeField(ItemFlag::PackageMask, uint32_t(state) << ItemFlag::PackageShift);
}

} // namespace qv
