#pragma once
// Opens the desktop's terminal in a folder: the program runs by argument
// vector with the folder as its working directory, never through a shell.

#include <string>

namespace qv {

// Whether a path may be handed to another program: absolute, without
// control characters (a newline or escape in a name must not reach a terminal).
bool IsPathSafeForTerminal(const std::string& path);

// False when the path is refused or no terminal could be started.
bool OpenTerminalAtPath(const std::string& path);

} // namespace qv
