/*
 * Shows a crash report, lets the user add comments, and sends it together with a system profile.
 * One dialog serves two uses: showReportForException runs it modally and returns the outcome,
 * while showStoredReport shows it without blocking and hands the outcome to a callback. Both fill
 * the controls through initialiseControls, which also starts fetching the profile; sending waits
 * for that fetch. Send results, Cancel and the close box end in dismiss, which settles the outcome
 * once. presenter ties the modal use to the reports on disk.
 */
#include "app/feedback/DFCrashReportWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppInfo.h"
#include "app/feedback/DFAnonymizeString.h"
#include "app/feedback/DFPlaceholderTextView.h"
#include "app/feedback/DFSharedStyles.h"
#include "app/feedback/DFTexts.h"
#include "app/feedback/WindowOnScreenWait.h"
#include "uikit/controls/WindowCentring.h"
#include "window/MainWindowController.h"

namespace qv {

namespace {

// Shared by the whole process and filled by initializeWithFeedbackUrl. buildWindow reads the icon
// and whether there is an update link just once, so these must be set before the first report; the
// feedback address and data types are read again for each report.
struct Configuration {
    QString feedbackUrl;
    QString updateUrl;
    ImageRef icon;
    uint64_t dataTypes = DFSystemProfileFetcher::kApplicationDataTypes;
};

Configuration& configuration()
{
    static Configuration shared;
    return shared;
}

// Holds a plain pointer, not the object, so that the controller is created on first use and can be
// deleted by resetSingleton.
DFCrashReportWindowController*& sharedInstance()
{
    static DFCrashReportWindowController* instance = nullptr;
    return instance;
}

constexpr double kWindowResizeTime = 0.2;

QWidget* mainWindow()
{
    window::MainWindowController* main = window::MainWindowController::shared();
    return main ? main->window() : nullptr;
}

// The arrow follows toggled, which setChecked also triggers. The boxes are resized on clicked
// instead, so changing the state from code turns the arrow without starting a window animation.
QToolButton* makeDisclosure(const QString& title, bool on)
{
    auto* button = new QToolButton;
    button->setText(title);
    button->setCheckable(true);
    button->setChecked(on);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    QObject::connect(button, &QToolButton::toggled, button,
                     [button](bool checked) { button->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow); });
    return button;
}

} // namespace

void DFCrashReportWindowController::initializeWithFeedbackUrl(const QString& feedbackUrl, const QString& updateUrl,
                                                              ImageRef icon, uint64_t systemProfileDataTypes)
{
    configuration() = {feedbackUrl, updateUrl, std::move(icon), systemProfileDataTypes};
}

DFCrashReportWindowController& DFCrashReportWindowController::singleton()
{
    DFCrashReportWindowController*& instance = sharedInstance();
    if (!instance) {
        DFSharedStylesInitialize();
        instance = new DFCrashReportWindowController;
    }
    return *instance;
}

void DFCrashReportWindowController::resetSingleton()
{
    // The pointer is cleared before the destructor runs, so a later call to singleton makes a new
    // controller.
    delete std::exchange(sharedInstance(), nullptr);
}

DFCrashReportWindowController::DFCrashReportWindowController()
{
    fetcher_.setDelegate(this);
}

DFCrashReportWindowController::~DFCrashReportWindowController()
{
    // Delegates are cleared before cancelling or destroying, so that no callback reaches a
    // half-destroyed controller.
    fetcher_.setDelegate(nullptr);
    fetcher_.cancel();
    if (sender_)
        sender_->setDelegate(nullptr);
    if (windowAnimation_)
        windowAnimation_->setDelegate(nullptr);
    delete pendingShow_.data();
    // The window's own teardown sends events (children removed) while it is
    // no longer a dialog: it must not reach the filter.
    if (window_)
        window_->removeEventFilter(this);
    delete window_.data();
}

void DFCrashReportWindowController::buildWindow()
{
    // The window is built once and reused; initialiseControls resets what a former report left in
    // it.
    if (window_)
        return;
    window_ = new QDialog;
    window_->setWindowTitle(DFFormat("DFCrashReport_Title", QString::fromStdString(AppInfo::productName())));
    window_->installEventFilter(this);
    // Escape means Cancel; the close box is told apart in eventFilter.
    connect(window_, &QDialog::rejected, this, [this] {
        // dismiss itself ends the modal dialog with Rejected, which emits this signal again; the
        // flag keeps that from counting as a Cancel.
        if (!isDismissing_)
            cancel();
    });

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    const Configuration& config = configuration();
    if (config.icon) {
        // 128 by 128 pixels at a ratio of 2 make a 64 by 64 picture that stays sharp on
        // high-density screens.
        QImage image(QSize(64, 64) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        config.icon->draw(painter, QRectF(0, 0, 64, 64));
        painter.end();
        icon->setPixmap(QPixmap::fromImage(image));
    }
    icon->setFixedSize(64, 64);
    top->addWidget(icon, 0, Qt::AlignTop);
    messageLabel_ = new QLabel;
    messageLabel_->setWordWrap(true);
    top->addWidget(messageLabel_, 1);

    commentsDisclosure_ = makeDisclosure(DFText("DFCrashReport_Comments"), true);
    commentsTextView_ = new DFPlaceholderTextView;
    commentsTextView_->setPlaceholderText(DFText("DFeedback_PlaceholderText"));
    commentsTextView_->setFixedHeight(int(commentsDefaultHeight_));
    connect(commentsDisclosure_, &QToolButton::clicked, this, [this] { expandCollapseCommentsBox(); });

    detailsDisclosure_ = makeDisclosure(DFText("DFCrashReport_Details"), false);
    detailsTextView_ = new QPlainTextEdit;
    detailsTextView_->setReadOnly(true);
    detailsTextView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    detailsTextView_->setFixedHeight(int(detailsDefaultHeight_));
    connect(detailsDisclosure_, &QToolButton::clicked, this, [this] { expandCollapseDetailsBox(); });

    auto* content = new QVBoxLayout(window_);
    // The window cannot become smaller than its layout needs. expandOrCollapseBox has to allow for
    // this when it shrinks the window.
    content->setSizeConstraint(QLayout::SetMinimumSize);
    content->addLayout(top);
    content->addWidget(commentsDisclosure_, 0, Qt::AlignLeft);
    content->addWidget(commentsTextView_);
    content->addWidget(detailsDisclosure_, 0, Qt::AlignLeft);
    content->addWidget(detailsTextView_);
    if (!config.updateUrl.isEmpty()) {
        updateLinkLabel_ = new DFLinkLabel;
        updateLinkLabel_->setStringValue(DFText("DFCrashReport_Update"));
        updateLinkLabel_->setDelegate(this);
        updateLinkLabel_->setMinimumHeight(updateLinkLabel_->heightForWidth(500));
        content->addWidget(updateLinkLabel_);
    }
    // Takes up the height the window gains while a box opens, since the box itself is shown when
    // the animation ends.
    content->addStretch(1);
    addressLabel_ = new QLabel;
    addressLabel_->setWordWrap(true);
    content->addWidget(addressLabel_);

    // The bottom bar: progress on the left, the buttons on the right.
    auto* bar = new QHBoxLayout;
    progressIndicator_ = new QProgressBar;
    // An empty range makes Qt show a busy indicator, as neither fetching nor sending reports how
    // far it has come.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setFixedWidth(80);
    progressIndicator_->setTextVisible(false);
    fetchingLabel_ = new QLabel(DFText("DFCrashReport_Fetching"));
    sendingLabel_ = new QLabel(DFText("DFCrashReport_Sending"));
    anonymousLabel_ = new QLabel(DFText("DFCrashReport_Anonymous"));
    anonymousLabel_->setWordWrap(true);
    for (QLabel* label : {fetchingLabel_, sendingLabel_, anonymousLabel_}) {
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        label->setFont(small);
    }
    cancelButton_ = new QPushButton(DFText("DFCrashReport_Cancel"));
    sendButton_ = new QPushButton(DFText("DFCrashReport_Send"));
    sendButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendReport(); });
    bar->addWidget(progressIndicator_);
    bar->addWidget(fetchingLabel_);
    bar->addWidget(sendingLabel_);
    bar->addWidget(anonymousLabel_, 1);
    bar->addWidget(cancelButton_);
    bar->addWidget(sendButton_);
    content->addLayout(bar);
    window_->resize(560, window_->sizeHint().height());
}

// Needs the message, stack and comments to be set already, because it writes the details text from
// them. It starts the profile fetch last, when the controls that the result changes are ready.
void DFCrashReportWindowController::initialiseControls()
{
    sendButtonWasClicked_ = false;
    cancelButtonWasClicked_ = false;
    isDismissing_ = false;
    // The outcome if the dialog ends without passing through dismiss.
    outcome_ = Outcome::Closed;
    sendButton_->setEnabled(canSend());
    // Without a usable address the report can still be read (and stays on
    // disk); the line says which setting to fill in.
    const QString refusal = DFFeedbackSender::refusalForURL(configuration().feedbackUrl);
    addressLabel_->setText(refusal);
    addressLabel_->setVisible(!refusal.isEmpty());
    anonymousLabel_->hide();
    sendingLabel_->hide();
    // Both values go into one arg call. With two calls in a row, a "%2" inside the message would
    // be replaced by the stack.
    detailsTextView_->setPlainText(QStringLiteral("MESSAGE:\n%1\n\nSTACK TRACE:\n%2")
                                       .arg(exceptionMessage_, exceptionStackTrace_));
    if (detailsDisclosure_->isChecked()) {
        // setChecked does not emit clicked, so the box has to be collapsed by hand, without
        // animation.
        detailsDisclosure_->setChecked(false);
        expandOrCollapseBox(detailsTextView_, detailsDefaultHeight_, false, false);
    } else {
        detailsTextView_->hide();
    }
    window_->adjustSize();
    window_->resize(560, window_->sizeHint().height());
    fetchSystemProfile();
}

DFCrashReportWindowController::Outcome DFCrashReportWindowController::showReportForException(
    const QString& message, const QString& stackTrace)
{
    buildWindow();
    isModal_ = true;
    // The modal use answers through its return value, so a callback left by a stored report must
    // not be called with this report's outcome.
    done_ = nullptr;
    // The message may name files as the stack does.
    exceptionMessage_ = DFAnonymizeString(message);
    exceptionStackTrace_ = DFAnonymizeString(stackTrace);
    commentsTextView_->setPlainText(QString());
    messageLabel_->setText(DFFormat("DFCrashReport_Message", QString::fromStdString(AppInfo::productName())));
    // A window already open for a stored report is taken over and stays where the user has it.
    const bool wasVisible = window_->isVisible();
    initialiseControls();
    if (!wasVisible)
        centerOnCurrentScreen(window_);
    window_->setModal(true);
    placeAboveMainWindow();
    // Raised once the modal loop has shown it.
    QDialog* dialog = window_;
    // exec blocks, so the raise is queued and runs inside its event loop. With the dialog as
    // context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
    // Returns after dismiss has called done on the window; by then outcome_ holds the result.
    window_->exec();
    return outcome_;
}

void DFCrashReportWindowController::showStoredReport(const CrashReport& report, std::function<void(Outcome)> done)
{
    buildWindow();
    isModal_ = false;
    done_ = std::move(done);
    exceptionMessage_ = DFAnonymizeString(report.message);
    exceptionStackTrace_ = DFAnonymizeString(report.stackTrace);
    commentsTextView_->setPlainText(report.comments); // typed before a send that failed
    messageLabel_->setText(DFFormat("DFCrashReport_StoredMessage", QString::fromStdString(AppInfo::productName())));
    initialiseControls();
    window_->setModal(false);
    placeAboveMainWindow();
    // The start offers the report as it shows the main window. A window the
    // window manager maps before the main window goes under it (openbox puts
    // the window mapped last on top, transient or not, and gives it the
    // focus): the report waits until the main window is on the screen.
    delete pendingShow_.data();
    auto show = [this] {
        // The wait may end after the report has been dismissed, and a dismissed window must not
        // come back.
        if (isDismissing_ || !window_)
            return;
        window_->show();
        window_->raise();
        window_->activateWindow();
    };
    if (QWidget* owner = mainWindow())
        pendingShow_ = WindowOnScreenWait::whenOnScreen(owner, show);
    else
        show();
}

void DFCrashReportWindowController::placeAboveMainWindow()
{
    // A window transient for the main window stays above it when that is
    // raised. A dialog owned by the main window is one (Qt sets its
    // WM_TRANSIENT_FOR; a transient parent set on a parentless dialog's own
    // window does not survive its showing).
    QWidget* owner = mainWindow();
    // Nothing to do without a main window, or when an earlier report already gave the dialog this
    // owner.
    if (!owner || owner == window_ || window_->parentWidget() == owner)
        return;
    // A place already given stays; else the dialog shows centred over the
    // main window.
    const bool placed = window_->testAttribute(Qt::WA_Moved);
    // Read before setParent, which can change the position.
    const QPoint place = window_->pos();
    // The flags must be passed along: setParent without them would turn the dialog into a child
    // widget inside the main window. Qt also hides the window here, so this has to run before exec
    // or show.
    window_->setParent(owner, window_->windowFlags() | Qt::Dialog);
    if (placed)
        window_->move(place);
}

void DFCrashReportWindowController::fetchSystemProfile()
{
    // Cleared so that a report cannot go out with the profile fetched for the one before it.
    systemProfile_ = QString();
    fetchingLabel_->show();
    progressIndicator_->show();
    fetcher_.fetchDataTypes(configuration().dataTypes);
}

// Ends the fetching state and carries on a Send that was clicked too early. A null profile adds
// nothing to the details, and the report then goes out without one.
void DFCrashReportWindowController::systemProfileFetcherDidFinish(DFSystemProfileFetcher* fetcher)
{
    if (fetcher != &fetcher_ || !window_)
        return;
    progressIndicator_->hide();
    fetchingLabel_->hide();
    anonymousLabel_->show();
    if (!fetcher_.profile().isNull()) {
        systemProfile_ = DFAnonymizeString(fetcher_.profile());
        detailsTextView_->appendPlainText(QStringLiteral("\n\nSYSTEM PROFILE:\n\n%1").arg(systemProfile_));
    }
    if (sendButtonWasClicked_)
        beginSending();
}

bool DFCrashReportWindowController::canSend()
{
    return DFFeedbackSender::refusalForURL(configuration().feedbackUrl).isEmpty();
}

void DFCrashReportWindowController::sendReport()
{
    if (isDismissing_ || !canSend())
        return;
    sendButtonWasClicked_ = true;
    // The click is remembered and the button disabled; systemProfileFetcherDidFinish starts the
    // sending. A dismissal in between cancels the fetch.
    if (!fetcher_.isDoneFetching()) {
        sendButton_->setEnabled(false);
        return;
    }
    beginSending();
}

// Called from sendReport when the profile is there, or from systemProfileFetcherDidFinish when the
// click came first. Comments are read here, so text typed during the wait is included.
void DFCrashReportWindowController::beginSending()
{
    anonymousLabel_->hide();
    progressIndicator_->show();
    sendingLabel_->show();
    sendButton_->setEnabled(false);
    const QString report = QStringLiteral("MESSAGE:\n%1\n\nCOMMENTS:\n%2\n\nSTACK TRACE:\n%3")
                               .arg(exceptionMessage_, commentsTextView_->toPlainText(), exceptionStackTrace_);
    // A sender left from an earlier attempt is silenced before it is replaced. deleteLater is used
    // because it may still have calls running.
    if (sender_) {
        sender_->cancel();
        sender_->setDelegate(nullptr);
        sender_.release()->deleteLater();
    }
    sender_ = std::make_unique<DFFeedbackSender>();
    sender_->setDelegate(this);
    if (boundaryUuid_)
        sender_->setBoundaryUuidSource(boundaryUuid_);
    sender_->sendFeedbackToUrl(configuration().feedbackUrl, report, QStringLiteral("Crash"), systemProfile_, QString());
}

void DFCrashReportWindowController::feedbackSenderDidFinish(DFFeedbackSender* sender, const QString& error)
{
    // A result from a sender that has been replaced must not end the current attempt.
    if (sender != sender_.get())
        return;
    // The modal window does not keep the user waiting in a crashed
    // application: it ends either way, and a failed report stays on disk for
    // the relaunched copy to offer.
    if (error.isEmpty() || isModal_) {
        // A sent report ends both uses of the window. A failed one ends just the modal use, where
        // presenter then keeps the file.
        dismiss(error.isEmpty() ? Outcome::Sent : Outcome::SendFailed);
        return;
    }
    // A stored report stays offered: the user may try again or let it go.
    sender_->setDelegate(nullptr);
    // This runs inside the sender's own callback, so deleting it here would destroy the object
    // whose method is still running.
    sender_.release()->deleteLater();
    // Back to the state before the click: the close box counts as Closed again, and Send makes a
    // new sender.
    sendButtonWasClicked_ = false;
    progressIndicator_->hide();
    sendingLabel_->hide();
    anonymousLabel_->show();
    sendButton_->setEnabled(canSend());
    auto* box = new QMessageBox(QMessageBox::Warning, DFText("DFeedback_Alert_SendFailed_Title"),
                                DFFormat("DFeedback_Alert_SendFailed_Message", error), QMessageBox::NoButton, window_);
    box->addButton(DFText("DFeedback_Alert_SendFailed_Button_Dismiss"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DFCrashReportWindowController::cancel()
{
    if (isDismissing_)
        return;
    cancelButtonWasClicked_ = true;
    dismiss(Outcome::Cancelled);
}

// The single way to end a report. The flag is set first because closing the window emits rejected,
// which leads back to cancel; the first outcome stays.
void DFCrashReportWindowController::dismiss(Outcome outcome)
{
    if (isDismissing_)
        return;
    isDismissing_ = true;
    outcome_ = outcome;
    // Without this, a late profile could still start a send that had been waiting for it.
    fetcher_.cancel();
    if (sender_) {
        sender_->cancel();
        sender_->setDelegate(nullptr);
        // We may be inside its own callback.
        sender_.release()->deleteLater();
    }
    if (window_) {
        if (isModal_)
            window_->done(QDialog::Rejected);
        else
            window_->hide();
    }
    if (!isModal_ && done_) {
        // Taken out of done_ so that it runs once. It is queued on the application object, not on
        // this controller, so the callback may delete the controller and still gets its outcome.
        auto done = std::exchange(done_, nullptr);
        QTimer::singleShot(0, QCoreApplication::instance(), [done, outcome] { done(outcome); });
    }
}

bool DFCrashReportWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Runs before the dialog handles the event, so dismiss records Closed before the dialog's own
    // reject could record Cancelled. After a click on Send, this is skipped and the reject leads
    // to cancel, so closing during a send counts as Cancelled. The event is passed on in either
    // case.
    if (event->type() == QEvent::Close && watched == window_ && !isDismissing_) {
        // The close box: neither Send nor Cancel was chosen.
        if (!sendButtonWasClicked_ && !cancelButtonWasClicked_)
            dismiss(Outcome::Closed);
    }
    return QObject::eventFilter(watched, event);
}

void DFCrashReportWindowController::linkLabelDidClickLinkNo(DFLinkLabel* label, int link)
{
    const QUrl url(configuration().updateUrl);
    if (label != updateLinkLabel_ || link != 0 || url.isEmpty())
        return;
    // Other schemes, such as file, are ignored, so the configured address can open just a web
    // page.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
}

void DFCrashReportWindowController::expandCollapseCommentsBox()
{
    expandOrCollapseBox(commentsTextView_, commentsDefaultHeight_, commentsDisclosure_->isChecked(), true);
}

void DFCrashReportWindowController::expandCollapseDetailsBox()
{
    expandOrCollapseBox(detailsTextView_, detailsDefaultHeight_, detailsDisclosure_->isChecked(), true);
}

// Moves the window's height by the height of the box. Collapsing hides the box at once and then
// shrinks; expanding grows first and shows the box at the end. With a box height of 100, a window
// 400 high goes to 500, and back to 400.
void DFCrashReportWindowController::expandOrCollapseBox(QWidget* scrollView, double defaultHeight, bool expand,
                                                        bool animated)
{
    // A running animation is first taken to its end. Otherwise a quick second click would measure
    // a half-grown window, and the height would drift with each click.
    if (windowAnimation_) {
        windowAnimation_->setDelegate(nullptr);
        windowAnimation_->stopAnimation();
        window_->setGeometry(animationTo_);
        windowAnimation_.reset();
    }
    QRect frame = window_->geometry();
    if (!expand) {
        scrollView->hide();
        // The window's least height follows its layout: let it go first.
        window_->layout()->activate();
    }
    // The window grows or shrinks at the bottom; its top edge stays put.
    const int delta = int(defaultHeight) * (expand ? 1 : -1);
    QRect target = frame;
    // Kept at 1 or more, so that a small window does not get a zero or negative height.
    target.setHeight(std::max(1, frame.height() + delta));
    if (!animated) {
        window_->setGeometry(target);
        finishWindowAnimation();
        return;
    }
    animationFrom_ = frame;
    animationTo_ = target;
    windowAnimation_ = std::make_unique<GenericAnimation>(kWindowResizeTime, AnimationCurve::EaseInOut);
    windowAnimation_->setBlockingMode(AnimationBlockingMode::NonBlocking);
    windowAnimation_->setDelegate(this);
    windowAnimation_->startAnimation();
}

void DFCrashReportWindowController::animationDidProgress(FrameAnimation& animation, double)
{
    if (&animation != windowAnimation_.get())
        return;
    // Computed from the start frame each time, so rounding does not add up. From 400 to 500, a
    // value of 0.5 gives 450.
    const double v = animation.currentValue();
    QRect frame = animationFrom_;
    frame.setHeight(int(std::lround(animationFrom_.height() + (animationTo_.height() - animationFrom_.height()) * v)));
    window_->setGeometry(frame);
}

void DFCrashReportWindowController::animationDidEnd(FrameAnimation& animation)
{
    if (&animation != windowAnimation_.get())
        return;
    // Sets the exact target, whatever the last progress step gave.
    window_->setGeometry(animationTo_);
    finishWindowAnimation();
    // Dropped on the next turn: we are inside its own callback.
    QTimer::singleShot(0, this, [animation = std::shared_ptr<GenericAnimation>(windowAnimation_.release())] {});
}

// Visibility is taken from both disclosure buttons, not just the one clicked. This also settles a
// box whose own animation was cut short by the other's.
void DFCrashReportWindowController::finishWindowAnimation()
{
    commentsTextView_->setVisible(commentsDisclosure_->isChecked());
    detailsTextView_->setVisible(detailsDisclosure_->isChecked());
}

QString DFCrashReportWindowController::comments() const
{
    // Also answers before the window is built. The text outlives the dismissal, and presenter
    // relies on that when it saves the comments after a failed send.
    return commentsTextView_ ? commentsTextView_->toPlainText() : QString();
}

QString DFCrashReportWindowController::detailsText() const
{
    return detailsTextView_ ? detailsTextView_->toPlainText() : QString();
}

bool DFCrashReportWindowController::isSendEnabled() const
{
    return sendButton_ && sendButton_->isEnabled();
}

// The returned function keeps its own copy of the store, so the caller's may go away. The
// controller is looked up when a crash is reported, not when the presenter is made.
CrashCatcher::Presenter DFCrashReportWindowController::presenter(CrashReportStore store)
{
    return [store](const std::string& message, const std::string& stackTrace) {
        const QString text = QString::fromStdString(message);
        const QString stack = QString::fromStdString(stackTrace);
        // Kept on disk while the window shows: if showing it crashes too,
        // the next start still has the report.
        const QString path = store.write(text, stack);
        const Outcome outcome = singleton().showReportForException(text, stack);
        // An unsent report stays for the relaunched copy, with what the
        // user typed; it goes only once sent or let go.
        if (outcome == Outcome::SendFailed) {
            const QString comments = singleton().comments();
            // The copy with comments is written before the first file is removed. If that write
            // fails, the report without comments is still there.
            if (!comments.trimmed().isEmpty() && !store.write(text, stack, comments).isEmpty())
                CrashReportStore::remove(path);
        } else {
            CrashReportStore::remove(path);
        }
        // False just for the close box; Sent, SendFailed and Cancelled all answer true.
        return outcome != Outcome::Closed;
    };
}

} // namespace qv
