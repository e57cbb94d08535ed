#pragma once
// Fake Box and Microsoft Graph services for the cloud tests, on
// FakeHttpServer (QTcpServer on loopback): the sign-in and token endpoints
// (PKCE checked, the client secret's presence recorded), the user and drive
// replies, folder listings in pages (Box markers, Graph absolute next links),
// deletes, and downloads that redirect to a second host, which fails the test
// when an Authorization header reaches it. Every API request must carry the
// current access token (else 401); a refresh issues the next token. Replies
// scripted for a path come first, in order, before the normal ones.
//
// pointSettingsHere() makes CloudServiceSettings of the service name these
// servers and sets a client registration ("box-client-id" or
// "onedrive-client-id", secret "SECRET-CLIENT"); the test's own settings must
// be in place (ScopedCloudTestSettings).

#include "cloud/tests/support/FakeHttpServer.h"
#include "cloud/tests/support/FakePaging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

namespace qv::test {

class FakeCloudServiceBase {
public:
    FakeCloudServiceBase();
    virtual ~FakeCloudServiceBase() = default;
    // Points the service's CloudServiceSettings at these servers.
    virtual void pointSettingsHere() const = 0;

    FakeHttpServer api;      // the service's API and token endpoints
    FakeHttpServer download; // where downloads are redirected

    // Replies to send, in order, to the next requests with this method and
    // path, before the normal ones.
    void script(const QByteArray& method, const QString& path, QList<FakeHttpReply> replies);
    // The token every API request must carry; refreshes replace it.
    QString accessToken = QStringLiteral("SECRET-ACCESS-1");
    QString refreshToken = QStringLiteral("SECRET-REFRESH-1");
    QString tokenType = QStringLiteral("bearer");
    int refreshCount = 0;
    // How folder listings page (a broken service loops), and the pages served.
    FakePaging paging = FakePaging::Normal;
    int listingPages = 0;
    // A refresh without a client secret is refused with 400 "invalid_client" (Box).
    bool refreshNeedsClientSecret = false;
    // Called as each refresh is answered (tests step their clock here).
    std::function<void()> onRefresh;
    // The code the authorisation page hands out, and what the token endpoint saw.
    QString authCode = QStringLiteral("SECRET-CODE-1");
    QList<FakeHttpRequest> tokenRequests() const;
    // Every request of the download host that carried an Authorization header.
    int authorizationLeaks = 0;
    // Every secret a test must never find in a log.
    QStringList secrets() const;
    // The tokens handed out, in the order issued (access and refresh token of
    // each grant).
    const QStringList& issuedTokens() const { return issuedTokens_; }

    void addFileContent(const QString& contentPath, const QByteArray& bytes);

protected:
    void routeApi(const QByteArray& method, const QString& path, FakeHttpServer::Handler handler);
    void routeTokenEndpoints(const QString& authorizePath, const QString& tokenPath);
    static FakeHttpReply unauthorized();

private:
    QMap<QPair<QByteArray, QString>, QList<FakeHttpReply>> scripted_;
    QString tokenPath_;
    QMap<QString, QString> challenges_; // code -> PKCE challenge
    QStringList issuedTokens_;
    int downloads_ = 0;
};

class FakeBoxServer final : public FakeCloudServiceBase {
public:
    FakeBoxServer();
    void pointSettingsHere() const override;

    QString userID = QStringLiteral("1001");
    QString login = QStringLiteral("user@example.org");
    bool withLogin = true;
    uint64_t spaceAmount = 10737418240;
    uint64_t spaceUsed = 1073741824;

    // A folder and its entries, listed in pages of the request's "limit".
    void addFolder(const QString& id, const QJsonArray& entries);
    // A file whose content download redirects to the download host.
    void addFile(const QString& id, const QByteArray& content);
    static QJsonObject entry(const QString& type, const QString& id, const QString& name, uint64_t size = 0,
                             const QString& ownerID = QStringLiteral("1001"), bool canDelete = true,
                             const QString& modifiedAt = QStringLiteral("2024-03-01T10:20:30-08:00"));
};

class FakeGraphServer final : public FakeCloudServiceBase {
public:
    FakeGraphServer();
    void pointSettingsHere() const override;

    QString userID = QStringLiteral("graph-user-1");
    QString userName = QStringLiteral("user@example.onmicrosoft.com");
    QString rootID = QStringLiteral("ROOT-ID");
    QJsonValue quota = QJsonObject{{"total", 5368709120.0}, {"used", 536870912.0}};
    QString driveType = QStringLiteral("personal");
    int pageSize = 200;

    // A folder's children (the root's under rootID), in pages of pageSize
    // chained by absolute next links.
    void addFolder(const QString& id, const QJsonArray& children);
    void addFile(const QString& id, const QByteArray& content);
    static QJsonObject item(const QString& id, const QString& name, const QString& parentID, bool isFolder,
                            uint64_t size = 0, bool isPackage = false,
                            const QString& modified = QStringLiteral("2024-03-01T10:20:30.123Z"));
};

} // namespace qv::test
