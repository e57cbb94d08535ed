/*
 * Locates the help folder, builds file URLs into it and opens addresses through the desktop's
 * handler. The rest depends on folder(): while it is empty, topicURL and pageURL give an empty URL
 * and mayOpen refuses local files. open() tests for a missing folder, then a refused address, then
 * a failing handler, and each failure shows its own alert and result.
 */
#include "window/HelpBook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/desktop/OpenUrl.h"
#include "window/ExternalProgramAlert.h"

namespace qv::window {

namespace {

QString& folderOverride()
{
    static QString folder;
    return folder;
}

// A file URL of the folder, or an empty one without a folder.
QUrl fileURL(const QString& name, const QString& fragment)
{
    const QString root = HelpBook::folder();
    if (root.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(root + QLatin1Char('/') + name);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

} // namespace

void HelpBook::setFolderOverride(const QString& folder) { folderOverride() = folder; }

QString HelpBook::expectedFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quorvanta/help"));
}

QString HelpBook::folder()
{
    // Looked up anew on each call, so a folder that appears or vanishes is noticed. The canonical
    // path matters to mayOpen, which compares it with a canonical page path.
    const QFileInfo info(expectedFolder());
    return info.isDir() && QFileInfo::exists(info.filePath() + QStringLiteral("/index.html"))
               ? info.canonicalFilePath()
               : QString();
}

QUrl HelpBook::topicURL(const std::string& topic, const std::string& subtopic)
{
    // Anchors are our topic names; anything else opens the index at its top.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    // The subtopic wins when both are given. "disk-map" fails the pattern because of its hyphen,
    // so the URL is index.html without a fragment.
    QString anchor = QString::fromStdString(subtopic.empty() ? topic : subtopic);
    if (!name.match(anchor).hasMatch())
        anchor.clear();
    return fileURL(QStringLiteral("index.html"), anchor);
}

QUrl HelpBook::pageURL(const char* page) { return fileURL(QString::fromLatin1(page), {}); }

bool HelpBook::mayOpen(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        return !url.host().isEmpty();
    if (!url.isLocalFile() || !url.host().isEmpty())
        return false;
    const QString root = folder();
    // Links and ".." are resolved first: the page itself must lie inside.
    const QString page = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added slash keeps a sibling folder such as "help2" from passing as "help". A page that
    // does not exist has an empty canonical path and is refused too.
    return !root.isEmpty() && !page.isEmpty() && page.startsWith(root + QLatin1Char('/'));
}

HelpBook::Result HelpBook::open(const QUrl& url)
{
    // An empty URL is what topicURL and pageURL return without a folder, so this test precedes
    // mayOpen, which would report it as refused.
    if ((url.isEmpty() || url.isLocalFile()) && folder().isEmpty()) {
        ShowExternalProgramAlert("External_NoHelp_Title", "External_NoHelp_Message",
                                 QDir::toNativeSeparators(expectedFolder()).toStdString());
        return Result::NoHelpFolder;
    }
    if (!mayOpen(url)) {
        ShowExternalProgramAlert("External_HelpRefused_Title", "External_HelpRefused_Message",
                                 url.toDisplayString().toStdString());
        return Result::Refused;
    }
    if (!desktop::OpenUrlWithDesktopHandler(url)) {
        ShowExternalProgramMissingAlert("External_UrlHandler", {{"xdg-open", "xdg-utils"}});
        return Result::NoHandler;
    }
    return Result::Opened;
}

} // namespace qv::window
