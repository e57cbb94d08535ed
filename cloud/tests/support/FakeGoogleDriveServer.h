#pragma once
// A small Google Drive on loopback for the Google Drive tests, on
// FakeHttpServer: the sign-in (authorisation redirect, token endpoint with
// code and refresh grants and the PKCE check), the user-info endpoint, the
// file listing with "'X' in parents" clauses, "trashed = true" (the bare form is refused), pageToken and
// pageSize, about (v2), delete, permission delete, PATCH removeParents,
// alt=media and the PDF export. Every API call needs the current access
// token; expireAccessToken() makes the next calls fail with 401 until a
// refresh. Replies can be scripted ahead of the model's (errors, drops).
//
// installSettings() points the Google Drive settings at the server and sets a
// client ID and secret.

#include "cloud/tests/support/FakeHttpServer.h"
#include "cloud/tests/support/FakePaging.h"

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qv::test {

struct FakeDriveFile {
    QString id;
    QString name;
    QString mimeType = QStringLiteral("text/plain");
    QStringList parents;
    uint64_t size = 0;
    bool trashed = false;
    bool ownedByMe = true;
    bool canDelete = true;
    // Shared with the user through a group (not a grant of their own): the
    // removal of the user's permission finds none, and the file stays.
    bool sharedThroughGroup = false;
    QString modifiedTime;
    QByteArray content;
};

// The endpoints whose replies can be scripted.
enum class FakeDriveEndpoint { Token, UserInfo, FilesList, About, FilesDelete, FilesGet };

class FakeGoogleDriveServer {
public:
    static constexpr const char* kFolderMimeType = "application/vnd.google-apps.folder";
    static constexpr const char* kClientID = "drive-client-id";
    static constexpr const char* kClientSecret = "drive-client-secret";

    FakeGoogleDriveServer();
    bool listen();
    FakeHttpServer& http() { return http_; }
    QString url(const QString& path = QString()) const { return http_.url(path); }
    // The Google Drive settings: every address on this server, the client ID
    // and secret above.
    void installSettings() const;

    // An error reply of the service: {"error": {"code", "message", "errors":
    // [{"reason", "message", "domain"}]}}, with "Retry-After" when >= 0.
    static FakeHttpReply driveError(int code, const QByteArray& reason, const QByteArray& message = "failed",
                                    int retryAfter = -1);
    // Served (in order) before the model answers the endpoint.
    void script(FakeDriveEndpoint endpoint, const FakeHttpReply& reply, int times = 1);

    // Tokens.
    QString accessToken = QStringLiteral("ACCESS-0");
    QString refreshToken = QStringLiteral("REFRESH-0");
    // What the code grant answers with (an empty access token is sent as "").
    QString codeGrantAccessToken = QStringLiteral("ACCESS-0");
    QString codeGrantTokenType = QStringLiteral("Bearer");
    void expireAccessToken() { accessToken = QStringLiteral("EXPIRED-") + accessToken; }
    int refreshGrants = 0;
    // Sees each token request before it is answered.
    std::function<void(const FakeHttpRequest&)> onToken;
    int codeGrants = 0;

    // The user refuses in the browser: the redirect carries "access_denied".
    bool denyAuthorization = false;
    // Identity.
    QString userSub = QStringLiteral("42");
    QString userEmail = QStringLiteral("ann@example.org");

    // The drive.
    QList<FakeDriveFile> files;
    // How listings page (a broken service loops).
    FakePaging paging = FakePaging::Normal;
    QString rootFolderID = QStringLiteral("root-id");
    QString permissionID = QStringLiteral("perm-7");
    QByteArray quotaBytesTotal = "16106127360";
    QByteArray quotaBytesUsedAggregate = "5368709120";
    QString quotaType = QStringLiteral("LIMITED");
    QJsonArray quotaBytesByService;
    // Listings asked for; the hook sees each before it is answered.
    int listings = 0;
    std::function<void(const FakeHttpRequest&)> onListing;

    FakeDriveFile* file(const QString& id);
    static FakeDriveFile folder(const QString& id, const QString& name, const QStringList& parents);
    static FakeDriveFile plainFile(const QString& id, const QString& name, const QStringList& parents,
                                   uint64_t size);

private:
    FakeHttpReply token(const FakeHttpRequest& request);
    FakeHttpReply authorize(const FakeHttpRequest& request);
    FakeHttpReply userInfo(const FakeHttpRequest& request);
    FakeHttpReply filesList(const FakeHttpRequest& request);
    FakeHttpReply about(const FakeHttpRequest& request);
    FakeHttpReply fileCall(const FakeHttpRequest& request);
    bool authorized(const FakeHttpRequest& request) const;
    bool takeScripted(FakeDriveEndpoint endpoint, FakeHttpReply& reply);

    FakeHttpServer http_;
    QMap<FakeDriveEndpoint, QList<FakeHttpReply>> scripted_;
    QMap<QString, QString> challengesByCode_;
    int nextCode_ = 1;
    int nextToken_ = 1;
};

// The folder IDs of a listing's "q" ("('A' in parents) or ('B' in parents)"),
// its escapes undone; false when the text is anything else.
bool FakeDriveParseParentsQuery(const QString& query, QStringList* dirIDs);

} // namespace qv::test
