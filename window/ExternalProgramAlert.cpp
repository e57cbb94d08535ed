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

// The log has `message`; the alert shows `shown` where it is given.
void showAlert(const std::string& title, const std::string& message, const std::string* shown = nullptr)
{
    QV_LOG("%s %s", title.c_str(), message.c_str());
    MainWindowController* main = MainWindowController::shared();
    if (!main)
        return;
    auto alert = SkinnedAlert::create(SkinnedAlertStylesShared());
    alert->setMessageText(QString::fromStdString(title));
    alert->setInformativeText(QString::fromStdString(shown ? *shown : message));
    alert->addButtonWithTitle(QString::fromStdString(text("External_OK")));
    main->showAlert(alert, [](int) {});
}

std::string asWritten(const std::string& name) { return name; }

// `name` with each hyphen made a non-breaking one (U+2011), so that a
// narrow alert wraps "gnome-disk-utility" before it, never inside it.
std::string wholeOnOneLine(const std::string& name)
{
    std::string whole;
    for (const char c : name)
        whole += c == '-' ? std::string("\u2011") : std::string(1, c);
    return whole;
}

// "It looked for: ...", each command and package written by `write`.
std::string lookedForMessage(const std::vector<ExternalProgram>& lookedFor,
                             std::string (*write)(const std::string&))
{
    std::vector<std::string> named;
    for (const ExternalProgram& program : lookedFor)
        named.push_back(program.package.empty()
                            ? write(program.command)
                            : write(program.command) + " "
                                  + insertIntoFormat(text("External_Missing_Package"), write(program.package)));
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
    // The log keeps the names as typed, for a search or a copy.
    const std::string shown = lookedForMessage(lookedFor, wholeOnOneLine);
    showAlert(insertIntoFormat(text("External_Missing_Title"), text(whatKey)), lookedForMessage(lookedFor, asWritten),
              &shown);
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
