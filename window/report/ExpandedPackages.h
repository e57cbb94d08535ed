#pragma once
// The packages (folders shown as one file) the report page has opened: a
// package on the way from the top to the current folder must be open, and
// one the user opened and then left closes again once the chart's animation
// asks for it. Main thread only.

#include "engine/items/DirectoryItem.h"

#include <vector>

namespace qv {

class ExpandedPackages {
public:
    // Closed packages from the item up to the top, innermost first.
    static std::vector<DirectoryItem*> packagesToBeExpandedForItem(Item* item);
    // The outermost of the given packages: those whose closing the chart animates.
    static std::vector<DirectoryItem*> animatedPackagesToBeCollapsed(const std::vector<DirectoryItem*>& packages);

    // Opens each and remembers it once, in order.
    void addExpandedPackages(const std::vector<DirectoryItem*>& packages);
    // The opened packages that neither are nor contain the current folder.
    std::vector<DirectoryItem*> packagesToBeCollapsed(const DirectoryItem* currentDirectory) const;
    // Marks packages to close when the chart asks.
    void setPackagesToBeCollapsed(std::vector<DirectoryItem*> packages) { toBeCollapsed_ = std::move(packages); }
    const std::vector<DirectoryItem*>& packagesToBeCollapsedLater() const { return toBeCollapsed_; }
    // Closes the marked ones and answers them (the summary refreshes their rows).
    std::vector<DirectoryItem*> resetExpandedPackages();
    const std::vector<Ref<DirectoryItem>>& expandedPackages() const { return expanded_; }

private:
    std::vector<Ref<DirectoryItem>> expanded_;
    std::vector<DirectoryItem*> toBeCollapsed_;
};

} // namespace qv
