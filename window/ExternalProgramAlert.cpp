/*
 * Composes localized alerts about programs the desktop lacks, and hands paths to the file manager.
 * The public functions build a title and a message from text keys and pass both to showAlert,
 * which logs them and puts a one-button alert on the main window if there is one.
 * ShowInFileManager ends in the missing-program alert when the file manager reports Failed; other
 * outcomes stay silent.
 */
#include "window/ExternalProgramAlert.h"

#include <QDialog>

#include "platform/core/LocalizedText.h"
#include "platform/core/Log.h"
#include "platform/desktop/FileManager.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/skin/Skins.h"
#include "window/MainWindowController.h"

namespace qv::window {

namespace {

std::string text(const char* key) { return localizedString("ExternalPrograms", key); }

// A package that brings a file manager answering on the session bus.
constexpr const char* kFileManagerPackage = "nautilus";

// `keptWhole`: the names in `message` the alert never breaks across lines.
void showAlert(const std::string& title, const std::string& message, const std::vector<std::string>& keptWhole = {})
{
    // Logged before the window check, so the text is kept even when the function returns early.
    QV_LOG("%s %s", title.c_str(), message.c_str());
    MainWindowController* main = MainWindowController::shared();
    if (!main)
        return;
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(QString::fromStdString(title));
    QStringList names;
    for (const std::string& name : keptWhole)
        names << QString::fromStdString(name);
    alert->setInformativeText(QString::fromStdString(message), names);
    alert->addButtonWithTitle(QString::fromStdString(text("External_OK")));
    main->showAlert(alert, [](int) {});
}

// "It looked for: ...", each command and package named as typed.
std::string lookedForMessage(const std::vector<ExternalProgram>& lookedFor)
{
    // {"xdg-open", "xdg-utils"} becomes "xdg-open", a space and the package phrase with
    // "xdg-utils" filled in; with an empty package the command stands alone.
    std::vector<std::string> named;
    for (const ExternalProgram& program : lookedFor)
        named.push_back(program.package.empty()
                            ? program.command
                            : program.command + " " + insertIntoFormat(text("External_Missing_Package"), program.package));
    // A single entry picks the singular text; any other count takes the general one.
    return insertIntoFormat(text(lookedFor.size() == 1 ? "External_Missing_Message_One" : "External_Missing_Message"),
                            localizedList(named));
}

} // namespace

void ShowExternalProgramAlert(const char* titleKey, const char* messageKey, const std::string& detail)
{
    showAlert(text(titleKey), insertIntoFormat(text(messageKey), detail));
}

void ShowExternalProgramMissingAlert(const char* whatKey, const std::vector<ExternalProgram>& lookedFor)
{
    // Command and package go in as separate names, because the message joins them with a localized
    // phrase that may still wrap.
    std::vector<std::string> names;
    for (const ExternalProgram& program : lookedFor) {
        names.push_back(program.command);
        names.push_back(program.package);
    }
    showAlert(insertIntoFormat(text("External_Missing_Title"), text(whatKey)), lookedForMessage(lookedFor), names);
}

void ShowInFileManager(const std::vector<std::string>& paths, FileManagerView view)
{
    desktop::FileManager& manager = desktop::SharedFileManager();
    const auto outcome = view == FileManagerView::Reveal ? manager.revealItems(paths) : manager.showItemProperties(paths);
    if (outcome == desktop::FileManager::Outcome::Failed)
        // A bus name is nothing to install: the file manager that answers
        // to it (desktop::FileManager::kService) is named by its package.
        ShowExternalProgramMissingAlert(
            "External_FileManager",
            {{insertIntoFormat(text("External_FileManagerService"), kFileManagerPackage), {}}, {"xdg-open", "xdg-utils"}});
}

} // namespace qv::window
