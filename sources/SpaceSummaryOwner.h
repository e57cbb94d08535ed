#pragma once
// A source that keeps a space summary of its own (volumes, cloud accounts).

#include <memory>

namespace qv {

class ScanRequestProtocol;
class VolumeSpaceSummary;

class SpaceSummaryOwner {
public:
    virtual ~SpaceSummaryOwner() = default;
    virtual bool hasSummary() const = 0;
    // The summary a finished scan (or deletion) handed over, laid out on the
    // tree just merged: a file scan's volume figures, or the summary a cloud
    // scan held at its end (`finishedScan`, null after a deletion). Nothing
    // when neither hands one.
    virtual void applyHandedSpaceSummary(const std::shared_ptr<const VolumeSpaceSummary>& volumeSummary,
                                         const ScanRequestProtocol* finishedScan) = 0;
};

} // namespace qv
