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

namespace {

// Markers go in as single private-use characters and are spelt out at the
// end, so that a later name cannot match inside an earlier marker (a login
// "user" in "<user name>").
const QString kMarkers[] = {QStringLiteral("<user name>"), QStringLiteral("<other user>"),
                            QStringLiteral("<user full name>"), QStringLiteral("<host name>")};
enum Marker { UserName, OtherUser, FullName, HostName };
QChar placeholder(Marker marker) { return QChar(0xE000 + int(marker)); }

QString spellOutMarkers(QString text)
{
    for (int marker = UserName; marker <= HostName; ++marker)
        text.replace(placeholder(Marker(marker)), kMarkers[marker]);
    return text;
}

// Whether the match at `position` sits in a path: its run of characters up
// to the last blank or quote has a slash before it.
bool isInsidePath(const QString& text, qsizetype position)
{
    for (qsizetype i = position - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == u'/')
            return true;
        if (c.isSpace() || c == u'"' || c == u'\'' || c == u'(' || c == u'[' || c == u'<' || c == u',')
            return false;
    }
    return false;
}

// Rebuilds `text` with the capture `group` of each match replaced by what
// `replacement` answers; a null answer leaves that match alone.
template <typename Replacement>
void replaceMatches(QString& text, const QRegularExpression& pattern, int group, Replacement replacement)
{
    QString result;
    qsizetype copied = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString with = replacement(match);
        if (with.isNull())
            continue;
        result += QStringView(text).mid(copied, match.capturedStart(group) - copied);
        result += with;
        copied = match.capturedEnd(group);
    }
    if (copied == 0)
        return;
    result += QStringView(text).mid(copied);
    text = result;
}

// Replaces `name` where it stands as a whole word outside a path.
void replaceWord(QString& text, const QString& name, Marker marker)
{
    if (name.isEmpty())
        return;
    const QRegularExpression word(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(name) +
                                      QStringLiteral("(?![\\w-])"),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
    replaceMatches(text, word, 0, [&](const QRegularExpressionMatch& match) {
        return isInsidePath(text, match.capturedStart()) ? QString() : QString(placeholder(marker));
    });
}

// The folder names under the places users' files live.
void replaceUserFolders(QString& text, const QString& shortName)
{
    static const QRegularExpression folder(
        QStringLiteral("(?<![\\w.-])((?:/var)?/home|(?:/run)?/media)/([^/\\s\"'<>:]+)"));
    replaceMatches(text, folder, 2, [&](const QRegularExpressionMatch& match) {
        const bool ours = !shortName.isEmpty() && match.captured(2).compare(shortName, Qt::CaseInsensitive) == 0;
        return QString(placeholder(ours ? UserName : OtherUser));
    });
}

} // namespace

QString DFAnonymizeString(const QString& text, const DFUserIdentity& identity)
{
    if (text.isNull())
        return text;
    QString result = text;
    QString home = identity.homePath;
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    if (home.size() > 1) {
        static const QRegularExpression boundary(QStringLiteral("(?=/|$|[^\\w.-])"));
        const QRegularExpression homePattern(QRegularExpression::escape(home) + boundary.pattern());
        result.replace(homePattern, QStringLiteral("~"));
    }
    replaceUserFolders(result, identity.shortName.trimmed());
    // Longest first: the full name may hold the short name.
    replaceWord(result, identity.fullName.trimmed(), FullName);
    replaceWord(result, identity.shortName.trimmed(), UserName);
    replaceWord(result, identity.hostName.trimmed(), HostName);
    result = spellOutMarkers(std::move(result));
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
