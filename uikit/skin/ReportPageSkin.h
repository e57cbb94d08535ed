#pragma once
// Values the report page's skin derives from the user's settings.

#include <QVariant>

namespace qv {

// The summary list's refresh delay from the stored "ItemTable_delayTimerInterval":
// 0.25 s when absent or not a finite number, negative raised to 0, and at most
// 10 s so that a stray value cannot freeze the list's refresh.
double SummaryItemRefreshDelayFromSetting(const QVariant& stored);

constexpr double DefaultSummaryItemRefreshDelay = 0.25;
constexpr double MaxSummaryItemRefreshDelay = 10.0;

} // namespace qv
