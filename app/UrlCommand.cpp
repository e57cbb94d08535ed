/*
 * Turns the text of a launch URL into a command object and runs it against the shared main window.
 * The factory walks the text from left to right, scheme, command name, then query, and stops at
 * the first part that does not fit, returning null with a reason. A command that comes out of it
 * holds an absolute path, and executeAfterWindowActivation() hands that to the window, whose
 * answer decides success.
 */
#include "app/UrlCommand.h"

#include <QMap>

#include "window/MainWindowController.h"

namespace qv::app {

std::unique_ptr<ScanFolderUrlCommand> ScanFolderUrlCommand::newWithPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    return std::unique_ptr<ScanFolderUrlCommand>(new ScanFolderUrlCommand(path));
}

bool ScanFolderUrlCommand::executeAfterWindowActivation()
{
    window::MainWindowController* window = window::MainWindowController::shared();
    // shared() can be null, and then nothing is scanned and the reason is UnknownCommand, the same
    // as for an empty path.
    if (path_.isEmpty() || !window) {
        refusal_ = window::PathRefusal::UnknownCommand;
        return false;
    }
    return window->applicationOpenFile(path_.toStdString(), &refusal_) == window::MainWindowController::kOpenFileScan;
}

bool UrlCommandFactory::supportsUrlScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String(kScheme), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<UrlCommandProtocol> UrlCommandFactory::factoryCommandWithUrl(const QString& url,
                                                                          window::PathRefusal* refusal)
{
    auto refuse = [refusal](window::PathRefusal why) -> std::unique_ptr<UrlCommandProtocol> {
        if (refusal)
            *refusal = why;
        return nullptr;
    };
    if (refusal)
        *refusal = window::PathRefusal::None;
    // Read by hand rather than through QUrl, which would normalise the text
    // the grammar is defined on.
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // A colon missing (-1) or at the very start (0) leaves no scheme to compare.
    if (colon <= 0 || !supportsUrlScheme(url.left(colon)))
        return refuse(window::PathRefusal::UnknownCommand);
    const QString specifier = url.mid(colon + 1);
    if (specifier.isEmpty())
        return refuse(window::PathRefusal::UnknownCommand);
    const qsizetype question = specifier.indexOf(QLatin1Char('?'));
    const QString name = question < 0 ? specifier : specifier.left(question);
    if (name.compare(QLatin1String("scan"), Qt::CaseInsensitive) != 0)
        return refuse(window::PathRefusal::UnknownCommand);
    QMap<QString, QByteArray> query;
    if (question >= 0) {
        // The form encoding: "key=value" pairs (others are skipped), "+" a
        // blank, read before the escapes so that "%2B" stays a plus sign.
        for (const QString& pair : specifier.mid(question + 1).split(QLatin1Char('&'))) {
            // An equals sign inside a value has to be escaped as "%3D", since "path=/a=b" splits
            // into three parts and is skipped.
            const QStringList parts = pair.split(QLatin1Char('='));
            if (parts.size() != 2)
                continue;
            if (query.contains(parts[0]))
                return refuse(window::PathRefusal::RepeatedUrlKey);
            QString value = parts[1];
            // "a+b%2Bc" becomes "a b%2Bc" here and "a b+c" once the escapes are decoded.
            value.replace(QLatin1Char('+'), QLatin1Char(' '));
            query.insert(parts[0], QByteArray::fromPercentEncoding(value.toUtf8()));
        }
    }
    const QByteArray path = query.value(QStringLiteral("path"));
    if (path.isEmpty())
        return refuse(window::PathRefusal::UnknownCommand);
    // Checked on the decoded bytes, so "%00" and "%2F" have already turned into the characters
    // they stand for.
    if (path.contains('\0'))
        return refuse(window::PathRefusal::NulInUrl);
    if (!path.startsWith('/'))
        return refuse(window::PathRefusal::RelativeUrlPath);
    return ScanFolderUrlCommand::newWithPath(QString::fromUtf8(path));
}

} // namespace qv::app
