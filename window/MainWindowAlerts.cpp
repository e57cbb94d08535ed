// MainWindowController: the warnings shown when quitting while work is under
// way, alerts as sheets on the window, and the window-level commands.

#include "window/MainWindowController.h"

#include <QDialog>

#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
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

std::string firstDisplayName(const std::vector<SourceController*>& controllers,
                             const std::function<bool(SourceController&)>& test)
{
    for (SourceController* controller : controllers)
        if (controller && controller->source() && test(*controller))
            return controller->source()->displayName();
    return {};
}

} // namespace

std::string MainWindowController::firstDeletingControllerDisplayName() const
{
    // A running countdown ends in a deletion: quitting would cut it short too.
    return firstDisplayName(controllersProvider_ ? controllersProvider_() : sourcePage_->sourceControllers(),
                            [](SourceController& c) { return c.isCountingDown() || c.isDeleting(); });
}

std::string MainWindowController::firstScanningControllerDisplayName() const
{
    return firstDisplayName(controllersProvider_ ? controllersProvider_() : sourcePage_->sourceControllers(),
                            [](SourceController& c) { return c.isScanning() || c.isWaiting(); });
}

std::string MainWindowController::firstNonEmptyCollectorControllerDisplayName() const
{
    return firstDisplayName(controllersProvider_ ? controllersProvider_() : sourcePage_->sourceControllers(),
                            [](SourceController& c) { return !c.source()->collector().isEmpty(); });
}

void MainWindowController::showTerminationAlert(const char* titleKey, const char* messageKey, const std::string& name)
{
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(text(titleKey));
    QString message = text(messageKey);
    message.replace(QLatin1String("%@"), QString::fromStdString(name));
    alert->setInformativeText(message);
    alert->addButtonWithTitle(text("Main_Alert_QuitWarning_Cancel"));
    alert->addButtonWithTitle(text("Main_Alert_QuitWarning_Quit"));
    showAlert(alert, [this](int response) { applicationTerminationAlertDidEndWithResult(response); });
}

void MainWindowController::showDeletingApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    showTerminationAlert("Main_Alert_QuitWarning_Deleting_Title", "Main_Alert_QuitWarning_Deleting_Message", name);
}

void MainWindowController::showScanningApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    showTerminationAlert("Main_Alert_QuitWarning_Scanning_Title", "Main_Alert_QuitWarning_Scanning_Message", name);
}

void MainWindowController::showNonEmptyCollectorApplicationTerminationAlertForSourceDisplayName(const std::string& name)
{
    showTerminationAlert("Main_Alert_QuitWarning_NonEmptyCollector_Title",
                         "Main_Alert_QuitWarning_NonEmptyCollector_Message", name);
}

void MainWindowController::applicationTerminationAlertDidEndWithResult(int response)
{
    if (terminationAlertHandler_)
        terminationAlertHandler_(response == SkinnedAlert::FirstButtonReturn + 1);
}

bool MainWindowController::windowShouldClose()
{
    return !windowShouldClose_ || windowShouldClose_();
}

void MainWindowController::showAlert(const std::shared_ptr<SkinnedAlert>& alert, std::function<void(int)> completion)
{
    if (window_->isVisible())
        showWindow();
    // The innermost alert shown on the window takes the new one.
    QWidget* host = window_;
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
