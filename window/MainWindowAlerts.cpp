// MainWindowController: the warnings shown when quitting while work is under
// way, alerts as sheets on the window, and the window-level commands.

#include "window/MainWindowController.h"

#include <QDialog>

#include <utility>

#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/skin/Skins.h"
#include "window/SourcePageController.h"

namespace qv::window {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("MainWindow", key));
}

// Null controllers and those without a source are skipped before the test runs, so tests and
// callers may use source() unchecked. The order of the list decides between several matches.
SourceController* firstMatching(const std::vector<SourceController*>& controllers,
                                const std::function<bool(SourceController&)>& test)
{
    for (SourceController* controller : controllers)
        if (controller && controller->source() && test(*controller))
            return controller;
    return nullptr;
}

// An empty string stands for "no match"; the callers here test for exactly that.
std::string firstDisplayName(const std::vector<SourceController*>& controllers,
                             const std::function<bool(SourceController&)>& test)
{
    SourceController* found = firstMatching(controllers, test);
    return found ? found->source()->displayName() : std::string();
}

bool holdsCollectedItems(SourceController& controller) { return !controller.source()->collector().isEmpty(); }

} // namespace

// A provider, when set, replaces the source page's list entirely.
std::vector<SourceController*> MainWindowController::quitQuestionControllers() const
{
    return controllersProvider_ ? controllersProvider_() : sourcePage_->sourceControllers();
}

std::string MainWindowController::firstDeletingControllerDisplayName() const
{
    // A running countdown ends in a deletion: quitting would cut it short too.
    return firstDisplayName(quitQuestionControllers(),
                            [](SourceController& c) { return c.isCountingDown() || c.isDeleting(); });
}

std::string MainWindowController::firstScanningControllerDisplayName() const
{
    return firstDisplayName(quitQuestionControllers(), [](SourceController& c) { return c.isScanning() || c.isWaiting(); });
}

std::string MainWindowController::firstNonEmptyCollectorControllerDisplayName() const
{
    return firstDisplayName(quitQuestionControllers(), holdsCollectedItems);
}

// Ranks what quitting would interrupt: a deletion, a countdown, a scan, then collected items. Rank
// goes before list order: if the first source scans and the second deletes, the answer is Deleting
// with the second one's name. It changes nothing, so the check timer can call it repeatedly.
std::pair<MainWindowController::TerminationQuestion, std::string> MainWindowController::terminationQuestionNow() const
{
    // A running deletion before a countdown: quitting cuts the one short,
    // while the other has deleted nothing yet.
    const auto controllers = quitQuestionControllers();
    if (std::string name = firstDisplayName(controllers, [](SourceController& c) { return c.isDeleting(); });
        !name.empty())
        return {TerminationQuestion::Deleting, std::move(name)};
    if (std::string name = firstDisplayName(controllers, [](SourceController& c) { return c.isCountingDown(); });
        !name.empty())
        return {TerminationQuestion::CountingDown, std::move(name)};
    if (std::string name = firstScanningControllerDisplayName(); !name.empty())
        return {TerminationQuestion::Scanning, std::move(name)};
    // The controller itself is needed here, not just its name, because its collector decides which
    // of the two questions is asked.
    if (SourceController* collecting = firstMatching(controllers, holdsCollectedItems))
        return {collecting->collectorHoldsDeletionSurvivors() ? TerminationQuestion::DeletionSurvivors
                                                              : TerminationQuestion::NonEmptyCollector,
                collecting->source()->displayName()};
    return {TerminationQuestion::Nothing, {}};
}

// True means quitting has to wait for an answer. That includes the case where a warning already
// shows and showTerminationAlert merely brings the window forward.
bool MainWindowController::showTerminationQuestionIfNeeded()
{
    const auto [question, name] = terminationQuestionNow();
    switch (question) {
    case TerminationQuestion::Deleting:
        showDeletingApplicationTerminationAlertForSourceDisplayName(name);
        return true;
    case TerminationQuestion::CountingDown:
        showHeldCountdownApplicationTerminationAlertForSourceDisplayName(name);
        return true;
    case TerminationQuestion::Scanning:
        showScanningApplicationTerminationAlertForSourceDisplayName(name);
        return true;
    case TerminationQuestion::NonEmptyCollector:
        showNonEmptyCollectorApplicationTerminationAlertForSourceDisplayName(name);
        return true;
    case TerminationQuestion::DeletionSurvivors:
        // The user did try: the question says what stayed, not that nothing was deleted.
        showTerminationAlert("Main_Alert_QuitWarning_NonEmptyCollector_Title",
                             "Main_Alert_QuitWarning_DeletionSurvivors_Message", question, name);
        return true;
    case TerminationQuestion::Nothing:
        break;
    }
    return false;
}

bool MainWindowController::isShowingTerminationAlert() const
{
    // The alert is held weakly, so one that is destroyed or has no window any more counts as not
    // showing.
    const auto alert = terminationAlert_.lock();
    return alert && alert->window();
}

void MainWindowController::showTerminationAlert(const char* titleKey, const char* messageKey,
                                                TerminationQuestion question, const std::string& name)
{
    // A second Ctrl+Q (or a close) while the warning shows asks nothing new.
    if (isShowingTerminationAlert()) {
        showWindow();
        return;
    }
    // The Deleting question holds countdowns too, since a second source may be counting down while
    // the first deletes.
    if (question == TerminationQuestion::Deleting || question == TerminationQuestion::CountingDown)
        holdCountdownsForTerminationQuestion();
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(text(titleKey));
    QString message = text(messageKey);
    message.replace(QLatin1String("%@"), QString::fromStdString(name));
    alert->setInformativeText(message);
    // The order of the buttons fixes the responses: Cancel is FirstButtonReturn and Quit is
    // FirstButtonReturn + 1, which applicationTerminationAlertDidEndWithResult relies on.
    alert->addButtonWithTitle(text("Main_Alert_QuitWarning_Cancel"));
    alert->addButtonWithTitle(text("Main_Alert_QuitWarning_Quit"));
    terminationAlert_ = alert;
    // Question and name are kept together as the state that checkTerminationQuestion compares with
    // the current one. A held countdown must therefore go on reporting isCountingDown(), or its
    // question would be withdrawn at the next check.
    terminationSubject_ = {question, name};
    // Runs on the main queue by the controller's clock, first after one full interval and then at
    // the same pace until endTerminationQuestion cancels it.
    terminationQuestionCheck_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    const auto every = dispatch::fromSeconds(kTerminationQuestionCheckInterval);
    terminationQuestionCheck_.setTimer(every, every);
    terminationQuestionCheck_.setEventHandler([this] { checkTerminationQuestion(); });
    terminationQuestionCheck_.resume();
    showAlert(alert, [this](int response) { applicationTerminationAlertDidEndWithResult(response); });
}

void MainWindowController::holdCountdownsForTerminationQuestion()
{
    // The countdowns wait for the answer: behind the question they would
    // delete what the user may be quitting to keep.
    for (SourceController* controller : quitQuestionControllers()) {
        if (!controller || !controller->isCountingDown())
            continue;
        // A weak reference lets a source go away while the question shows. A controller that gives
        // none is passed over before the pause, because nothing could resume it later.
        std::weak_ptr<SourceController> held = controller->weak_from_this();
        if (held.expired())
            continue;
        controller->pauseCountdown();
        pausedCountdowns_.push_back(std::move(held));
    }
}

void MainWindowController::showDeletingApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    showTerminationAlert("Main_Alert_QuitWarning_Deleting_Title", "Main_Alert_QuitWarning_Deleting_Message",
                         TerminationQuestion::Deleting, name);
}

void MainWindowController::showHeldCountdownApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    // Said as held, not as running: until the answer nothing is deleted, and
    // Quit keeps every collected item.
    showTerminationAlert("Main_Alert_QuitWarning_CountdownHeld_Title", "Main_Alert_QuitWarning_CountdownHeld_Message",
                         TerminationQuestion::CountingDown, name);
}

void MainWindowController::showScanningApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    showTerminationAlert("Main_Alert_QuitWarning_Scanning_Title", "Main_Alert_QuitWarning_Scanning_Message",
                         TerminationQuestion::Scanning, name);
}

void MainWindowController::showNonEmptyCollectorApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    showTerminationAlert("Main_Alert_QuitWarning_NonEmptyCollector_Title",
                         "Main_Alert_QuitWarning_NonEmptyCollector_Message", TerminationQuestion::NonEmptyCollector,
                         name);
}

void MainWindowController::checkTerminationQuestion()
{
    const auto alert = terminationAlert_.lock();
    // The alert is gone without an answer having been handled: the timer stops and the held
    // countdowns go on.
    if (!alert || !alert->window()) {
        endTerminationQuestion(false);
        return;
    }
    // Both parts must match. If A finishes deleting while B still deletes, the question is the
    // same but the name is not, so the warning about A is withdrawn.
    if (!terminationSubject_ || terminationQuestionNow() == *terminationSubject_)
        return;
    // What it asked about has ended: the warning would now say something untrue.
    endTerminationQuestion(false);
    // The flag makes applicationTerminationAlertDidEndWithResult ignore the response that
    // cancelSheet delivers, so a withdrawal does not reach the handler as the user's Cancel.
    isWithdrawingTerminationQuestion_ = true;
    alert->cancelSheet(SkinnedAlert::FirstButtonReturn);
    isWithdrawingTerminationQuestion_ = false;
    if (terminationQuestionWithdrawn_)
        terminationQuestionWithdrawn_();
}

// Ends the timer, the subject and the pauses together, whichever way the question ended. A second
// call finds all three cleared and does nothing.
void MainWindowController::endTerminationQuestion(bool stopCountdowns)
{
    if (terminationQuestionCheck_) {
        terminationQuestionCheck_.cancel();
        terminationQuestionCheck_ = dispatch::Source();
    }
    terminationSubject_.reset();
    // The list is emptied before the loop, so a call that comes back here while countdowns are
    // being settled finds none to settle twice.
    for (const auto& held : std::exchange(pausedCountdowns_, {})) {
        const auto controller = held.lock();
        if (!controller)
            continue;
        if (stopCountdowns) {
            if (controller->isCountingDown())
                controller->stopCountdown();
        } else {
            controller->resumeCountdown();
        }
    }
}

void MainWindowController::applicationTerminationAlertDidEndWithResult(int response)
{
    if (isWithdrawingTerminationQuestion_)
        return;
    // Any response other than the second button counts as staying, which resumes the countdowns.
    const bool quit = response == SkinnedAlert::FirstButtonReturn + 1;
    // Countdowns are settled before the handler hears the answer, so on Quit they are already
    // stopped when it acts.
    endTerminationQuestion(quit);
    if (terminationAlertHandler_)
        terminationAlertHandler_(quit);
}

// Without a handler the window may close.
bool MainWindowController::windowShouldClose()
{
    return !windowShouldClose_ || windowShouldClose_();
}

void MainWindowController::showAlert(const std::shared_ptr<SkinnedAlert>& alert, std::function<void(int)> completion)
{
    // Brings a visible window to the front; this step does not show a hidden one.
    if (window_->isVisible())
        showWindow();
    // The innermost alert shown on the window takes the new one.
    QWidget* host = window_;
    // Each pass moves one sheet deeper and then searches the whole list again, since its order
    // need not follow the nesting. With sheet A on the window and B on A, two passes move the host
    // to A and then B, and a third finds nothing and ends the loop.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& shown : SkinnedAlert::globalInstances()) {
            QDialog* sheet = shown->window();
            if (sheet && sheet != host && sheet->isVisible() && sheet->parentWidget() == host) {
                host = sheet;
                moved = true;
                break;
            }
        }
    }
    alert->beginSheetModalForWindow(host, std::move(completion));
}

// Actions not named here are enabled.
bool MainWindowController::validateMenuItem(const QByteArray& action) const
{
    if (action == "showSourcePage")
        return isShowingReportPage();
    if (action == "toggleFullScreen")
        return !isShowingSheet();
    return true;
}

void MainWindowController::logScanningTasks() const
{
    sourcePage_->logScanningTasks();
}

} // namespace qv::window
