/*
 * Tracks which packages were opened for browsing and works out which to open or close as the
 * current directory moves. Opening sets the package's flag and keeps a reference to it in
 * expanded_; closing undoes both. Working out a list changes nothing by itself.
 */
#include "window/report/ExpandedPackages.h"

#include <algorithm>

namespace qv {

std::vector<DirectoryItem*> ExpandedPackages::packagesToBeExpandedForItem(Item* item)
{
    std::vector<DirectoryItem*> packages;
    // The walk starts at the item itself and goes up, so the result lists the innermost package
    // first. Packages already expanded are left out.
    for (Item* current = item; current; current = current->parentDirectory()) {
        if (current->isPackage() && !current->isPackageExpanded())
            packages.push_back(static_cast<DirectoryItem*>(current));
    }
    return packages;
}

std::vector<DirectoryItem*> ExpandedPackages::animatedPackagesToBeCollapsed(
    const std::vector<DirectoryItem*>& packages)
{
    std::vector<DirectoryItem*> result;
    for (DirectoryItem* package : packages) {
        bool related = false;
        for (auto it = result.begin(); it != result.end(); ++it) {
            if (*it == package || package->isDescendentOf(*it)) {
                related = true;
                break;
            }
            if ((*it)->isDescendentOf(package)) {
                result.erase(it);
                result.push_back(package);
                related = true;
                break;
            }
        }
        if (!related)
            result.push_back(package);
    }
    return result;
}

void ExpandedPackages::addExpandedPackages(const std::vector<DirectoryItem*>& packages)
{
    for (DirectoryItem* package : packages) {
        package->setPackageExpanded(true);
        // Compared by address, so a package opened twice is kept once.
        const bool known = std::any_of(expanded_.begin(), expanded_.end(),
                                       [&](const Ref<DirectoryItem>& kept) { return kept.get() == package; });
        if (!known)
            expanded_.emplace_back(package);
    }
}

// The current directory and the packages around it stay open. In A/B with B current, A and B are
// kept and an unrelated C is returned; a null directory returns all.
std::vector<DirectoryItem*> ExpandedPackages::packagesToBeCollapsed(const DirectoryItem* currentDirectory) const
{
    std::vector<DirectoryItem*> result;
    for (const auto& package : expanded_) {
        if (package.get() == currentDirectory)
            continue;
        if (currentDirectory && currentDirectory->isDescendentOf(package.get()))
            continue;
        result.push_back(package.get());
    }
    return result;
}

std::vector<DirectoryItem*> ExpandedPackages::resetExpandedPackages()
{
    // Moved into a local, then cleared explicitly, because a moved-from vector has no promised
    // content.
    std::vector<DirectoryItem*> closed = std::move(toBeCollapsed_);
    toBeCollapsed_.clear();
    for (DirectoryItem* package : closed) {
        package->setPackageExpanded(false);
        // Comes after the flag is reset, since dropping the reference may release the package.
        std::erase_if(expanded_, [&](const Ref<DirectoryItem>& kept) { return kept.get() == package; });
    }
    return closed;
}

} // namespace qv
