#include "app/feedback/DFAnonymizeString.h"

#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace qv {

DFUserIdentity DFUserIdentity::current()
{
    DFUserIdentity identity;
    const uid_t uid = getuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        identity.shortName = QString::fromLocal8Bit(found->pw_name);
        identity.homePath = QString::fromLocal8Bit(found->pw_dir);
        // The full name is the first comma-separated field of the comment.
        identity.fullName = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(u',', 0, 0).trimmed();
    }
    if (const QByteArray home = qgetenv("HOME"); !home.isEmpty())
        identity.homePath = QString::fromLocal8Bit(home);
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        identity.hostName = QString::fromLocal8Bit(host);
    return identity;
}

QString DFAnonymizeString(const QString& text)
{
    return DFAnonymizeString(text, DFUserIdentity::current());
}

QString DFAnonymizeString(const QString& text, const DFUserIdentity& identity)
{
    if (text.isNull())
        return text;
    QString result = text;
    // Longest first: the home folder holds the short name, the full name may.
    auto replace = [&result](const QString& what, const QString& marker) {
        if (!what.trimmed().isEmpty())
            result.replace(what, marker, Qt::CaseInsensitive);
    };
    QString home = identity.homePath;
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    if (home.size() > 1) {
        static const QRegularExpression boundary(QStringLiteral("(?=/|$|[^\\w.-])"));
        const QRegularExpression homePattern(QRegularExpression::escape(home) + boundary.pattern());
        result.replace(homePattern, QStringLiteral("~"));
    }
    replace(identity.fullName, QStringLiteral("<user full name>"));
    replace(identity.shortName, QStringLiteral("<user name>"));
    replace(identity.hostName, QStringLiteral("<host name>"));
    static const QRegularExpression mac(
        QStringLiteral("\\b[0-9A-Fa-f]{2}([:-])(?:[0-9A-Fa-f]{2}\\1){4}[0-9A-Fa-f]{2}\\b"));
    result.replace(mac, QStringLiteral("<MAC address>"));
    // "Serial Number: X", "serial=X", "Serial (system): X": the label stays.
    static const QRegularExpression serial(QStringLiteral("(\\bserial[^:=\\n]{0,40}[:=][ \\t]*)[^\\n]*\\S"),
                                           QRegularExpression::CaseInsensitiveOption);
    result.replace(serial, QStringLiteral("\\1<serial number>"));
    return result;
}

} // namespace qv
