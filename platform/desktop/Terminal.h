#pragma once
// Opens a terminal window in a folder. The program is started by argument
// vector with the folder as its working directory: no shell ever sees the
// path, so no name can run a command.

#include <QString>
#include <QStringList>

namespace qv {

// The terminals tried in order: the system's choice, then well-known ones.
QStringList terminalCandidates();
// The first candidate found on PATH; empty when none is.
QString findTerminal();
// False when no terminal was found, the folder is not one, or it did not start.
bool openTerminalAtPath(const QString& folder);

} // namespace qv
