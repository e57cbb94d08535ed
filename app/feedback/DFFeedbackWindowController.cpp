/*
 * Runs a non-modal feedback window with three tabs, a message, an optional e-mail address and an
 * optional system profile, and sends the result. One shared controller serves the window from
 * singleton() until dismiss(), which gives it up for deletion. Showing a tab other than the
 * general question starts a profile fetch; sendReport either posts at once or leaves
 * isSendingReport_ set, so that the fetch's answer starts the post. A failed post returns the
 * window to its editable state, a successful one dismisses it. updateProgressMode derives the
 * progress display from these flags and is called after they change.
 */
#include "app/feedback/DFFeedbackWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

#include "app/AppInfo.h"
#include "app/WindowRestoration.h"
#include "app/feedback/DFAnonymizeString.h"
#include "app/feedback/DFBounceIconView.h"
#include "app/feedback/DFComboBoxCell.h"
#include "app/feedback/DFPlaceholderTextView.h"
#include "app/feedback/DFSharedStyles.h"
#include "app/feedback/DFTexts.h"
#include "app/feedback/DFValidation.h"
#include "platform/core/Assert.h"
#include "uikit/controls/WindowCentring.h"

namespace qv {

namespace {

struct Configuration {
    QString feedbackUrl;
    uint64_t dataTypes = DFSystemProfileFetcher::kApplicationDataTypes;
};

// Kept outside the controller, so the settings outlive each window and may be given before the
// first one exists.
Configuration& configuration()
{
    static Configuration shared;
    return shared;
}

// Returns a reference to the pointer itself, so that singleton() can fill it and dismiss() can
// clear it.
DFFeedbackWindowController*& sharedInstance()
{
    static DFFeedbackWindowController* instance = nullptr;
    return instance;
}

// These keys name the entries of the restorable state; kEmailKey is also the QSettings key under
// which the last address used is remembered.
const QString kTypeKey = QStringLiteral("DFeedback_FeedbackType");
const QString kMessageKey = QStringLiteral("DFeedback_Message");
const QString kEmailKey = QStringLiteral("DFeedback_EmailAddress");
const QString kIncludeEmailKey = QStringLiteral("DFeedback_IncludeEmailAddress");
const QString kIncludeProfileKey = QStringLiteral("DFeedback_IncludeSystemProfile");

QString trimmedEmail(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

void DFFeedbackWindowController::initializeWithFeedbackUrl(const QString& feedbackUrl, uint64_t systemProfileDataTypes)
{
    configuration() = {feedbackUrl, systemProfileDataTypes};
}

DFFeedbackWindowController& DFFeedbackWindowController::singleton()
{
    DFFeedbackWindowController*& instance = sharedInstance();
    if (!instance) {
        // The styles must be set up before buildWindow, which takes the warning image from them.
        DFSharedStylesInitialize();
        instance = new DFFeedbackWindowController;
    }
    return *instance;
}

bool DFFeedbackWindowController::hasSingleton()
{
    return sharedInstance() != nullptr;
}

// These fixed English names go into the report, whatever text the tabs show to the user.
QString DFFeedbackWindowController::typeText(unsigned type)
{
    switch (type) {
    case GeneralQuestion: return QStringLiteral("General Question");
    case FeatureRequest: return QStringLiteral("Feature Request");
    case BugReport: return QStringLiteral("Bug Report");
    default: QV_ASSERT(false, "Invalid case for feedback type"); return {};
    }
}

DFFeedbackWindowController::DFFeedbackWindowController() : toolPath_(DFSystemProfileFetcher::defaultToolPath()) {}

// Both helpers are detached from this delegate before anything is freed, so neither can call back
// into a half-destroyed controller. The popover is a child of the window and is deleted ahead of
// it.
DFFeedbackWindowController::~DFFeedbackWindowController()
{
    cancelFetching();
    if (sender_) {
        sender_->cancel();
        sender_->setDelegate(nullptr);
    }
    delete detailsPopover_.data();
    delete window_.data();
}

// Builds the widgets once; later calls return at once, so callers may call it freely. Values that
// depend on the report type or the address are left to initialiseControlsForType.
void DFFeedbackWindowController::buildWindow()
{
    if (window_)
        return;
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setWindowTitle(DFFormat("DFeedback_Title", QString::fromStdString(AppInfo::productName())));
    window_->installEventFilter(this);

    tabs_ = new QTabBar;
    tabs_->addTab(DFText("DFeedback_Tab_GeneralQuestion"));
    tabs_->addTab(DFText("DFeedback_Tab_FeatureRequest"));
    tabs_->addTab(DFText("DFeedback_Tab_BugReport"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // Connected after the tabs are added, because QTabBar emits currentChanged for the first tab,
    // and tabDidChange uses widgets that are created further down.
    connect(tabs_, &QTabBar::currentChanged, this, [this] { tabDidChange(); });

    textView_ = new DFPlaceholderTextView;
    textView_->setPlaceholderText(DFText("DFeedback_PlaceholderText"));
    textView_->setMinimumHeight(160);
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { validateSend(); });

    systemProfileContainer_ = new QWidget;
    auto* profileRow = new QHBoxLayout(systemProfileContainer_);
    profileRow->setContentsMargins(0, 0, 0, 0);
    includeSystemProfile_ = new QCheckBox(DFText("DFeedback_IncludeSystemProfile"));
    includeSystemProfile_->setChecked(true);
    // clicked, unlike toggled, is not emitted by setChecked, so the setter and restoreState can
    // change the box without coming back through this handler.
    connect(includeSystemProfile_, &QCheckBox::clicked, this, [this](bool on) { setIncludeSystemProfile(on); });
    seeDetails_ = new QPushButton(DFText("DFeedback_SeeDetails"));
    connect(seeDetails_, &QPushButton::clicked, this, [this] { showDetails(); });
    profileRow->addWidget(includeSystemProfile_);
    profileRow->addStretch(1);
    profileRow->addWidget(seeDetails_);

    auto* emailRow = new QHBoxLayout;
    includeEmail_ = new QCheckBox(DFText("DFeedback_EmailLabel"));
    includeEmail_->setChecked(true);
    connect(includeEmail_, &QCheckBox::clicked, this, [this](bool on) { setIncludeEmail(on); });
    emailBox_ = new DFComboBoxCell;
    emailBox_->setMinimumWidth(220);
    // Editing the address takes back the warning about it. The null check is needed because the
    // warning icon is created only after this connection.
    connect(emailBox_, &QComboBox::editTextChanged, this, [this] {
        if (emailWarning_)
            emailWarning_->hideWithAnimation(true);
    });
    emailRow->addWidget(includeEmail_);
    emailRow->addWidget(emailBox_, 1);

    // The icon floats over the window outside its layout; eventFilter places it whenever the
    // address box moves or changes size.
    emailWarning_ = new DFBounceIconView(window_);
    const DFSharedStyles* styles = DFSharedStylesShared();
    if (styles && styles->warningImage) {
        emailWarning_->setIcon(styles->warningImage);
        const QSizeF image = styles->warningImage->size();
        // Leaves 10 pixels around the image on each side: a 16 by 16 image gets a 36 by 36 view.
        // The placement in eventFilter counts on this border.
        emailWarning_->resize(int(std::round(image.width() + 20.0)), int(std::round(image.height() + 20.0)));
        emailBox_->setRightMargin(image.width());
    }
    emailBox_->installEventFilter(this);

    progressContainer_ = new QWidget;
    auto* progressRow = new QHBoxLayout(progressContainer_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressIndicator_ = new QProgressBar;
    // An empty range makes the bar a busy indicator, as neither the fetch nor the post reports how
    // far it is.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setFixedWidth(80);
    progressIndicator_->setTextVisible(false);
    profilingLabel_ = new QLabel(DFText("DFeedback_Profiling"));
    sendingLabel_ = new QLabel(DFText("DFeedback_Sending"));
    progressRow->addWidget(progressIndicator_);
    progressRow->addWidget(profilingLabel_);
    progressRow->addWidget(sendingLabel_);

    auto* cancel = new QPushButton(DFText("DFeedback_Cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    sendButton_ = new QPushButton(DFText("DFeedback_Send"));
    sendButton_->setDefault(true);
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendReport(); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progressContainer_);
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addWidget(sendButton_);

    addressLabel_ = new QLabel;
    addressLabel_->setWordWrap(true);

    auto* content = new QVBoxLayout(window_);
    content->addWidget(tabs_, 0, Qt::AlignHCenter);
    content->addWidget(textView_, 1);
    content->addWidget(systemProfileContainer_);
    content->addLayout(emailRow);
    content->addWidget(addressLabel_);
    content->addLayout(bottom);
    window_->resize(540, 420);
    // Hands over a message set before the window existed. It comes last because the text change
    // runs validateSend, which works on the send button.
    setMessage(message_);
}

void DFFeedbackWindowController::showForFeedbackType(unsigned type)
{
    buildWindow();
    // Read before show(), so that a window already open keeps the place the user gave it and only
    // a hidden one is centred.
    const bool wasVisible = window_->isVisible();
    initialiseControlsForType(type);
    if (!wasVisible)
        centerOnCurrentScreen(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    tabs_->setFocus();
    // The callback may run after the window was dismissed. It checks hasSingleton() first because
    // singleton() would create a new controller just to encode it.
    WindowRestoration::windowDidOpen(QString::fromLatin1(kRestorationIdentifier), [] {
        return hasSingleton() ? singleton().encodeRestorableState() : QVariantMap();
    });
}

void DFFeedbackWindowController::initialiseControlsForType(unsigned type)
{
    QV_ASSERT(type <= BugReport, "Invalid case for feedback type");
    // Where the assertion does not stop the program, an unknown type falls back to the general
    // question.
    if (type > BugReport)
        type = GeneralQuestion;
    // Drops the fetcher even when it is done, so that showing the window again collects a new
    // profile instead of reusing the old one.
    cancelFetching();
    isSendingReport_ = false;
    isDismissing_ = false;
    sendButton_->setEnabled(true);
    // Without a usable address the window still opens (the text can be kept
    // and copied), and says which setting to fill in.
    const QString refusal = DFFeedbackSender::refusalForURL(configuration().feedbackUrl);
    addressLabel_->setText(refusal);
    addressLabel_->setVisible(!refusal.isEmpty());
    emailWarning_->hideWithAnimation(false);
    window_->setWindowTitle(DFFormat("DFeedback_Title", QString::fromStdString(AppInfo::productName())));
    const QString stored = QSettings().value(kEmailKey).toString();
    emailBox_->setEditText(!stored.isEmpty() ? stored : defaultUserEmail_);
    {
        // Setting the index signals only when it changes: type 0 on a new window would give no
        // signal, type 2 would give one. Blocking it and calling tabDidChange below makes it run
        // exactly once in both cases.
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(int(type));
    }
    tabDidChange();
}

// The tab index is used directly as the type, so the tabs must be added in the order of the enum
// values. An index of -1 (no current tab) counts as 0.
unsigned DFFeedbackWindowController::feedbackType() const
{
    return tabs_ ? unsigned(std::max(0, tabs_->currentIndex())) : GeneralQuestion;
}

void DFFeedbackWindowController::tabDidChange()
{
    const bool shown = feedbackType() != GeneralQuestion && DFSystemProfileFetcher::canFetch();
    systemProfileContainer_->setVisible(shown);
    if (!shown && detailsPopover_)
        detailsPopover_->hide();
    validateSend();
    // Moving between the two tabs with a profile does not fetch again, as beginFetching returns
    // while a fetcher exists. Going to the general question leaves a running fetch alone;
    // sendReport discards it if that tab is sent.
    if (shown)
        beginFetching();
    updateProgressMode();
}

// Leaves the button alone during a send, so that typing cannot enable it again and start a second
// one.
void DFFeedbackWindowController::validateSend()
{
    if (sendButton_ && !isSendingReport_)
        sendButton_->setEnabled(!DFStringIsBlank(textView_->toPlainText())
                                && DFFeedbackSender::refusalForURL(configuration().feedbackUrl).isEmpty());
}

void DFFeedbackWindowController::beginFetching()
{
    if (fetcher_)
        return; // running (its answer will do) or done
    systemProfile_ = QString();
    fetcher_ = std::make_unique<DFSystemProfileFetcher>();
    fetcher_->setToolPath(toolPath_);
    fetcher_->setDelegate(this);
    // Set first: a tool that cannot start answers from inside the call.
    isFetchingSystemProfile_ = true;
    // Holding Alt when the fetch starts passes 0 in place of the configured data types.
    // isAlternateKeyDown_, when set, answers instead of the keyboard.
    const bool everything = isAlternateKeyDown_ ? isAlternateKeyDown_()
                                                : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    fetcher_->fetchDataTypes(everything ? 0 : configuration().dataTypes);
    updateProgressMode();
}

// Also used to throw away a finished profile. The delegate is cleared before cancel() so no answer
// can follow, and deletion waits for the event loop in case the fetcher's own code is still
// running.
void DFFeedbackWindowController::cancelFetching()
{
    if (fetcher_) {
        fetcher_->setDelegate(nullptr);
        fetcher_->cancel();
        fetcher_.release()->deleteLater();
    }
    // Must become null, not merely empty: the sender marks a null profile as suppressed, which is
    // how a report without a profile is sent.
    systemProfile_ = QString();
    isFetchingSystemProfile_ = false;
}

void DFFeedbackWindowController::systemProfileFetcherDidFinish(DFSystemProfileFetcher* fetcher)
{
    if (fetcher != fetcher_.get())
        return;
    // Anonymised here, before it is stored, so both the details popover and the report get only
    // the cleaned text. The fetcher is kept afterwards as the sign that a profile has been
    // collected.
    systemProfile_ = DFAnonymizeString(fetcher->profile());
    if (detailsText_)
        detailsText_->setPlainText(systemProfile_);
    isFetchingSystemProfile_ = false;
    // A send is waiting when the flag is set but no sender exists yet; this answer is what it
    // waited for.
    if (isSendingReport_ && !sender_)
        beginSending();
    updateProgressMode();
}

// Unticking the box with no send waiting keeps the fetched profile, so ticking it again needs no
// new fetch. sendReport drops the profile if the box is still off by then.
void DFFeedbackWindowController::setIncludeSystemProfile(bool include)
{
    includeSystemProfile_->setChecked(include);
    if (include) {
        if (!fetcher_)
            beginFetching();
    } else if (isSendingReport_ && !sender_) {
        // The send was waiting for the profile it no longer takes.
        cancelFetching();
        beginSending();
    }
    updateProgressMode();
}

void DFFeedbackWindowController::setIncludeEmail(bool include)
{
    includeEmail_->setChecked(include);
    if (!include)
        emailWarning_->hideWithAnimation(true);
}

void DFFeedbackWindowController::setEmailText(const QString& text)
{
    emailBox_->setEditText(text);
}

void DFFeedbackWindowController::selectType(unsigned type)
{
    tabs_->setCurrentIndex(int(type));
}

// Ignored without a window, during a running send or without a usable address. An invalid address
// stops the send only when the e-mail box is ticked.
void DFFeedbackWindowController::sendReport()
{
    if (!window_ || isSendingReport_ || !DFFeedbackSender::refusalForURL(configuration().feedbackUrl).isEmpty())
        return;
    const QString email = trimmedEmail(emailBox_->currentText());
    if (includeEmail_->isChecked() && !DFIsValidEmailAddress(email)) {
        emailWarning_->showWithAnimation(true);
        return;
    }
    // Remembered before the post, so the address is offered again even if sending fails.
    if (includeEmail_->isChecked()) {
        QSettings settings;
        settings.setValue(kEmailKey, email);
        settings.sync();
    }
    // Set before any fetch starts, because the fetcher may answer from inside beginFetching and
    // its handler looks at this flag to start the post.
    isSendingReport_ = true;
    sendButton_->setEnabled(false);
    emailWarning_->hideWithAnimation(true);
    if (feedbackType() != GeneralQuestion && DFSystemProfileFetcher::canFetch() && includeSystemProfile_->isChecked()) {
        // If Send is pressed while the fetch runs, beginFetching returns at once and
        // systemProfileFetcherDidFinish starts the post later. If no fetcher exists, it starts one
        // with the same result.
        if (fetcher_ && fetcher_->isDoneFetching())
            beginSending();
        else
            beginFetching();
    } else {
        cancelFetching();
        beginSending();
    }
    updateProgressMode();
}

// Makes a new sender each time, since one serves a single post. An unticked e-mail box passes a
// null address, which is sent as suppressed.
void DFFeedbackWindowController::beginSending()
{
    const QString email = includeEmail_->isChecked() ? trimmedEmail(emailBox_->currentText()) : QString();
    if (sender_) {
        sender_->cancel();
        sender_->setDelegate(nullptr);
        sender_.release()->deleteLater();
    }
    sender_ = std::make_unique<DFFeedbackSender>();
    sender_->setDelegate(this);
    if (boundaryUuid_)
        sender_->setBoundaryUuidSource(boundaryUuid_);
    sender_->sendFeedbackToUrl(configuration().feedbackUrl, textView_->toPlainText(), typeText(feedbackType()),
                               systemProfile_, email);
    updateProgressMode();
}

void DFFeedbackWindowController::feedbackSenderDidFinish(DFFeedbackSender* sender, const QString& error)
{
    // Ignores an answer from a sender that has since been replaced or released.
    if (sender != sender_.get())
        return;
    sender_->setDelegate(nullptr);
    // This runs inside a call from the sender, so it is released and deleted later; destroying it
    // here would free an object still in use. It also leaves sender_ null, ready for another try.
    sender_.release()->deleteLater();
    if (error.isEmpty()) {
        dismiss();
        return;
    }
    // Back to editable, and idle: the user may send again.
    isSendingReport_ = false;
    validateSend();
    updateProgressMode();
    const QString title = DFText("DFeedback_Alert_SendFailed_Title");
    const QString text = DFFormat("DFeedback_Alert_SendFailed_Message", error);
    // When set, alert_ receives the texts in place of the message box.
    if (alert_) {
        alert_(title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, window_);
    box->addButton(DFText("DFeedback_Alert_SendFailed_Button_Dismiss"), QMessageBox::AcceptRole);
    // open() returns at once and the box blocks only the feedback window; it frees itself when
    // closed.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DFFeedbackWindowController::updateProgressMode()
{
    if (!window_)
        return;
    unsigned mode = Idle;
    // Sending takes precedence, so a send still waiting for its profile already shows as sending.
    if (isSendingReport_)
        mode = Sending;
    else if (isFetchingSystemProfile_ && DFSystemProfileFetcher::canFetch() && feedbackType() != GeneralQuestion &&
             includeSystemProfile_->isChecked())
        mode = FetchingProfile;
    progressMode_ = mode;
    switch (mode) {
    case Idle: progressContainer_->hide(); break;
    case FetchingProfile:
        progressContainer_->show();
        profilingLabel_->show();
        sendingLabel_->hide();
        break;
    case Sending:
        progressContainer_->show();
        profilingLabel_->hide();
        sendingLabel_->show();
        break;
    default: QV_ASSERT(false, "Invalid case for progress mode %lu", static_cast<unsigned long>(mode));
    }
    // The three detail widgets exist only together with the popover, so this check covers them
    // all.
    if (detailsPopover_) {
        detailsProgress_->setVisible(mode == FetchingProfile);
        detailsLabel_->setVisible(mode == FetchingProfile);
        detailsText_->setVisible(mode != FetchingProfile);
    }
}

// Builds the popover on first use with whatever profile is there. One that arrives later is filled
// in by systemProfileFetcherDidFinish.
void DFFeedbackWindowController::showDetails()
{
    if (!detailsPopover_) {
        detailsPopover_ = new QWidget(window_, Qt::Popup);
        auto* layout = new QVBoxLayout(detailsPopover_);
        detailsText_ = new QPlainTextEdit;
        detailsText_->setReadOnly(true);
        detailsText_->setLineWrapMode(QPlainTextEdit::NoWrap);
        detailsText_->setPlainText(systemProfile_);
        detailsProgress_ = new QProgressBar;
        detailsProgress_->setRange(0, 0);
        detailsProgress_->setTextVisible(false);
        detailsLabel_ = new QLabel(DFText("DFeedback_Profiling"));
        layout->addWidget(detailsLabel_, 0, Qt::AlignHCenter);
        layout->addWidget(detailsProgress_);
        layout->addWidget(detailsText_, 1);
        detailsPopover_->resize(420, 300);
        updateProgressMode();
    }
    // Centres the popover under the button: with the button's middle at x = 600 and a width of
    // 420, its left edge lies at 390.
    const QPoint below = seeDetails_->mapToGlobal(QPoint(seeDetails_->width() / 2, seeDetails_->height()));
    detailsPopover_->move(below.x() - detailsPopover_->width() / 2, below.y());
    detailsPopover_->show();
}

// message_ matters only until the window is built; from then on message() reads the text view,
// which holds the user's edits.
void DFFeedbackWindowController::setMessage(const QString& message)
{
    message_ = message;
    if (textView_)
        textView_->setPlainText(message);
}

QString DFFeedbackWindowController::message() const
{
    return textView_ ? textView_->toPlainText() : message_;
}

bool DFFeedbackWindowController::isSendEnabled() const
{
    return sendButton_ && sendButton_->isEnabled();
}

bool DFFeedbackWindowController::isSystemProfileSectionShown() const
{
    // isHidden() reads the section's own state, so the answer holds even while the window itself
    // is not on the screen; isVisible() would be false then.
    return systemProfileContainer_ && !systemProfileContainer_->isHidden();
}

bool DFFeedbackWindowController::isEmailWarningShown() const
{
    return emailWarning_ && emailWarning_->isShowing();
}

// Ends the window for good, whether by Cancel, Escape, the close box or a successful send. A
// second call does nothing, because the controller is then no longer the shared one.
void DFFeedbackWindowController::dismiss()
{
    if (sharedInstance() != this || isDismissing_)
        return;
    isDismissing_ = true;
    cancelFetching();
    if (sender_) {
        sender_->cancel();
        sender_->setDelegate(nullptr);
        sender_.release()->deleteLater();
    }
    isSendingReport_ = false;
    WindowRestoration::windowDidClose(QString::fromLatin1(kRestorationIdentifier));
    if (detailsPopover_)
        detailsPopover_->hide();
    if (window_)
        window_->hide();
    // The next use builds a fresh window.
    sharedInstance() = nullptr;
    // Deletion has to wait: the caller is often a button of this window or its event filter, and
    // the destructor deletes the window.
    deleteLater();
}

bool DFFeedbackWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Both events are passed on after dismiss(), which is possible because the controller lives
    // until the event loop runs again.
    if (watched == window_) {
        if (event->type() == QEvent::Close)
            dismiss();
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            dismiss();
    } else if (watched == emailBox_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // The warning sits at the right end of the address, inside its margin.
        const QRect box = emailBox_->geometry();
        // The box and the icon share the window's coordinates. With the box's right edge at 500
        // and an icon 36 wide, the centre is 500 - 24 - 18 + 10 = 468, so the icon spans 450 to
        // 486 and its 16-pixel image 460 to 476.
        const QPoint centre(box.right() - 24 - emailWarning_->width() / 2 + 10, box.center().y());
        emailWarning_->move(centre - QPoint(emailWarning_->width() / 2, emailWarning_->height() / 2));
        emailWarning_->raise();
    }
    return QObject::eventFilter(watched, event);
}

// Takes the address as typed, untrimmed and unchecked, so an unfinished entry comes back as it
// was.
QVariantMap DFFeedbackWindowController::encodeRestorableState() const
{
    QVariantMap state;
    state.insert(kMessageKey, message());
    state.insert(kEmailKey, emailBox_ ? emailBox_->currentText() : QString());
    state.insert(kTypeKey, feedbackType());
    state.insert(kIncludeEmailKey, includeEmail_ && includeEmail_->isChecked());
    state.insert(kIncludeProfileKey, includeSystemProfile_ && includeSystemProfile_->isChecked());
    return state;
}

void DFFeedbackWindowController::restoreWindowWithState(const QVariantMap& state)
{
    DFFeedbackWindowController& controller = singleton();
    // A stored type beyond the last one is limited to it, so 7 would open the bug report tab.
    // Showing comes first because it builds the controls that restoreState fills, and it sets the
    // e-mail from the settings, which the stored state then replaces.
    controller.showForFeedbackType(std::min(state.value(kTypeKey, 0).toUInt(), unsigned(BugReport)));
    controller.restoreState(state);
}

void DFFeedbackWindowController::restoreState(const QVariantMap& state)
{
    setMessage(state.value(kMessageKey).toString());
    emailBox_->setEditText(state.value(kEmailKey).toString());
    // A state without this entry leaves the box ticked, as in a new window.
    includeEmail_->setChecked(state.value(kIncludeEmailKey, true).toBool());
    // Stays off where no profile can be collected, whatever was stored.
    includeSystemProfile_->setChecked(state.value(kIncludeProfileKey, true).toBool() &&
                                      DFSystemProfileFetcher::canFetch());
    validateSend();
    updateProgressMode();
}

} // namespace qv
