/*
 * Starts a terminal as a detached process whose working directory is the requested folder. The
 * path is checked first, then the candidates of one fixed list are tried in order until one
 * starts. The alert is given the same list, so what it names and what was tried agree.
 */
#include "window/report/OpenTerminal.h"

#include "platform/core/Log.h"
#include "window/ExternalProgramAlert.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qv {

bool IsPathSafeForTerminal(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // Bytes are read as unsigned so that UTF-8 names pass: the 0xC3 that begins "é" would be
    // negative as a signed char and fall below 0x20.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

const std::vector<window::ExternalProgram>& TerminalPrograms()
{
    // Debian's choice of terminal first (an alternative, which any terminal's
    // package sets), then the common ones.
    static const std::vector<window::ExternalProgram> programs{{"x-terminal-emulator", {}},
                                                               {"gnome-terminal", "gnome-terminal"},
                                                               {"konsole", "konsole"},
                                                               {"xfce4-terminal", "xfce4-terminal"},
                                                               {"xterm", "xterm"}};
    return programs;
}

bool OpenTerminalAtPath(const std::string& path, bool* outNoTerminal)
{
    if (outNoTerminal)
        *outNoTerminal = false;
    if (!IsPathSafeForTerminal(path) || !QFileInfo(QString::fromStdString(path)).isDir())
        return false;
    for (const window::ExternalProgram& terminal : TerminalPrograms()) {
        const QString program = QStandardPaths::findExecutable(QString::fromStdString(terminal.command));
        // A program that is found but does not start does not end the search; the next one is
        // tried.
        if (!program.isEmpty() && QProcess::startDetached(program, {}, QString::fromStdString(path)))
            return true;
    }
    QV_LOG("No terminal could be started");
    if (outNoTerminal)
        *outNoTerminal = true;
    return false;
}

bool OpenTerminalAtPathOrAlert(const std::string& path)
{
    bool noTerminal = false;
    if (OpenTerminalAtPath(path, &noTerminal))
        return true;
    // A refused path leaves the flag false, so it returns false without an alert.
    if (noTerminal)
        window::ShowExternalProgramMissingAlert("External_Terminal", TerminalPrograms());
    return false;
}

} // namespace qv
