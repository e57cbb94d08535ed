#include "app/feedback/FeedbackController.h"

#include <QCoreApplication>
#include <QTimer>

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

void FeedbackController::startUp()
{
    initializeComponents();
    const CrashReportStore store;
    const std::optional<CrashReport> report = store.takeNewest();
    CrashReportStore::installFatalSignalHandler(store.folder());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        WindowRestoration::saveOpenWindows();
    });
    // After the main window is up.
    QTimer::singleShot(0, QCoreApplication::instance(), [report] {
        WindowRestoration::restoreWindows();
        if (report) {
            const QString path = report->path;
            // The window stays after a failed send; it ends once the report
            // is sent or let go, and only then does its file go.
            DFCrashReportWindowController::singleton().showStoredReport(
                *report, [path](DFCrashReportWindowController::Outcome outcome) {
                    if (outcome != DFCrashReportWindowController::Outcome::SendFailed)
                        CrashReportStore::remove(path);
                });
        }
    });
}

void FeedbackController::provideFeedback()
{
    DFFeedbackWindowController& window = DFFeedbackWindowController::singleton();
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
