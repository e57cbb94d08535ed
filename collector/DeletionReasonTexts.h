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
// The kind's words without the advice its text goes on with ("locked" for
// "locked: deleting it as administrator lifts the lock"); the text itself
// for a kind without advice.
QString deletionFailureKindWords(DeletionFailureKind kind);
// Each kind with its count, in the order given: "2 permission denied, 1
// changed since the scan"; empty for none.
QString deletionReasonCountsText(const std::vector<std::pair<DeletionFailureKind, size_t>>& counts);
// The same in each kind's words without its advice.
QString deletionReasonWordsCountsText(const std::vector<std::pair<DeletionFailureKind, size_t>>& counts);
// The reason on the first line, the path that resisted on the second.
QString deletionSurvivorReasonText(const DeletionSurvivorReason& reason);

} // namespace qv
