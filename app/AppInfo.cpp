/*
 * Answers, through static functions, where the application's pages, folders and settings are and
 * whether it runs sandboxed. While homeURL() is empty, the home, terms, privacy and help functions
 * return pages of the local help folder; the web branches, which add version, system, language and
 * source through urlWithQuery(), run only once it has a value. Settings are opened with the
 * default QSettings constructor, so configureSettings() has to come first. The e-mail address is
 * the one piece of shared mutable state, cached in memory behind a mutex.
 */
#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>
#include <mutex>

#include "platform/core/Locale.h"
#include "app/SoftwareVersion.h"
#include "window/HelpBook.h"

namespace qv {

namespace {

std::string envOrHome(const char* variable, const char* fallbackBelowHome)
{
    // A relative or empty value is passed over, as the XDG base directory rules ask: with
    // XDG_CACHE_HOME=cache and the home folder /home/user, the result is /home/user/.cache.
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return value;
    return QDir::homePath().toStdString() + "/" + fallbackBelowHome;
}

// A page of the help folder as a file URL; empty without the folder.
std::string localPage(const char* page)
{
    return window::HelpBook::pageURL(page).toString(QUrl::FullyEncoded).toStdString();
}

std::mutex emailMutex;
// Null until the first read or write, which tells an address not loaded yet from a stored empty
// one. Read and changed only with emailMutex held.
std::string* cachedEmail = nullptr;

} // namespace

std::string AppInfo::homeURL()
{
    return {};
}

std::string AppInfo::displayHomeURL()
{
    return {};
}

std::string AppInfo::xURL()
{
    return {};
}

std::string AppInfo::homePageURL()
{
    return homeURL().empty() ? localPage("home.html") : homeURL();
}

std::string AppInfo::supportMail()
{
    // No address is built in: an installation that offers support sets one.
    return QSettings().value(QString::fromLatin1(kSupportMailSetting)).toString().trimmed().toStdString();
}

std::string AppInfo::urlWithQuery(const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string query;
    for (const auto& [key, value] : items) {
        if (value.empty())
            continue;
        // The separator depends on what was written, not on the item's position, so skipped items
        // leave no stray "&": topic "a b", an empty subtopic and lang "en" give
        // "?topic=a%20b&lang=en".
        query += query.empty() ? "" : "&";
        // Only the value is escaped; the key goes in as it is and has to be valid in a query
        // already.
        query += key + "="
                 + QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    }
    return query.empty() ? url : url + "?" + query;
}

std::string AppInfo::decorateDocumentationURL(const std::string& url, const std::string& source)
{
    return urlWithQuery(url, {{"appVersion", versionPublic()},
                              {"osVersion", OSXVersion::version().displayName()},
                              {"lang", Locale::currentLocale()->languageID()},
                              {"source", source}});
}

std::string AppInfo::termsOfUseURLWithSource(const std::string& source)
{
    if (homeURL().empty())
        return localPage("terms.html");
    return decorateDocumentationURL(homeURL() + "/eula", source);
}

std::string AppInfo::privacyPolicyURLWithSource(const std::string& source)
{
    if (homeURL().empty())
        return localPage("privacy.html");
    return decorateDocumentationURL(homeURL() + "/privacy", source);
}

std::string AppInfo::helpURLForTopic(const std::string& topic, const std::string& subtopic, const std::string& source)
{
    if (homeURL().empty())
        return window::HelpBook::topicURL(topic, subtopic).toString(QUrl::FullyEncoded).toStdString();
    // urlWithQuery() would drop an empty edition, so it is sent as "Standard" instead.
    return urlWithQuery(homeURL() + "/manual", {{"topic", topic},
                                                 {"subtopic", subtopic},
                                                 {"appVersion", versionPublic()},
                                                 {"appEdition", edition().empty() ? "Standard" : edition()},
                                                 {"osVersion", OSXVersion::version().displayName()},
                                                 {"lang", Locale::currentLocale()->languageID()},
                                                 {"source", source}});
}

std::string AppInfo::provideApplicationSupportPath(bool global, bool shouldCreate)
{
    const std::string path = global ? "/var/lib/" + productName()
                                    : envOrHome("XDG_DATA_HOME", ".local/share") + "/" + productName();
    // mkpath() makes missing parents too and accepts a folder that exists. The path is returned
    // whatever its outcome.
    if (shouldCreate)
        QDir().mkpath(QString::fromStdString(path));
    return path;
}

std::string AppInfo::provideCachesPath()
{
    return envOrHome("XDG_CACHE_HOME", ".cache") + "/" + productName();
}

std::string AppInfo::providePreferencesFilePath()
{
    return QSettings().fileName().toStdString();
}

std::string AppInfo::appFolderPath()
{
    // applicationDirPath() needs the application object; without one the answer is an empty
    // string.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string();
}

std::string AppInfo::userEmail()
{
    std::lock_guard lock(emailMutex);
    if (!cachedEmail)
        cachedEmail = new std::string(QSettings().value(QStringLiteral("Application_userEmail")).toString().toStdString());
    return *cachedEmail;
}

void AppInfo::setUserEmail(const std::string& email)
{
    // Cache and settings change under one lock, so two threads setting different addresses cannot
    // leave one in memory and the other in the file.
    std::lock_guard lock(emailMutex);
    if (!cachedEmail)
        cachedEmail = new std::string;
    *cachedEmail = email;
    QSettings settings;
    settings.setValue(QStringLiteral("Application_userEmail"), QString::fromStdString(email));
    settings.sync();
}

void AppInfo::configureSettings()
{
    // The default QSettings constructor finds its file through these two names; a QSettings made
    // earlier would open a different store.
    QCoreApplication::setOrganizationName(QString::fromStdString(productName()));
    QCoreApplication::setApplicationName(QString::fromStdString(productName()));
    QCoreApplication::setApplicationVersion(QString::fromStdString(versionPublic()));
    QSettings::setDefaultFormat(QSettings::NativeFormat);
}

bool ApplicationSandboxInfo::isSandboxed()
{
    const char* flatpak = std::getenv("FLATPAK_ID");
    const char* snap = std::getenv("SNAP");
    // One sign is enough. A variable that is set but empty counts as absent.
    return (flatpak && *flatpak) || (snap && *snap) || QFileInfo::exists(QStringLiteral("/.flatpak-info"));
}

} // namespace qv
