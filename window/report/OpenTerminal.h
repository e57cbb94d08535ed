#pragma once
// Opens the desktop's terminal in a folder: the program runs by argument
// vector with the folder as its working directory, never through a shell.

#include "window/ExternalProgramAlert.h"

#include <string>
#include <vector>

namespace qv {

// Whether a path may be handed to another program: absolute, without
// control characters (a newline or escape in a name must not reach a terminal).
bool IsPathSafeForTerminal(const std::string& path);

// The terminals looked for, Debian's choice first, with their packages.
const std::vector<window::ExternalProgram>& TerminalPrograms();

// False when the path is refused or no terminal could be started; with
// `outNoTerminal`, whether it was the terminal that was missing.
bool OpenTerminalAtPath(const std::string& path, bool* outNoTerminal = nullptr);

// As OpenTerminalAtPath; a missing terminal is told in an alert that names
// the ones looked for.
bool OpenTerminalAtPathOrAlert(const std::string& path);

} // namespace qv
