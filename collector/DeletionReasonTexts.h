#pragma once
// The words the collector shows for why collected items stayed on disk after
// a deletion ("ReportPageView" texts). Main thread only.

#include "engine/deletion/DeletionFailure.h"

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace qv {

QString deletionFailureKindText(DeletionFailureKind kind);
// Each kind with its count, in the order given: "2 permission denied, 1
// changed since the scan"; empty for none.
QString deletionReasonCountsText(const std::vector<std::pair<DeletionFailureKind, size_t>>& counts);
// The reason on the first line, the path that resisted on the second.
QString deletionSurvivorReasonText(const DeletionSurvivorReason& reason);

} // namespace qv
