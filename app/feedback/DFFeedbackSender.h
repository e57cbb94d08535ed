#pragma once
// Posts one report (feedback or crash) as a multipart form to the feedback
// address. Only HTTPS leaves the machine (plain HTTP only to loopback), no
// redirect is followed, and only a 2xx answer counts as sent. A cancelled
// sender says nothing more. One sender serves one post.

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qv {

class DFFeedbackSender;

class DFFeedbackSenderDelegate {
public:
    virtual ~DFFeedbackSenderDelegate() = default;
    // `error` is empty when the report was taken.
    virtual void feedbackSenderDidFinish(DFFeedbackSender* sender, const QString& error) = 0;
};

class DFFeedbackSender final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFeedbackURLSetting = "Feedback_URL";

    explicit DFFeedbackSender(QObject* parent = nullptr);
    ~DFFeedbackSender() override;

    // The address reports go to: the setting "Feedback_URL" (a distribution
    // may set it for everyone in /etc/xdg/Quorvanta/Quorvanta.conf). There is
    // no built-in address: empty when unset, and nothing can be sent.
    static QString feedbackURL();
    // Why a report may not go to `url`; empty when it may.
    static QString refusalForURL(const QString& url);

    void setDelegate(DFFeedbackSenderDelegate* delegate) { delegate_ = delegate; }
    // Tests fix the multipart boundary.
    void setBoundaryUuidSource(std::function<QString()> source) { boundaryUuid_ = std::move(source); }

    // A null profile or e-mail address is sent as suppressed.
    void sendFeedbackToUrl(const QString& url, const QString& feedbackText, const QString& feedbackType,
                           const QString& systemProfile, const QString& userEmail);
    void cancel() { isCanceled_ = true; }
    bool isCanceled() const { return isCanceled_; }

private:
    void finish(const QString& error);

    QNetworkAccessManager* network_;
    QNetworkReply* reply_ = nullptr;
    DFFeedbackSenderDelegate* delegate_ = nullptr;
    std::function<QString()> boundaryUuid_;
    bool isCanceled_ = false;
};

} // namespace qv
