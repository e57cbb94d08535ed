/*
 * Runs local HTTP servers that answer like the Box and Graph web services, so that sign-in,
 * listing, download and deletion can be tested over real requests. The base class owns two
 * servers: api checks the bearer token and answers calls, and download serves file bytes without
 * one. A test calls pointSettingsHere() so the client finds the servers, adds folders and files,
 * and may queue replies with script() that go out ahead of the normal ones. The token route
 * changes the tokens on refresh, and the api routes compare each request with the current access
 * token.
 */
#include "cloud/tests/support/FakeCloudServices.h"

#include "cloud/http/HttpHelpers.h"
#include "cloud/oauth/OA2Random.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonDocument>
#include <QSettings>

namespace qv::test {

namespace {

QByteArray toJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Writes to whatever store QSettings() names at that moment, so a ScopedCloudTestSettings has to
// exist first; made later, it would clear these values unless told to keep them.
void setEndpoints(CloudService service, const QString& authorize, const QString& token, const QString& api,
                  const QString& content)
{
    QSettings settings;
    // The registration the sign-in tests expect; a test that wants none removes it.
    const bool box = service == CloudService::Box;
    settings.setValue(CloudServiceSettings::key(service, "clientID"),
                      box ? QStringLiteral("box-client-id") : QStringLiteral("onedrive-client-id"));
    settings.setValue(CloudServiceSettings::key(service, "clientSecret"), QStringLiteral("SECRET-CLIENT"));
    settings.setValue(CloudServiceSettings::key(service, "authorizationURL"), authorize);
    settings.setValue(CloudServiceSettings::key(service, "tokenURL"), token);
    settings.setValue(CloudServiceSettings::key(service, "apiURL"), api);
    settings.setValue(CloudServiceSettings::key(service, "contentURL"), content);
}

} // namespace

FakeCloudServiceBase::FakeCloudServiceBase()
{
    api.listen();
    download.listen();
}

void FakeCloudServiceBase::script(const QByteArray& method, const QString& path, QList<FakeHttpReply> replies)
{
    // Replies queue up per method and path, and a second call adds to the end. Each request uses
    // up one reply, and once the queue is empty the route answers normally again. The path must be
    // written just as the route was registered.
    scripted_[{method, path}].append(std::move(replies));
}

FakeHttpReply FakeCloudServiceBase::unauthorized()
{
    // One body serves both services: it has a top-level message as well as a nested error object
    // with a code.
    return FakeHttpReply::json(401, R"({"message":"Unauthorized","error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})");
}

void FakeCloudServiceBase::routeApi(const QByteArray& method, const QString& path, FakeHttpServer::Handler handler)
{
    api.route(method, path, [this, method, path, handler](const FakeHttpRequest& request) {
        // Scripted replies come before the token check, so a test can force a failure or a success
        // whatever token the request carries.
        auto it = scripted_.find({request.method, path});
        if (it != scripted_.end() && !it->isEmpty())
            return it->takeFirst();
        (void)method;
        // The comparison uses the token of this moment: after a refresh, or when a test changes
        // accessToken, a client still sending the old one gets a 401.
        if (request.header("Authorization") != "Bearer " + accessToken.toUtf8())
            return unauthorized();
        return handler(request);
    });
}

void FakeCloudServiceBase::routeTokenEndpoints(const QString& authorizePath, const QString& tokenPath)
{
    tokenPath_ = tokenPath;
    // The authorisation page approves at once and sends the browser back.
    api.route("GET", authorizePath, [this](const FakeHttpRequest& request) {
        // The challenge is stored under the code that the redirect hands out, so the token route
        // can later match the code with its verifier. The state goes back unchanged apart from
        // escaping. Since "/?code=" is appended to redirect_uri, that address must not end in a
        // slash or have a query of its own.
        challenges_[authCode] = request.query.value("code_challenge");
        return FakeHttpReply::redirect(302, request.query.value("redirect_uri").toUtf8() + "/?code=" +
                                                HttpPercentEscape(authCode).toUtf8() +
                                                "&state=" + HttpPercentEscape(request.query.value("state")).toUtf8());
    });
    api.route("POST", tokenPath, [this, tokenPath](const FakeHttpRequest& request) {
        auto it = scripted_.find({request.method, tokenPath});
        if (it != scripted_.end() && !it->isEmpty())
            return it->takeFirst();
        const QString grantType = request.formField("grant_type");
        if (grantType == QLatin1String("authorization_code")) {
            const QString code = request.formField("code");
            // An unknown code and a verifier whose challenge differs get the same 400. A
            // successful exchange hands out the current tokens without changing them.
            if (!challenges_.contains(code) ||
                OA2CodeChallengeForVerifier(request.formField("code_verifier")) != challenges_.value(code))
                return FakeHttpReply::json(400, R"({"error":"invalid_grant","error_description":"PKCE"})");
        } else if (grantType == QLatin1String("refresh_token")) {
            // Only the latest refresh token is accepted, so a client that fails to store the new
            // one is refused at its next refresh.
            if (request.formField("refresh_token") != refreshToken)
                return FakeHttpReply::json(400, R"({"error":"invalid_grant"})");
            // Box's refresh grant requires the client secret (the exact
            // reply to one without it is a guess).
            if (refreshNeedsClientSecret && request.formField("client_secret").isEmpty())
                return FakeHttpReply::json(
                    400, R"({"error":"invalid_client","error_description":"The client credentials are invalid"})");
            // Both tokens change together: the first refresh makes refreshCount 1 and issues
            // SECRET-ACCESS-2 and SECRET-REFRESH-2. onRefresh runs after the change but before the
            // reply is built, so tokens it sets are the ones sent.
            ++refreshCount;
            accessToken = QStringLiteral("SECRET-ACCESS-%1").arg(refreshCount + 1);
            refreshToken = QStringLiteral("SECRET-REFRESH-%1").arg(refreshCount + 1);
            if (onRefresh)
                onRefresh();
        } else {
            return FakeHttpReply::json(400, R"({"error":"unsupported_grant_type"})");
        }
        // Kept because a later refresh overwrites both members, while secrets() must still list
        // the older values.
        issuedTokens_ << accessToken << refreshToken;
        return FakeHttpReply::json(200, toJson({{"access_token", accessToken},
                                                {"token_type", tokenType},
                                                {"expires_in", 3600},
                                                {"refresh_token", refreshToken}}));
    });
}

QList<FakeHttpRequest> FakeCloudServiceBase::tokenRequests() const
{
    return api.requestsTo(tokenPath_);
}

// Collects the strings that tests look for in logs: issued and current tokens, the code, the
// client secret and the verifiers the client sent to the token route.
QStringList FakeCloudServiceBase::secrets() const
{
    QStringList all = issuedTokens_;
    all << accessToken << refreshToken << authCode << QStringLiteral("SECRET-CLIENT");
    for (const auto& request : tokenRequests())
        all << request.formField("code_verifier");
    // A refresh has no verifier to add, and an empty entry would be found in any text that is
    // searched.
    all.removeAll(QString());
    return all;
}

void FakeCloudServiceBase::addFileContent(const QString& contentPath, const QByteArray& bytes)
{
    // Each file gets its own numbered path, /download/1 for the first. The content route on api
    // wants the token and redirects there, as services do that hand downloads to another host.
    const QString downloadPath = QStringLiteral("/download/%1").arg(++downloads_);
    download.route("GET", downloadPath, [this, bytes](const FakeHttpRequest& request) {
        // The download route counts a forwarded Authorization header instead of refusing it, so
        // the transfer goes on and the test can check the count afterwards.
        if (request.hasHeader("Authorization"))
            ++authorizationLeaks;
        return FakeHttpReply{200, {{"Content-Type", "application/octet-stream"}}, bytes};
    });
    routeApi("GET", contentPath, [this, downloadPath](const FakeHttpRequest&) {
        return FakeHttpReply::redirect(302, download.url(downloadPath).toUtf8());
    });
}

// Box

FakeBoxServer::FakeBoxServer()
{
    refreshNeedsClientSecret = true;
    routeTokenEndpoints(QStringLiteral("/api/oauth2/authorize"), QStringLiteral("/oauth2/token"));
    routeApi("GET", QStringLiteral("/2.0/users/me"), [this](const FakeHttpRequest& request) {
        QJsonObject reply{{"type", "user"}};
        // The reply has the type and just those requested fields that are known here. With
        // "id,space_used" it holds type, id and space_used; login stays out when withLogin is
        // false, even if asked for.
        for (const QString& field : request.query.value("fields").split(',')) {
            if (field == QLatin1String("id"))
                reply["id"] = userID;
            else if (field == QLatin1String("login") && withLogin)
                reply["login"] = login;
            else if (field == QLatin1String("space_amount"))
                reply["space_amount"] = double(spaceAmount);
            else if (field == QLatin1String("space_used"))
                reply["space_used"] = double(spaceUsed);
        }
        return FakeHttpReply::json(200, toJson(reply));
    });
}

void FakeBoxServer::pointSettingsHere() const
{
    setEndpoints(CloudService::Box, api.url("/api/oauth2/authorize"), api.url("/oauth2/token"), api.url(),
                 download.url());
}

void FakeBoxServer::addFolder(const QString& id, const QJsonArray& entries)
{
    // The entries are copied into the route, while paging is read at each request, so a test can
    // switch it between pages.
    routeApi("GET", QStringLiteral("/2.0/folders/%1/items").arg(id), [this, entries](const FakeHttpRequest& request) {
        ++listingPages;
        // The client chooses the page size. The lower bound of 1 matters: with 0 the page would be
        // empty and the next marker would equal the current one, so the listing would not move on.
        const int limit = std::max(1, request.query.value("limit", "100").toInt());
        // In the other paging modes each reply repeats the first page and carries a next_marker,
        // whatever the number of entries, so the client itself has to notice and stop.
        if (paging != FakePaging::Normal) {
            const QJsonArray first = QJsonArray::fromVariantList(entries.toVariantList().mid(0, limit));
            return FakeHttpReply::json(200, toJson(QJsonObject{{"entries", first},
                                                    {"limit", limit},
                                                    {"next_marker", FakeLoopingMarker(paging, request.query.value("marker"))}}));
        }
        // Markers are "m" plus the index of the next entry. Five entries with limit 2 give entries
        // 0 and 1 with "m2", then 2 and 3 with "m4", then entry 4 without a marker, which ends the
        // listing.
        const int start = request.query.value("marker").isEmpty() ? 0 : request.query.value("marker").mid(1).toInt();
        QJsonArray page;
        for (int i = start; i < std::min<int>(start + limit, int(entries.size())); ++i)
            page.append(entries[i]);
        QJsonObject reply{{"entries", page}, {"limit", limit}};
        if (start + limit < entries.size())
            reply["next_marker"] = QStringLiteral("m%1").arg(start + limit);
        return FakeHttpReply::json(200, toJson(reply));
    });
    // Deletion is acknowledged with 204 but does not alter any listing, which goes on returning
    // the entries it was given.
    routeApi("DELETE", QStringLiteral("/2.0/folders/%1").arg(id),
             [](const FakeHttpRequest&) { return FakeHttpReply{204, {}, {}}; });
}

// Registers content and deletion only. To appear in a listing, the file also needs an entry() in
// the array passed to addFolder.
void FakeBoxServer::addFile(const QString& id, const QByteArray& content)
{
    addFileContent(QStringLiteral("/2.0/files/%1/content").arg(id), content);
    routeApi("DELETE", QStringLiteral("/2.0/files/%1").arg(id),
             [](const FakeHttpRequest&) { return FakeHttpReply{204, {}, {}}; });
}

QJsonObject FakeBoxServer::entry(const QString& type, const QString& id, const QString& name, uint64_t size,
                                 const QString& ownerID, bool canDelete, const QString& modifiedAt)
{
    // The size passes through a double, the number type of JSON here, which is exact up to 2^53
    // bytes.
    return {{"type", type},
            {"id", id},
            {"name", name},
            {"size", double(size)},
            {"modified_at", modifiedAt},
            {"owned_by", QJsonObject{{"type", "user"}, {"id", ownerID}}},
            {"permissions", QJsonObject{{"can_delete", canDelete}}}};
}

// Graph

FakeGraphServer::FakeGraphServer()
{
    routeTokenEndpoints(QStringLiteral("/common/oauth2/v2.0/authorize"), QStringLiteral("/common/oauth2/v2.0/token"));
    routeApi("GET", QStringLiteral("/v1.0/me"), [this](const FakeHttpRequest&) {
        return FakeHttpReply::json(200, toJson({{"id", userID}, {"userPrincipalName", userName}}));
    });
    routeApi("GET", QStringLiteral("/v1.0/me/drive"), [this](const FakeHttpRequest&) {
        QJsonObject reply{{"id", "drive-1"}, {"driveType", driveType}};
        // An undefined quota leaves the key out of the reply altogether, which differs from
        // sending it as null.
        if (!quota.isUndefined())
            reply["quota"] = quota;
        return FakeHttpReply::json(200, toJson(reply));
    });
}

void FakeGraphServer::pointSettingsHere() const
{
    // The content URL is the api server too, since the content routes live there and redirect to
    // the download server themselves.
    setEndpoints(CloudService::OneDrive, api.url("/common/oauth2/v2.0/authorize"),
                 api.url("/common/oauth2/v2.0/token"), api.url(), api.url());
}

void FakeGraphServer::addFolder(const QString& id, const QJsonArray& children)
{
    // The root folder is listed under a path of its own, so passing rootID selects that path and,
    // further down, skips the DELETE route.
    const QString path = id == rootID ? QStringLiteral("/v1.0/me/drive/root/children")
                                      : QStringLiteral("/v1.0/me/drive/items/%1/children").arg(id);
    routeApi("GET", path, [this, path, children](const FakeHttpRequest& request) {
        ++listingPages;
        if (paging != FakePaging::Normal) {
            const QJsonArray first = QJsonArray::fromVariantList(children.toVariantList().mid(0, pageSize));
            const QString next = FakeLoopingMarker(paging, request.query.value("$skiptoken"));
            return FakeHttpReply::json(200, toJson(QJsonObject{{"value", first},
                                                    {"@odata.nextLink", api.url(path) + "?$skiptoken=" + next}}));
        }
        // The server sets the page size here, and the token is the plain index of the next child;
        // a missing token converts to 0, the first page. With pageSize 2 and three children, the
        // first reply holds children 0 and 1 and a link with token 2, the second holds child 2 and
        // no link. pageSize must stay above 0, or the link would lead back to the same page.
        const int start = request.query.value("$skiptoken").toInt();
        QJsonArray page;
        for (int i = start; i < std::min<int>(start + pageSize, int(children.size())); ++i)
            page.append(children[i]);
        QJsonObject reply{{"value", page}};
        // The link is a complete URL, ready to be requested as it stands, where the Box listing
        // returns a bare marker.
        if (start + pageSize < children.size())
            reply["@odata.nextLink"] = api.url(path) + QStringLiteral("?$skiptoken=%1").arg(start + pageSize);
        return FakeHttpReply::json(200, toJson(reply));
    });
    if (id != rootID)
        routeApi("DELETE", QStringLiteral("/v1.0/me/drive/items/%1").arg(id),
                 [](const FakeHttpRequest&) { return FakeHttpReply{204, {}, {}}; });
}

void FakeGraphServer::addFile(const QString& id, const QByteArray& content)
{
    addFileContent(QStringLiteral("/v1.0/me/drive/items/%1/content").arg(id), content);
    routeApi("DELETE", QStringLiteral("/v1.0/me/drive/items/%1").arg(id),
             [](const FakeHttpRequest&) { return FakeHttpReply{204, {}, {}}; });
}

QJsonObject FakeGraphServer::item(const QString& id, const QString& name, const QString& parentID, bool isFolder,
                                  uint64_t size, bool isPackage, const QString& modified)
{
    QJsonObject item{{"id", id},
                     {"name", name},
                     {"size", double(size)},
                     {"lastModifiedDateTime", modified},
                     {"parentReference", QJsonObject{{"driveId", "drive-1"}, {"id", parentID}}}};
    // Being a package wins over being a folder: with both flags set, only "package" is written.
    // With neither, both keys are absent, which marks a plain file. The childCount is a fixed 0
    // and does not follow what addFolder was given.
    if (isFolder && !isPackage)
        item["folder"] = QJsonObject{{"childCount", 0}};
    if (isPackage)
        item["package"] = QJsonObject{{"type", "oneNote"}};
    return item;
}

} // namespace qv::test
