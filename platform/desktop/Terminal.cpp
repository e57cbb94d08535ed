/*
 * Looks for a terminal by trying fixed names on PATH in order, then starts it in the given folder.
 * Nothing is remembered, so each call searches again and finds a terminal installed since.
 */
#include "platform/desktop/Terminal.h"

#include "platform/core/Log.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qv {

QStringList terminalCandidates()
{
    return {QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
            QStringLiteral("xfce4-terminal"),      QStringLiteral("mate-terminal"),  QStringLiteral("lxterminal"),
            QStringLiteral("tilix"),               QStringLiteral("alacritty"),      QStringLiteral("kitty"),
            QStringLiteral("xterm")};
}

QString findTerminal()
{
    for (const QString& name : terminalCandidates()) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty())
            return program;
    }
    return {};
}

bool openTerminalAtPath(const QString& folder)
{
    // Checked before the search, so a file or a missing path returns without a log line about
    // terminals.
    if (!QFileInfo(folder).isDir())
        return false;
    const QString program = findTerminal();
    if (program.isEmpty()) {
        QV_LOG("No terminal program found");
        return false;
    }
    return QProcess::startDetached(program, {}, folder);
}

} // namespace qv
