#pragma once
// The feedback window: a question, a feature request or a bug report, with an
// optional e-mail address for the answer and, for the last two, an optional
// system profile (collected by our own tool while the user writes, shown
// anonymised under "Details…"). Nothing is sent before the user presses Send.
// One window at a time; dismissing it drops the controller, so the next use
// starts fresh.

#include <QObject>
#include <QWidget>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "app/feedback/DFFeedbackSender.h"
#include "app/feedback/DFSystemProfileFetcher.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabBar;


namespace qv {

class DFBounceIconView;
class DFComboBoxCell;
class DFPlaceholderTextView;

class DFFeedbackWindowController final : public QObject,
                                         private DFSystemProfileFetcherDelegate,
                                         private DFFeedbackSenderDelegate {
public:
    enum FeedbackType : unsigned { GeneralQuestion = 0, FeatureRequest = 1, BugReport = 2 };
    enum ProgressMode : unsigned { Idle = 0, FetchingProfile = 1, Sending = 2 };
    static constexpr const char* kRestorationIdentifier = "DFFeedbackWindow";
    static constexpr const char* kEmailAddressKey = "DFeedback_EmailAddress";

    static void initializeWithFeedbackUrl(const QString& feedbackUrl, uint64_t systemProfileDataTypes);
    static DFFeedbackWindowController& singleton();
    static bool hasSingleton();
    // Reopens the window from a saved state (at start).
    static void restoreWindowWithState(const QVariantMap& state);
    static QString typeText(unsigned type);

    void show() { showForFeedbackType(GeneralQuestion); }
    void showGeneralQuestion() { showForFeedbackType(GeneralQuestion); }
    void showFeatureRequest() { showForFeedbackType(FeatureRequest); }
    void showBugReport() { showForFeedbackType(BugReport); }
    void showForFeedbackType(unsigned type);

    void setDefaultUserEmail(const QString& email) { defaultUserEmail_ = email; }
    void setMessage(const QString& message);
    QString message() const;
    void dismiss();

    // What the user can press.
    void sendReport();
    void showDetails();
    void selectType(unsigned type);
    void setIncludeEmail(bool include);
    void setIncludeSystemProfile(bool include);
    void setEmailText(const QString& text);

    QWidget* window() const { return window_; }
    unsigned feedbackType() const;
    unsigned progressMode() const { return progressMode_; }
    bool isSendEnabled() const;
    bool isSystemProfileSectionShown() const;
    bool isEmailWarningShown() const;
    const QString& systemProfile() const { return systemProfile_; }
    DFSystemProfileFetcher* fetcher() const { return fetcher_.get(); }
    QVariantMap encodeRestorableState() const;

    // Tests: the tool, the modifier query, the form boundary, the alert.
    void setToolPath(const QString& path) { toolPath_ = path; }
    void setAlternateKeyQuery(std::function<bool()> query) { isAlternateKeyDown_ = std::move(query); }
    void setBoundaryUuidSource(std::function<QString()> source) { boundaryUuid_ = std::move(source); }
    void setAlertPresenter(std::function<void(const QString& title, const QString& text)> presenter)
    {
        alert_ = std::move(presenter);
    }

private:
    DFFeedbackWindowController();
    ~DFFeedbackWindowController() override;
    void buildWindow();
    void initialiseControlsForType(unsigned type);
    void tabDidChange();
    void validateSend();
    void beginFetching();
    void cancelFetching();
    void beginSending();
    void updateProgressMode();
    void restoreState(const QVariantMap& state);
    void systemProfileFetcherDidFinish(DFSystemProfileFetcher* fetcher) override;
    void feedbackSenderDidFinish(DFFeedbackSender* sender, const QString& error) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> window_;
    QTabBar* tabs_ = nullptr;
    DFPlaceholderTextView* textView_ = nullptr;
    QWidget* systemProfileContainer_ = nullptr;
    QCheckBox* includeSystemProfile_ = nullptr;
    QPushButton* seeDetails_ = nullptr;
    QCheckBox* includeEmail_ = nullptr;
    DFComboBoxCell* emailBox_ = nullptr;
    DFBounceIconView* emailWarning_ = nullptr;
    QWidget* progressContainer_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QLabel* sendingLabel_ = nullptr;
    QLabel* profilingLabel_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QLabel* addressLabel_ = nullptr; // why nothing can be sent, when so
    QPointer<QWidget> detailsPopover_;
    QPlainTextEdit* detailsText_ = nullptr;
    QProgressBar* detailsProgress_ = nullptr;
    QLabel* detailsLabel_ = nullptr;

    std::unique_ptr<DFSystemProfileFetcher> fetcher_;
    std::unique_ptr<DFFeedbackSender> sender_;
    QString toolPath_;
    std::function<bool()> isAlternateKeyDown_;
    std::function<QString()> boundaryUuid_;
    std::function<void(const QString&, const QString&)> alert_;
    bool isSendingReport_ = false;
    bool isFetchingSystemProfile_ = false;
    bool isDismissing_ = false;
    unsigned progressMode_ = Idle;
    QString message_;
    QString defaultUserEmail_;
    QString systemProfile_;
};

} // namespace qv
