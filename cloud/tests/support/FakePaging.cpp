/*
 * Works out the next page marker from the current one alone, so no state is kept between calls.
 */
#include "cloud/tests/support/FakePaging.h"

namespace qv::test {

QString FakeLoopingMarker(FakePaging paging, const QString& current)
{
    switch (paging) {
    case FakePaging::Normal: return {};
    case FakePaging::SameMarker: return QStringLiteral("loop-0");
    case FakePaging::Cycle:
        return current == QLatin1String("loop-A") ? QStringLiteral("loop-B") : QStringLiteral("loop-A");
    case FakePaging::Endless:
        // "loop-4" gives "loop-5"; a marker without the prefix gives "loop-1".
        return QStringLiteral("loop-%1").arg(current.startsWith(QLatin1String("loop-")) ? current.mid(5).toInt() + 1 : 1);
    }
    return {};
}

} // namespace qv::test
