/*
 * Turns one report into a multipart POST and reduces the ways it can end to one string for the
 * delegate: empty for success, otherwise a text to show. refusalForURL first decides whether the
 * address may be used, then sendFeedbackToUrl builds and posts the form, and the finished handler
 * sorts the reply. Outcomes pass through finish, which drops them once the sender is cancelled or
 * has no delegate.
 */
#include "app/feedback/DFFeedbackSender.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include "app/AppInfo.h"
#include "app/feedback/DFTexts.h"
#include "cloud/http/HttpHelpers.h"
#include "platform/core/WebAddress.h"

namespace qv {

DFFeedbackSender::DFFeedbackSender(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

DFFeedbackSender::~DFFeedbackSender()
{
    // abort() emits finished at once, so the flag is set first to keep the dying sender from
    // calling its delegate.
    isCanceled_ = true;
    if (reply_)
        reply_->abort();
}

QString DFFeedbackSender::feedbackURL()
{
    return QSettings().value(QString::fromLatin1(kFeedbackURLSetting)).toString().trimmed();
}

QString DFFeedbackSender::refusalForURL(const QString& text)
{
    if (text.trimmed().isEmpty())
        return DFText("DFeedback_Sender_NoAddress").arg(QString::fromLatin1(kFeedbackURLSetting));
    // A text without a host, such as "reports", parses as a relative path and is refused here
    // before its scheme is looked at.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return DFText("DFeedback_Sender_InvalidAddress").arg(text);
    if (IsSecureOrLoopbackWebAddress(url.scheme().toStdString(), url.host().toStdString()))
        return {};
    return DFText("DFeedback_Sender_NotSecure").arg(text);
}

void DFFeedbackSender::sendFeedbackToUrl(const QString& url, const QString& feedbackText, const QString& feedbackType,
                                         const QString& systemProfile, const QString& userEmail)
{
    if (const QString refusal = refusalForURL(url); !refusal.isEmpty()) {
        // Told on the next turn, as a network failure would be.
        QTimer::singleShot(0, this, [this, refusal] { finish(refusal); });
        return;
    }
    QVariantMap form;
    form.insert(QStringLiteral("version"), QString::fromStdString(AppInfo::versionPublic()));
    form.insert(QStringLiteral("bundleID"), QString::fromStdString(AppInfo::bundleIdentifier()));
    form.insert(QStringLiteral("appName"), QString::fromStdString(AppInfo::productName()));
    form.insert(QStringLiteral("email"), userEmail.isEmpty() ? QStringLiteral("<email suppressed>") : userEmail);
    form.insert(QStringLiteral("feedbackType"), feedbackType);
    form.insert(QStringLiteral("feedback"), feedbackText);
    // Only a null profile is replaced; an empty but non-null one goes out as it is, unlike the
    // e-mail address above.
    form.insert(QStringLiteral("systemProfile"),
                systemProfile.isNull() ? QStringLiteral("<system profile suppressed>") : systemProfile);
    const HttpRequest built =
        HttpRequestWithUrlPostForm(url, form, boundaryUuid_ ? boundaryUuid_() : QString());

    QNetworkRequest request(built.url);
    for (const auto& [name, value] : built.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply_ = network_->post(request, built.body);
    connect(reply_, &QNetworkReply::finished, this, [this, reply = reply_] {
        reply->deleteLater();
        if (reply != reply_)
            return;
        reply_ = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Qt reports an HTTP failure such as 404 as an error too, so the error text is used only
        // when no status arrived. A 404 or an unfollowed 302 is told by its number instead.
        if (reply->error() != QNetworkReply::NoError && status == 0)
            finish(reply->errorString());
        else if (status < 200 || status > 299)
            finish(DFText("DFeedback_Sender_ServerStatus").arg(status));
        else
            finish({});
    });
}

void DFFeedbackSender::finish(const QString& error)
{
    if (isCanceled_ || !delegate_)
        return;
    delegate_->feedbackSenderDidFinish(this, error);
}

} // namespace qv
