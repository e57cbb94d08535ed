#pragma once
// The crash report window: the message and stack of what went wrong, the
// user's comments, and a system profile collected meanwhile. For a crash of
// this run it is modal (Send or Cancel relaunch the application, the close
// box quits without relaunch); for a report a fatal crash left behind it is
// offered at the next start, non-modal, and relaunches nothing. A stored
// report stays on disk until it is sent or cancelled (closing its window,
// or quitting with it open, keeps it for the next start): after a failed
// send the stored window stays open and says so, and the modal one leaves
// the report (with the comments) for the relaunched copy. Without a usable
// feedback address Send is disabled and a line names the setting. Everything
// shown or sent is anonymised first; nothing leaves the machine unless the
// user presses Send.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "app/CrashCatcher.h"
#include "app/feedback/CrashReportStore.h"
#include "app/feedback/DFFeedbackSender.h"
#include "app/feedback/DFLinkLabel.h"
#include "app/feedback/DFSystemProfileFetcher.h"
#include "app/feedback/WindowOnScreenWait.h"
#include "uikit/render/GenericAnimation.h"
#include "uikit/render/Image.h"


class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace qv {

class DFPlaceholderTextView;

class DFCrashReportWindowController final : public QObject,
                                            private DFSystemProfileFetcherDelegate,
                                            private DFFeedbackSenderDelegate,
                                            private DFLinkLabelDelegate,
                                            private GenericAnimationDelegate {
public:
    // SendFailed: the window stays after it (a stored report) or the modal
    // window ends and relaunches, and the report stays on disk either way.
    enum class Outcome { Sent, SendFailed, Cancelled, Closed };

    static void initializeWithFeedbackUrl(const QString& feedbackUrl, const QString& updateUrl, ImageRef icon,
                                          uint64_t systemProfileDataTypes);
    static DFCrashReportWindowController& singleton();
    // Drops the shared instance (tests, and after a stored report's window).
    static void resetSingleton();

    // Modal; answers how the window ended.
    Outcome showReportForException(const QString& message, const QString& stackTrace);
    // Non-modal; `done` hears how it ended. Shown once the main window (when
    // there is one) is on the screen, above it and with the focus.
    void showStoredReport(const CrashReport& report, std::function<void(Outcome)> done);

    // The buttons and boxes, as the user would press them.
    void sendReport();
    void cancel();
    void expandCollapseCommentsBox();
    void expandCollapseDetailsBox();

    QDialog* window() const { return window_; }
    QString detailsText() const;
    QString comments() const;
    QString exceptionStackTrace() const { return exceptionStackTrace_; }
    const QString& systemProfile() const { return systemProfile_; }
    bool isSendEnabled() const;
    DFSystemProfileFetcher& fetcher() { return fetcher_; }
    // Tests fix the form boundary of every sender made.
    void setBoundaryUuidSource(std::function<QString()> source) { boundaryUuid_ = std::move(source); }
    GenericAnimation* windowAnimation() const { return windowAnimation_.get(); }

    // The presenter CrashCatcher shows an exception with: the report is kept on
    // disk while the window shows, and the answer asks for a relaunch unless
    // the window was closed.
    static CrashCatcher::Presenter presenter(CrashReportStore store = CrashReportStore());

private:
    DFCrashReportWindowController();
    ~DFCrashReportWindowController() override;
    void buildWindow();
    // Transient for the main window (when there is one), so that window
    // managers keep the report in front of it.
    void placeAboveMainWindow();
    void initialiseControls();
    void fetchSystemProfile();
    static bool canSend();
    void beginSending();
    void dismiss(Outcome outcome);
    void expandOrCollapseBox(QWidget* scrollView, double defaultHeight, bool expand, bool animated);
    void finishWindowAnimation();

    void systemProfileFetcherDidFinish(DFSystemProfileFetcher* fetcher) override;
    void feedbackSenderDidFinish(DFFeedbackSender* sender, const QString& error) override;
    void linkLabelDidClickLinkNo(DFLinkLabel* label, int link) override;
    void animationDidProgress(FrameAnimation& animation, double progress) override;
    void animationDidEnd(FrameAnimation& animation) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QDialog> window_;
    // A stored report's showing, until the main window is on the screen.
    QPointer<WindowOnScreenWait> pendingShow_;
    QLabel* messageLabel_ = nullptr;
    QToolButton* commentsDisclosure_ = nullptr;
    DFPlaceholderTextView* commentsTextView_ = nullptr;
    QToolButton* detailsDisclosure_ = nullptr;
    QPlainTextEdit* detailsTextView_ = nullptr;
    DFLinkLabel* updateLinkLabel_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QLabel* fetchingLabel_ = nullptr;
    QLabel* sendingLabel_ = nullptr;
    QLabel* anonymousLabel_ = nullptr;
    QLabel* addressLabel_ = nullptr; // why nothing can be sent, when so
    QPushButton* sendButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;

    DFSystemProfileFetcher fetcher_;
    std::unique_ptr<DFFeedbackSender> sender_;
    std::function<QString()> boundaryUuid_;
    std::unique_ptr<GenericAnimation> windowAnimation_;
    QRect animationFrom_, animationTo_;
    double commentsDefaultHeight_ = 90.0;
    double detailsDefaultHeight_ = 160.0;

    QString exceptionMessage_;
    QString exceptionStackTrace_;
    QString systemProfile_;
    bool sendButtonWasClicked_ = false;
    bool cancelButtonWasClicked_ = false;
    bool isModal_ = true;
    bool isDismissing_ = false;
    Outcome outcome_ = Outcome::Closed;
    std::function<void(Outcome)> done_;
};

} // namespace qv
