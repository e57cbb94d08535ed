#pragma once
// How a fake service pages a listing. Normal pages through what it holds;
// the others are a broken service's ways of never ending: the same marker
// again, two markers taking turns (A, B, A, ...), or fresh markers forever.
// In those modes every page holds the listing's first page again.

#include <QString>

namespace qv::test {

enum class FakePaging { Normal, SameMarker, Cycle, Endless };

// The marker a looping page names after the page of `current` ("" for the
// first page).
QString FakeLoopingMarker(FakePaging paging, const QString& current);

} // namespace qv::test
