/*
 * Shows files, or their properties, in the desktop's file manager through a D-Bus call on the
 * session bus. Both requests take one path: if no file manager is running or can be started by the
 * bus, the parent folder of the first item is opened instead, and the same happens later if the
 * call comes back with an error. The call does not wait for its reply, so the outcome returned
 * only says which way was taken.
 */
#include "platform/desktop/FileManager.h"

#include "platform/core/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QUrl>

namespace qv::desktop {

namespace {

// True means that the program was started, not that a folder was shown. The path is passed as one
// argument without a shell, so blanks and quotes in it need no escaping.
bool openWithXdgOpen(const std::string& folderPath)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(folderPath)});
}

} // namespace

FileManager::FileManager() : FileManager(QDBusConnection::sessionBus(), openWithXdgOpen) {}

// `calls_` is the parent of every reply watcher and the context of its handler, so no handler runs
// once the file manager object is gone.
FileManager::FileManager(QDBusConnection bus, FolderOpener opener)
    : bus_(std::move(bus)), opener_(std::move(opener)), calls_(std::make_unique<QObject>())
{
}

FileManager::~FileManager() = default;

// Works on the text alone: "/home/a/" is trimmed to "/home/a" and gives "/home"; "/a", "/" and a
// name without a slash give "/".
std::string FileManager::parentFolder(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return trimmed.substr(0, slash);
}

bool FileManager::fileManagerIsAvailable()
{
    if (!bus_.isConnected() || !bus_.interface())
        return false;
    const QString service = QString::fromLatin1(kService);
    if (bus_.interface()->isServiceRegistered(service).value())
        return true;
    // A file manager that the bus starts on demand.
    const QDBusReply<QStringList> activatable = bus_.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

FileManager::Outcome FileManager::call(const char* method, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return Outcome::Failed;
    const std::string folder = parentFolder(paths.front());
    // Holds copies of the opener and the folder, because the reply handler may run it long after
    // this function has returned.
    auto openParent = [opener = opener_, folder] {
        return opener && opener(folder) ? Outcome::OpenedParentFolder : Outcome::Failed;
    };
    if (!fileManagerIsAvailable())
        return openParent();
    QStringList uris;
    for (const std::string& path : paths)
        uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          QString::fromLatin1(kInterface),
                                                          QString::fromLatin1(method));
    message << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), calls_.get());
    // `method` is kept as a bare pointer until the reply, so it must stay valid that long; both
    // callers pass string literals.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(), [watcher, openParent, method](auto*) {
        if (watcher->isError()) {
            QV_LOG("The file manager refused %s: %s", method, qPrintable(watcher->error().message()));
            // The result is dropped, as the caller already has its answer.
            openParent();
        }
        // Deleted later, not here, because the watcher is still emitting the signal that runs this
        // handler.
        watcher->deleteLater();
    });
    return Outcome::SentToFileManager;
}

FileManager::Outcome FileManager::revealItems(const std::vector<std::string>& paths) { return call("ShowItems", paths); }

FileManager::Outcome FileManager::showItemProperties(const std::vector<std::string>& paths)
{
    return call("ShowItemProperties", paths);
}

FileManager& SharedFileManager()
{
    // Created on the first call, which is when it takes the session bus connection.
    static FileManager manager;
    return manager;
}

} // namespace qv::desktop
