/*
 * Keeps launch statistics in the settings: constructing an AppStats counts one launch, stores its
 * time and, if the previous launch lies far enough back, folds the interval into a running mean.
 * formatDate() and parseDate() are the two ends of the stored date format and have to change
 * together.
 */
#include "app/AppStats.h"

#include <QSettings>


namespace qv {

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QString AppStats::formatDate(const QDateTime& date)
{
    // Stored in UTC with its offset, so a time-zone change keeps intervals right.
    return date.toUTC().toString(kFormat) + QStringLiteral("+0000");
}

QDateTime AppStats::parseDate(const QString& text)
{
    // 19 characters of date and time plus the 5 of "+0000" make 24.
    if (text.size() != 24 || !text.endsWith(QStringLiteral("+0000")))
        return {};
    QDateTime date = QDateTime::fromString(text.left(19), kFormat);
    if (!date.isValid())
        return {};
    // fromString() took the digits as local time; this relabels them as UTC without shifting the
    // clock.
    date.setTimeSpec(Qt::UTC);
    return date;
}

AppStats::AppStats(QSettings& settings, const QDateTime& now)
{
    launchCount_ = settings.value(QStringLiteral("ApplicationStats_launchCount"), 0).toULongLong() + 1;
    settings.setValue(QStringLiteral("ApplicationStats_launchCount"), QVariant::fromValue<qulonglong>(launchCount_));

    // Read before the next line overwrites it with this launch.
    const QDateTime last = parseDate(settings.value(QStringLiteral("ApplicationStats_lastLaunchDate")).toString());
    settings.setValue(QStringLiteral("ApplicationStats_lastLaunchDate"), formatDate(now));

    launchPeriod_ = settings.value(QStringLiteral("ApplicationStats_launchPeriod"), 0.0).toDouble();
    if (last.isValid()) {
        const double interval = double(last.msecsTo(now)) / 1000.0;
        // A short interval, or a negative one after the clock was set back, leaves the mean alone.
        if (interval >= kMinLaunchInterval) {
            const uint64_t count = settings.value(QStringLiteral("ApplicationStats_launchPeriodCount"), 0).toULongLong();
            // A mean of 36000 s over 1 interval and a new one of 86400 s give (86400 + 36000) / 2
            // = 61200 s.
            launchPeriod_ = (interval + double(count) * launchPeriod_) / double(count + 1);
            settings.setValue(QStringLiteral("ApplicationStats_launchPeriod"), launchPeriod_);
            settings.setValue(QStringLiteral("ApplicationStats_launchPeriodCount"),
                              QVariant::fromValue<qulonglong>(count + 1));
        }
    }
    settings.sync();
}

} // namespace qv
