/*
 * Polls a version feed and turns the answer into a signal. A single-shot timer starts
 * checkForUpdates() and is then set again from the last check time kept in the settings, so the
 * schedule carries over a restart. requestURL() builds the address from feedURL() and the
 * parameters, and replyFinished() judges the body. While reply_ is set a check is in progress and
 * no second one starts.
 */
#include "platform/update/Updater.h"

#include "platform/core/WebAddress.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <limits>

namespace qv {

namespace {
// A feed is a few bytes; anything larger is not one.
constexpr qint64 kMaximumFeedSize = 64 * 1024;

// A feed read, or a page offered, over plain HTTP could be anyone's on the way.
bool isSafeAddress(const QUrl& url)
{
    return url.isValid() && IsSecureOrLoopbackWebAddress(url.scheme().toStdString(), url.host().toStdString());
}
} // namespace

Updater::Updater(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        checkForUpdates();
        scheduleAutomaticCheck();
    });
    scheduleAutomaticCheck();
}

Updater::~Updater()
{
    if (reply_)
        reply_->abort();
}

QUrl Updater::feedURL()
{
    const QString text = QSettings().value(QLatin1String(kFeedURLKey)).toString().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !isSafeAddress(url))
        return {};
    return url;
}

void Updater::setUpdateCheckInterval(double seconds)
{
    // Shorter intervals are raised to an hour: 60 becomes 3600. The timer is set again at once, so
    // the new interval also applies to a wait already begun.
    interval_ = std::max(seconds, 3600.0);
    scheduleAutomaticCheck();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return QSettings().value(QLatin1String(kAutomaticChecksKey), false).toBool() && !feedURL().isEmpty();
}

void Updater::setAutomaticallyChecksForUpdates(bool automatic)
{
    QSettings().setValue(QLatin1String(kAutomaticChecksKey), automatic);
    scheduleAutomaticCheck();
}

void Updater::scheduleAutomaticCheck()
{
    timer_->stop();
    if (!automaticallyChecksForUpdates())
        return;
    const qint64 last = QSettings().value(QLatin1String(kLastCheckTimeKey), 0).toLongLong();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With an interval of 86400 and a last check 80000 seconds ago, 6400 seconds remain. An
    // overdue check gives 0 and runs from the event loop; a last time in the future waits one
    // interval at most.
    const double due = std::clamp(double(last) + interval_ - double(now), 0.0, interval_);
    timer_->start(int(std::min(due * 1000.0, double(std::numeric_limits<int>::max()))));
}

QUrl Updater::requestURL() const
{
    QUrl url = feedURL();
    if (url.isEmpty())
        return {};
    // Starting from the feed's own query keeps the items already in its address.
    QUrlQuery query(url);
    for (const UpdateFeedParameter& parameter : parameters_)
        if (!parameter.value.isEmpty())
            query.addQueryItem(parameter.key, parameter.value);
    url.setQuery(query);
    return url;
}

bool Updater::checkForUpdates()
{
    const QUrl url = requestURL();
    if (url.isEmpty() || reply_)
        return false;
    // Stored before the answer is known, so a failed check also waits out the interval instead of
    // being repeated at once.
    QSettings().setValue(QLatin1String(kLastCheckTimeKey), QDateTime::currentSecsSinceEpoch());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::finished, this, &Updater::replyFinished);
    return true;
}

void Updater::replyFinished()
{
    QNetworkReply* reply = reply_;
    // Cleared before any signal goes out, so a slot may already start the next check.
    reply_.clear();
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit checkFailed(reply->errorString());
        return;
    }
    // One byte past the limit is enough to tell an oversized feed (65537 bytes read) from one that
    // just fits (65536).
    const QByteArray body = reply->read(kMaximumFeedSize + 1);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QString version = document.object().value(QStringLiteral("version")).toString();
    if (body.size() > kMaximumFeedSize || version.isEmpty()) {
        emit checkFailed(QStringLiteral("The update feed names no version."));
        return;
    }
    const QUrl info(document.object().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    // Without a comparison function every version counts as not newer.
    if (isNewer_ && isNewer_(version))
        emit updateFound(version, isSafeAddress(info) ? info : QUrl());
    else
        emit noUpdateFound();
}

} // namespace qv
