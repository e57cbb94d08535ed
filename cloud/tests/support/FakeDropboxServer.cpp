/*
 * Answers Dropbox's sign-in, account, listing, delete and content requests out of public fields
 * that a test fills in. The constructor registers the routes. The "/2/..." ones pass through
 * api(), which checks the headers, then serves a scripted reply if one waits, then checks the
 * bearer token, and only then runs the endpoint's handler. The authorisation page leaves a PKCE
 * challenge under its code for token() to redeem, and a refresh adds to the access tokens that
 * api() accepts. A failed header check is noted in problems_ but does not stop the reply, so a
 * test has to look at problems() itself.
 */
#include "cloud/tests/support/FakeDropboxServer.h"

#include "cloud/dropbox/DropboxApi.h"
#include "cloud/oauth/OA2Random.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QSettings>
#include <QUrlQuery>

namespace qv::test {

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeHttpReply apiError(int status, const QByteArray& body)
{
    return FakeHttpReply::json(status, body);
}

// "/Docs/a.txt" gives "a.txt"; a path without a slash comes back whole.
QString lastComponent(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

FakeDropboxServer::FakeDropboxServer()
{
    server_.route("GET", "/oauth2/authorize", [this](const FakeHttpRequest& request) {
        // Each visit gets its own code, so the challenges of two sign-ins running at once stay
        // apart.
        const QString code = QStringLiteral("SECRET-CODE-DBX-%1").arg(++codes_);
        challenges_.insert(code, request.query.value("code_challenge"));
        QUrl back(request.query.value("redirect_uri"));
        QUrlQuery query;
        query.addQueryItem("code", code);
        query.addQueryItem("state", request.query.value("state"));
        // setQuery() replaces whatever query the redirect_uri already had.
        back.setQuery(query);
        return FakeHttpReply::redirect(302, back.toEncoded());
    });
    server_.route("POST", "/oauth2/token", [this](const FakeHttpRequest& request) { return token(request); });

    // The two account calls are registered with fileRequest false, so api() reports a path-root
    // header on them as a problem.
    api("/2/users/get_current_account", false, false,
        [this](const FakeHttpRequest&) { return FakeHttpReply::json(200, json(currentAccount)); });
    api("/2/users/get_space_usage", false, false,
        [this](const FakeHttpRequest&) { return FakeHttpReply::json(200, json(spaceUsage)); });
    api("/2/files/list_folder", true, false, [this](const FakeHttpRequest& r) { return listFolder(r); });
    api("/2/files/list_folder/continue", true, false, [this](const FakeHttpRequest& r) { return listFolder(r); });
    // The undeletable check comes first, so such a path gets 403 whether or not it is in files,
    // and a file there stays. A delete removes just the one key: entries below a folder path
    // remain, and pages is not touched, so a later listing still shows the deleted file.
    api("/2/files/delete_v2", true, false, [this](const FakeHttpRequest& request) {
        const QString path = QJsonDocument::fromJson(request.body).object().value("path").toString();
        if (undeletable.contains(path.toLower()))
            return apiError(403, R"({"error_summary": "access_error/", "error": {".tag": "access_error"}})");
        if (!files.remove(path.toLower()))
            return apiError(409, notFoundError("path_lookup"));
        return FakeHttpReply::json(200, json({{"metadata", QJsonObject{{".tag", "file"}, {"path_display", path}}}}));
    });
    for (const char* path : {"/2/files/download", "/2/files/get_thumbnail_v2", "/2/files/get_preview"}) {
        // The handler outlives the loop and keeps its own copy of the endpoint, from which
        // content() tells thumbnails from the other two.
        const QString endpoint = QString::fromLatin1(path);
        api(endpoint, true, true, [this, endpoint](const FakeHttpRequest& r) { return content(r, endpoint); });
    }
}

bool FakeDropboxServer::listen()
{
    return server_.listen();
}

void FakeDropboxServer::installSettings() const
{
    // A default QSettings writes to the application's current store, so a test must have its own
    // settings in place before this call.
    QSettings settings;
    settings.setValue(CloudServiceSettings::key(CloudService::Dropbox, "authorizationURL"),
                      server_.url("/oauth2/authorize"));
    settings.setValue(CloudServiceSettings::key(CloudService::Dropbox, "tokenURL"), server_.url("/oauth2/token"));
    settings.setValue(CloudServiceSettings::key(CloudService::Dropbox, "apiURL"), server_.url());
    settings.setValue(CloudServiceSettings::key(CloudService::Dropbox, "contentURL"), server_.url("/"));
    settings.setValue(DropboxAccountApiUrlKey(), server_.url());
    settings.setValue(CloudServiceSettings::key(CloudService::Dropbox, "clientID"), "dropbox-app-key");
    settings.setValue(CloudServiceSettings::key(CloudService::Dropbox, "clientSecret"), "SECRET-CLIENT-DBX");
}

// The order inside matters: header checks run for every request to the path, including those then
// answered by a script or with 401, while the handler sees only requests with a valid token.
void FakeDropboxServer::api(const QString& path, bool fileRequest, bool contentRequest, Handler handler)
{
    server_.route("POST", path, [this, path, fileRequest, contentRequest, handler](const FakeHttpRequest& request) {
        const QByteArray authorization = request.header("Authorization");
        const QByteArray pathRoot = request.header("Dropbox-API-Path-Root");
        if (fileRequest) {
            const QByteArray expected = DropboxPathRootHeaders(expectedRootID).value("Dropbox-API-Path-Root");
            // Presence is compared as well as the value, so a header sent empty while no root is
            // set still counts as a problem.
            if (pathRoot != expected || request.hasHeader("Dropbox-API-Path-Root") != !expectedRootID.isEmpty())
                problems_.append(path + ": path root header '" + QString::fromUtf8(pathRoot) + "'");
            if (!pathRoot.isEmpty() && QJsonDocument::fromJson(pathRoot).isNull())
                problems_.append(path + ": path root header is no JSON");
        } else if (request.hasHeader("Dropbox-API-Path-Root")) {
            problems_.append(path + ": path root header on an account request");
        }
        if (contentRequest) {
            lastApiArgHeader_ = request.header("Dropbox-API-Arg");
            bool ascii = true;
            // The cast to uchar is needed because char may be signed: a byte of 0x80 or more would
            // then be negative and pass the comparison. DEL (0x7f) is refused too, although it is
            // ASCII.
            for (const char c : lastApiArgHeader_)
                ascii = ascii && uchar(c) < 0x80 && c != 0x7f;
            const QJsonDocument argument = QJsonDocument::fromJson(lastApiArgHeader_);
            if (!ascii || !argument.isObject())
                problems_.append(path + ": bad Dropbox-API-Arg '" + QString::fromLatin1(lastApiArgHeader_) + "'");
            // Appended even when the argument is malformed (as an empty object), so the list keeps
            // one entry per request and its last entry belongs to the request being handled.
            // content() relies on that.
            contentArguments_.append(argument.object());
            if (!request.body.isEmpty())
                problems_.append(path + ": content request with a body");
        }
        // Scripted replies go out before the token check, so they are served whatever token the
        // request carries.
        auto scripted = scripted_.find(path);
        if (scripted != scripted_.end() && !scripted->isEmpty())
            return scripted->takeFirst();
        // All that follows the first space: "Bearer SECRET-ACCESS-DBX-1" gives
        // "SECRET-ACCESS-DBX-1".
        const QString token = QString::fromUtf8(authorization).section(QLatin1Char(' '), 1);
        if (!authorization.startsWith("Bearer ") || !validAccessTokens.contains(token))
            return apiError(401, R"({"error_summary": "expired_access_token/",)"
                                 R"( "error": {".tag": "expired_access_token"}})");
        return handler(request);
    });
}

// The client ID and secret are checked before anything else, even before scripted replies. Replies
// scripted for "/oauth2/token" serve the refresh grant only; a test shapes the code exchange
// through tokenReply.
FakeHttpReply FakeDropboxServer::token(const FakeHttpRequest& request)
{
    if (request.formField("client_id") != "dropbox-app-key" ||
        request.formField("client_secret") != "SECRET-CLIENT-DBX")
        return FakeHttpReply::json(400, R"({"error": "invalid_client"})");
    const QString grant = request.formField("grant_type");
    if (grant == "authorization_code") {
        const QString code = request.formField("code");
        // take() removes the challenge even when the verifier does not match, so a code works for
        // one attempt; a second one fails at contains().
        if (!challenges_.contains(code) ||
            OA2CodeChallengeForVerifier(request.formField("code_verifier")) != challenges_.take(code)) {
            problems_.append("token: code or PKCE verifier refused");
            return FakeHttpReply::json(400, R"({"error": "invalid_grant"})");
        }
        // Neither reply of the code grant touches validAccessTokens. A test that hands out another
        // access token must add it there, or the next API request gets 401.
        if (!tokenReply.isEmpty())
            return FakeHttpReply::json(200, json(tokenReply));
        return FakeHttpReply::json(200, json({{"access_token", accessToken},
                                              {"token_type", "bearer"},
                                              {"expires_in", 14400},
                                              {"refresh_token", refreshToken},
                                              {"account_id", "dbid:AAA-account"}}));
    }
    if (grant == "refresh_token") {
        // A scripted refresh skips the refresh token check, is not counted in refreshCount_ and
        // makes no new access token valid.
        auto scripted = scripted_.find("/oauth2/token");
        if (scripted != scripted_.end() && !scripted->isEmpty())
            return scripted->takeFirst();
        if (request.formField("refresh_token") != refreshToken)
            return FakeHttpReply::json(400, R"({"error": "invalid_grant"})");
        ++refreshCount_;
        // Earlier access tokens stay valid after a refresh; a test that wants one to expire
        // removes it from the set.
        validAccessTokens.insert(refreshedAccessToken);
        return FakeHttpReply::json(
            200, json({{"access_token", refreshedAccessToken}, {"token_type", "bearer"}, {"expires_in", 14400}}));
    }
    return FakeHttpReply::json(400, R"({"error": "unsupported_grant_type"})");
}

// Serves both listing endpoints; the cursor is the index of the next page. With three pages,
// list_folder sends page 0 and "cursor-1", that cursor brings page 1 and "cursor-2", and the next
// brings page 2 with has_more false (3 < 3).
FakeHttpReply FakeDropboxServer::listFolder(const FakeHttpRequest& request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Counts requests that reach this handler, a refused cursor included, but not those api()
    // answered from a script.
    ++listingPages;
    // A looping service sends the first page again and again with has_more true, so only the
    // client's own guard can end the listing. The marker is made from the cursor just received,
    // which is empty on the first call.
    if (paging != FakePaging::Normal) {
        const QString cursor = request.path.endsWith("/continue") ? body.value("cursor").toString() : QString();
        return FakeHttpReply::json(200, json(QJsonObject{{"entries", pages.value(0)},
                                              {"cursor", FakeLoopingMarker(paging, cursor)},
                                              {"has_more", true}}));
    }
    qsizetype page = 0;
    if (request.path.endsWith("/continue")) {
        const QString cursor = body.value("cursor").toString();
        // 7 is the length of "cursor-". toInt() gives 0 for text that is no number, so the test
        // below refuses it along with -1; page 0 is reached through list_folder alone.
        page = cursor.startsWith("cursor-") ? cursor.mid(7).toInt() : -1;
        if (page <= 0 || page >= pages.size())
            return apiError(409, R"({"error_summary": "reset/", "error": {".tag": "reset"}})");
    } else if (!body.value("recursive").isBool() || !body.contains("path")) {
        problems_.append("list_folder: body " + QString::fromUtf8(request.body));
    }
    // With no pages at all, value() gives an empty array and has_more is false, so an unfilled
    // server lists an empty account.
    const QJsonArray entries = pages.value(page);
    return FakeHttpReply::json(200, json({{"entries", entries},
                                          {"cursor", QStringLiteral("cursor-%1").arg(page + 1)},
                                          {"has_more", page + 1 < pages.size()}}));
}

FakeHttpReply FakeDropboxServer::content(const FakeHttpRequest& request, const QString& endpoint)
{
    (void)request;
    // api() has just appended this request's argument, so the endpoint must be registered with
    // contentRequest true.
    const QJsonObject argument = contentArguments_.value(contentArguments_.size() - 1);
    // A thumbnail request nests its path under "resource"; downloads and previews have it at the
    // top level.
    const QString path = endpoint.endsWith("get_thumbnail_v2")
                             ? argument.value("resource").toObject().value("path").toString()
                             : argument.value("path").toString();
    const auto file = files.constFind(path.toLower());
    if (file == files.cend())
        return apiError(409, notFoundError("path"));
    // The prefix lets a test tell a thumbnail from the file itself: content "abc" comes back as
    // "JPEG:abc", while a preview is the plain "abc". The body is raw bytes, so the metadata
    // travels in a header.
    return FakeHttpReply::text(200, endpoint.endsWith("get_thumbnail_v2") ? "JPEG:" + *file : *file,
                               "application/octet-stream")
        .withHeader("Dropbox-API-Result",
                    DropboxHeaderSafeJson(QJsonObject{{"name", lastComponent(path)}, {"path_display", path}}));
}

QJsonObject FakeDropboxServer::fileEntry(const QString& path, uint64_t size, const QString& modified, bool readOnly)
{
    // QJsonValue has no constructor for unsigned 64-bit numbers, hence the cast of size.
    QJsonObject entry{{".tag", "file"},
                      {"name", lastComponent(path)},
                      {"path_lower", path.toLower()},
                      {"path_display", path},
                      {"size", qint64(size)}};
    if (!modified.isEmpty())
        entry.insert("server_modified", modified);
    // A writable entry has no sharing_info at all, rather than read_only set to false.
    if (readOnly)
        entry.insert("sharing_info", QJsonObject{{"read_only", true}});
    return entry;
}

QJsonObject FakeDropboxServer::folderEntry(const QString& path, bool readOnly)
{
    QJsonObject entry{{".tag", "folder"}, {"name", lastComponent(path)}, {"path_lower", path.toLower()},
                      {"path_display", path}};
    if (readOnly)
        entry.insert("sharing_info", QJsonObject{{"read_only", true}});
    return entry;
}

QJsonObject FakeDropboxServer::deletedEntry(const QString& path)
{
    return {{".tag", "deleted"}, {"name", lastComponent(path)}, {"path_lower", path.toLower()}, {"path_display", path}};
}

// The tag appears three times in the reply: "path" gives the summary "path/not_found/" and the
// error {".tag": "path", "path": {".tag": "not_found"}}.
QByteArray FakeDropboxServer::notFoundError(const char* tag)
{
    const QString t = QString::fromLatin1(tag);
    return json({{"error_summary", t + "/not_found/"},
                 {"error", QJsonObject{{".tag", t}, {t, QJsonObject{{".tag", "not_found"}}}}}});
}

// Returns true before the page has loaded and does not look at the outcome. The load needs a
// running event loop, and this object must live until it is done, since the manager owns its
// replies.
bool FollowingBrowser::openUrl(const QUrl& url)
{
    ++opened;
    QNetworkReply* reply = manager_.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return true;
}

} // namespace qv::test
