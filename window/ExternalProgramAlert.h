#pragma once
// The alert on the main window when a command needs a program of the desktop
// that is not there (the disk tool, a file manager, a terminal, the handler
// of addresses): it names what was looked for, so the user knows what to
// install. Main thread only; without a main window it only logs.

#include <string>
#include <vector>

namespace qv::window {

// A program looked for, or the words for what answers a service (a bus
// name is nothing to install), and the Debian package that brings it (empty
// where none does alone: an alternative's name, or one the words name), so
// that the alert says what to install, as the helper's advice names
// pkexec's. The alert keeps each name whole on one line.
struct ExternalProgram {
    std::string command;
    std::string package;
};

// `whatKey`: the [ExternalPrograms] text naming the kind ("the disk tool");
// `lookedFor`: what was looked for, in order.
void ShowExternalProgramMissingAlert(const char* whatKey, const std::vector<ExternalProgram>& lookedFor);

// An alert with the [ExternalPrograms] title and message of these keys; the
// message's "%@" gets `detail`.
void ShowExternalProgramAlert(const char* titleKey, const char* messageKey, const std::string& detail);

// Hands local paths to the desktop's file manager, selected in their folder
// or in its properties window; when neither a file manager nor xdg-open takes
// them, the missing-program alert says what was looked for.
enum class FileManagerView { Reveal, Properties };
void ShowInFileManager(const std::vector<std::string>& paths, FileManagerView view);

} // namespace qv::window
