/*
 * Wires the feedback kit into the application's life. startUp() sets up both windows, reads the
 * stored crash reports, installs the fatal signal handler and arranges for window states to be
 * saved at quit. Window restoration and the report offers wait for the event loop, where each
 * report's outcome callback leads on to the next report. The menu and error entries prepare the
 * shared feedback window and then show it.
 */
#include "app/feedback/FeedbackController.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <vector>

#include "app/AppInfo.h"
#include "app/feedback/CrashReportStore.h"
#include "app/WindowRestoration.h"
#include "app/feedback/DFCrashReportWindowController.h"
#include "app/feedback/DFFeedbackWindowController.h"
#include "uikit/skin/DialogSkin.h"

namespace qv {

FeedbackController& FeedbackController::singleton()
{
    static FeedbackController shared;
    return shared;
}

void FeedbackController::initializeComponents()
{
    const QString feedback = DFFeedbackSender::feedbackURL();
    DFFeedbackWindowController::initializeWithFeedbackUrl(feedback, DFSystemProfileFetcher::kApplicationDataTypes);
    DFCrashReportWindowController::initializeWithFeedbackUrl(feedback, QString::fromStdString(AppInfo::updateURL()),
                                                             SkinCrashReportIcon,
                                                             DFSystemProfileFetcher::kApplicationDataTypes);
    WindowRestoration::registerRestorer(QString::fromLatin1(DFFeedbackWindowController::kRestorationIdentifier),
                                        &DFFeedbackWindowController::restoreWindowWithState);
}

namespace {

// Offers the reports one after another, newest first. A report goes only
// once the user sent it or discarded it (Cancel); one whose window was
// closed, or still open when the application quits, is offered again at the
// next start.
void offerReports(std::shared_ptr<std::vector<CrashReport>> reports, size_t index)
{
    if (index >= reports->size())
        return;
    // The callback's copy of the shared pointer keeps the list alive after startUp() has returned
    // and while a report's window is open.
    DFCrashReportWindowController::singleton().showStoredReport(
        (*reports)[index], [reports, index](DFCrashReportWindowController::Outcome outcome) {
            using Outcome = DFCrashReportWindowController::Outcome;
            if (outcome == Outcome::Sent || outcome == Outcome::Cancelled)
                CrashReportStore::remove((*reports)[index].path);
            // Any outcome leads on to the next report, a closed window included; the size check
            // above ends the chain.
            offerReports(reports, index + 1);
        });
}

} // namespace

void FeedbackController::startUp()
{
    // Comes first, because restoreWindows() below needs the restorer registered here.
    initializeComponents();
    const CrashReportStore store;
    // Read once: a report stored later in this run is not offered before the next start.
    auto reports = std::make_shared<std::vector<CrashReport>>(store.pendingReports());
    CrashReportStore::installFatalSignalHandler(store.folder());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        WindowRestoration::saveOpenWindows();
    });
    // After the main window is up.
    QTimer::singleShot(0, QCoreApplication::instance(), [reports] {
        WindowRestoration::restoreWindows();
        offerReports(reports, 0);
    });
}

void FeedbackController::provideFeedback()
{
    DFFeedbackWindowController& window = DFFeedbackWindowController::singleton();
    // Read from AppInfo on each call, so a changed address is picked up.
    window.setDefaultUserEmail(QString::fromStdString(AppInfo::userEmail()));
    window.showGeneralQuestion();
}

void FeedbackController::requestSupport()
{
    provideFeedback();
}

void FeedbackController::reportBug(const QString& errorDescription)
{
    DFFeedbackWindowController& window = DFFeedbackWindowController::singleton();
    window.setDefaultUserEmail(QString::fromStdString(AppInfo::userEmail()));
    window.setMessage(errorDescription);
    window.showBugReport();
}

} // namespace qv
