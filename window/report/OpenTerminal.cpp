#include "window/report/OpenTerminal.h"

#include "platform/core/Log.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qv {

bool IsPathSafeForTerminal(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool OpenTerminalAtPath(const std::string& path)
{
    if (!IsPathSafeForTerminal(path) || !QFileInfo(QString::fromStdString(path)).isDir())
        return false;
    // Debian's choice of terminal first, then the common ones.
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty() && QProcess::startDetached(program, {}, QString::fromStdString(path)))
            return true;
    }
    QV_LOG("No terminal could be started");
    return false;
}

} // namespace qv
