#include "app/UrlCommand.h"

#include "cloud/http/HttpHelpers.h"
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

std::unique_ptr<UrlCommandProtocol> UrlCommandFactory::factoryCommandWithUrl(const QString& url)
{
    // Read by hand rather than through QUrl, which would normalise the text
    // the grammar is defined on.
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !supportsUrlScheme(url.left(colon)))
        return nullptr;
    const QString specifier = url.mid(colon + 1);
    if (specifier.isEmpty())
        return nullptr;
    const qsizetype question = specifier.indexOf(QLatin1Char('?'));
    const QString name = question < 0 ? specifier : specifier.left(question);
    const QMap<QString, QString> query =
        question < 0 ? QMap<QString, QString>() : HttpQueryParamsFromString(specifier.mid(question + 1));
    if (name.compare(QLatin1String("scan"), Qt::CaseInsensitive) == 0)
        return ScanFolderUrlCommand::newWithPath(query.value(QStringLiteral("path")));
    return nullptr;
}

} // namespace qv::app
