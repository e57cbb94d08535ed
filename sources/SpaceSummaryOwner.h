#pragma once
// A source that keeps a space summary of its own (volumes, cloud accounts).

namespace qv {

class SpaceSummaryOwner {
public:
    virtual ~SpaceSummaryOwner() = default;
    virtual bool hasSummary() const = 0;
};

} // namespace qv
