#pragma once
// The alert on the main window when a command needs a program of the desktop
// that is not there (the disk tool, a file manager, a terminal, the handler
// of addresses): it names what was looked for, so the user knows what to
// install. Main thread only; without a main window it only logs.

#include <string>
#include <vector>

namespace qv::window {

// `whatKey`: the [ExternalPrograms] text naming the kind ("the disk tool");
// `lookedFor`: the programs or services that were looked for, in order.
void ShowExternalProgramMissingAlert(const char* whatKey, const std::vector<std::string>& lookedFor);

// An alert with the [ExternalPrograms] title and message of these keys; the
// message's "%@" gets `detail`.
void ShowExternalProgramAlert(const char* titleKey, const char* messageKey, const std::string& detail);

// Hands local paths to the desktop's file manager, selected in their folder
// or in its properties window; when neither a file manager nor xdg-open takes
// them, the missing-program alert says what was looked for.
enum class FileManagerView { Reveal, Properties };
void ShowInFileManager(const std::vector<std::string>& paths, FileManagerView view);

} // namespace qv::window
