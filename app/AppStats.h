#pragma once
// How often and how regularly the application is launched: the launch count
// and the running mean of the intervals between launches at least 8 hours
// apart. Counted once per launch, by the application at start-up.

#include <QDateTime>

class QSettings;

namespace qv {

class AppStats {
public:
    static constexpr double kMinLaunchInterval = 28800.0;

    // Counts a launch at `now` in the settings and synchronises them.
    AppStats(QSettings& settings, const QDateTime& now);

    uint64_t launchCount() const { return launchCount_; }
    double launchPeriod() const { return launchPeriod_; }

    static QString formatDate(const QDateTime& date);
    // Invalid for an unparseable text.
    static QDateTime parseDate(const QString& text);

private:
    uint64_t launchCount_ = 0;
    double launchPeriod_ = 0;
};

} // namespace qv
