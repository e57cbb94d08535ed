#pragma once
// Update checks that only announce: on its interval (and when asked) the
// updater reads a feed over HTTPS and reports the newest version it names. It
// never downloads or runs anything. Without a feed address (the setting
// "Updater_feedURL", empty by default) it makes no request at all; nor with
// a plain "http://" one, unless it names a loopback host (tests, a local
// mirror): platform/core/WebAddress.h.
//
// The feed is a JSON object: {"version": "4.35", "url": "<page about it>"}.
// A page that is not HTTPS (or loopback) is announced without its link.
// The caller decides whether that version is newer than its own.
//
// Settings: "Updater_automaticallyChecks" (bool), "Updater_lastCheckTime"
// (seconds since the epoch). Main thread only.

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>

class QNetworkAccessManager;

class QTimer;

namespace qv {

struct UpdateFeedParameter {
    QString key;
    QString value;
    QString displayKey;
    QString displayValue;
};

class Updater final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFeedURLKey = "Updater_feedURL";
    static constexpr const char* kAutomaticChecksKey = "Updater_automaticallyChecks";
    static constexpr const char* kLastCheckTimeKey = "Updater_lastCheckTime";

    explicit Updater(QObject* parent = nullptr);
    ~Updater() override;

    // The feed address from the settings, read afresh; empty when it is
    // missing or not safe to read.
    static QUrl feedURL();

    double updateCheckInterval() const { return interval_; }
    void setUpdateCheckInterval(double seconds);
    // Whether checks run on their own: the stored choice, and only while a
    // feed is set (without one nothing could be checked).
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool automatic);
    // Kept for the caller's settings; no profile is ever sent.
    void setSendsSystemProfile(bool) {}
    // Appended to the feed's address as query items.
    void setFeedParameters(QVector<UpdateFeedParameter> parameters) { parameters_ = std::move(parameters); }
    // Answers whether a version found in the feed is newer than the running one.
    void setIsNewerVersion(std::function<bool(const QString&)> isNewer) { isNewer_ = std::move(isNewer); }

    // Starts a check now; false when no feed is configured or one runs.
    bool checkForUpdates();
    bool isChecking() const { return reply_ != nullptr; }
    // The address a check reads (feed plus parameters).
    QUrl requestURL() const;

signals:
    // A newer version than the running one.
    void updateFound(const QString& version, const QUrl& infoURL);
    void noUpdateFound();
    void checkFailed(const QString& reason);

private:
    void scheduleAutomaticCheck();
    void replyFinished();

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer* timer_ = nullptr;
    double interval_ = 86400.0;
    QVector<UpdateFeedParameter> parameters_;
    std::function<bool(const QString&)> isNewer_;
};

} // namespace qv
