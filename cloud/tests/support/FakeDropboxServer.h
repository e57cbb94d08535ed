#pragma once
// A fake Dropbox for the tests of cloud/dropbox, on FakeHttpServer: the
// authorisation page (redirects the browser back with a code), the token
// endpoint (code grant with the PKCE check, refresh grant), the current
// account, space usage, the recursive listing with cursors, delete_v2,
// thumbnails, previews and downloads. It checks what every request must carry
// (a known bearer token, the path-root header exactly when a root is set, an
// ASCII "Dropbox-API-Arg" holding a JSON object) and writes each failed check
// to problems(). Scripted replies for a path are served first, in order.

#include "cloud/oauth/BrowserOpener.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "cloud/tests/support/FakePaging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSet>
#include <QStringList>

namespace qv::test {

class FakeDropboxServer {
public:
    FakeDropboxServer();
    bool listen();
    FakeHttpServer& http() { return server_; }
    const FakeHttpServer& http() const { return server_; }
    // Points the Dropbox settings (every host, the app key and secret) at this server.
    void installSettings() const;

    // What the service knows.
    QString accessToken = QStringLiteral("SECRET-ACCESS-DBX-1");
    QString refreshToken = QStringLiteral("SECRET-REFRESH-DBX-1");
    QSet<QString> validAccessTokens{QStringLiteral("SECRET-ACCESS-DBX-1")};
    // The reply of a code exchange; by default the two tokens above as bearer.
    QJsonObject tokenReply;
    // The access token each refresh hands out (valid from then on).
    QString refreshedAccessToken = QStringLiteral("SECRET-ACCESS-DBX-2");
    QJsonObject currentAccount{{"account_id", "dbid:AAA-account"}, {"email", "ada@example.org"}};
    QJsonObject spaceUsage{{"used", 1000}, {"allocation", QJsonObject{{".tag", "individual"}, {"allocated", 5000}}}};
    // When not empty, file requests must carry the path-root header of this ID.
    QString expectedRootID;
    // The listing, one array of entries per page: list_folder answers the
    // first with cursor "cursor-1", list_folder/continue with "cursor-k" the
    // page k; has_more is true up to the last page.
    QList<QJsonArray> pages;
    // How listings page (a broken service loops), and the pages served.
    FakePaging paging = FakePaging::Normal;
    int listingPages = 0;
    // Files by lower-cased path.
    QMap<QString, QByteArray> files;
    // Lower-cased paths whose deletion the service refuses (403).
    QSet<QString> undeletable;

    void script(const QString& path, QList<FakeHttpReply> replies) { scripted_[path] = std::move(replies); }

    int refreshCount() const { return refreshCount_; }
    const QStringList& problems() const { return problems_; }
    // The parsed "Dropbox-API-Arg" of each content request, in order.
    const QList<QJsonObject>& contentArguments() const { return contentArguments_; }
    // The raw header of the last content request.
    const QByteArray& lastApiArgHeader() const { return lastApiArgHeader_; }

    static QJsonObject fileEntry(const QString& path, uint64_t size, const QString& modified = QString(),
                                 bool readOnly = false);
    static QJsonObject folderEntry(const QString& path, bool readOnly = false);
    static QJsonObject deletedEntry(const QString& path);
    static QByteArray notFoundError(const char* tag);

private:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;
    void api(const QString& path, bool fileRequest, bool contentRequest, Handler handler);
    FakeHttpReply token(const FakeHttpRequest& request);
    FakeHttpReply listFolder(const FakeHttpRequest& request);
    FakeHttpReply content(const FakeHttpRequest& request, const QString& path);

    FakeHttpServer server_;
    QMap<QString, QList<FakeHttpReply>> scripted_;
    QMap<QString, QString> challenges_; // code -> PKCE challenge
    int codes_ = 0;
    int refreshCount_ = 0;
    QStringList problems_;
    QList<QJsonObject> contentArguments_;
    QByteArray lastApiArgHeader_;
};

// A browser that loads the authorisation page and follows its redirect back
// to the sign-in's listener.
class FollowingBrowser final : public BrowserOpener {
public:
    bool openUrl(const QUrl& url) override;
    int opened = 0;

private:
    QNetworkAccessManager manager_;
};

} // namespace qv::test
