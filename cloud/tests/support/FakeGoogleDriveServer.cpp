/*
 * Plays Google's sign-in, user info and Drive endpoints over one in-memory list of files.
 * authorize() leaves a PKCE challenge under a code, token() redeems it, and both grants replace
 * accessToken, the single token that the other handlers accept. Those handlers and token() serve a
 * scripted reply first, before they check anything; the rest then check the token and answer from
 * the files. Deletes and parent changes in fileCall() alter that same list, so later listings show
 * them.
 */
#include "cloud/tests/support/FakeGoogleDriveServer.h"

#include "cloud/http/HttpHelpers.h"
#include "cloud/oauth/OA2Random.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

namespace qv::test {

namespace {

QByteArray jsonBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Empty parents and an empty modifiedTime are left out of the object, not sent as empty values, so
// a client meets entries without these keys.
QJsonObject fileJson(const FakeDriveFile& file)
{
    QJsonObject object{{"id", file.id},
                       {"name", file.name},
                       {"mimeType", file.mimeType},
                       {"trashed", file.trashed},
                       {"ownedByMe", file.ownedByMe},
                       {"capabilities", QJsonObject{{"canDelete", file.canDelete}}}};
    if (!file.parents.isEmpty())
        object.insert("parents", QJsonArray::fromStringList(file.parents));
    // Drive sends sizes as strings; folders and native documents have none.
    if (file.mimeType != QLatin1String(FakeGoogleDriveServer::kFolderMimeType))
        object.insert("quotaBytesUsed", QString::number(file.size));
    if (!file.modifiedTime.isEmpty())
        object.insert("modifiedTime", file.modifiedTime);
    return object;
}

} // namespace

// Accepts one or more "('ID' in parents)" terms joined by "or", and nothing else. "('a' in
// parents) or ('b\'c' in parents)" gives the IDs a and b'c. An empty query is refused, and after a
// failure dirIDs may hold the terms read so far.
bool FakeDriveParseParentsQuery(const QString& query, QStringList* dirIDs)
{
    dirIDs->clear();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < query.size() && query[i] == QLatin1Char(' '))
            ++i;
    };
    // Steps over the word only when it matches; blanks before it are skipped either way.
    const auto expect = [&](const QString& word) {
        skipBlanks();
        if (!query.mid(i).startsWith(word))
            return false;
        i += word.size();
        return true;
    };
    while (true) {
        skipBlanks();
        // The query may end only here, after a whole term. A trailing "or" has already been
        // consumed when the next "('" is looked for, so it fails.
        if (i >= query.size())
            return !dirIDs->isEmpty();
        if (!dirIDs->isEmpty() && !expect(QStringLiteral("or")))
            return false;
        if (!expect(QStringLiteral("('")))
            return false;
        QString id;
        while (true) {
            if (i >= query.size())
                return false;
            const QChar c = query[i++];
            // A backslash makes the next character part of the ID, so an escaped quote does not
            // end it and a doubled backslash gives one. A query that stops inside the quotes or
            // right after a backslash is refused.
            if (c == QLatin1Char('\\')) {
                if (i >= query.size())
                    return false;
                id += query[i++];
            } else if (c == QLatin1Char('\'')) {
                break;
            } else {
                id += c;
            }
        }
        if (!expect(QStringLiteral("in parents)")))
            return false;
        dirIDs->append(id);
    }
}

FakeGoogleDriveServer::FakeGoogleDriveServer()
{
    http_.route("GET", "/authorize", [this](const FakeHttpRequest& r) { return authorize(r); });
    http_.route("POST", "/token", [this](const FakeHttpRequest& r) { return token(r); });
    http_.route("GET", "/oauth2/v3/userinfo", [this](const FakeHttpRequest& r) { return userInfo(r); });
    http_.route("GET", "/drive/v3/files", [this](const FakeHttpRequest& r) { return filesList(r); });
    http_.route("GET", "/drive/v2/about", [this](const FakeHttpRequest& r) { return about(r); });
    // One route takes the GET, DELETE and PATCH calls on a single file; fileCall() tells them
    // apart by method and path parts.
    http_.route("*", "/drive/v3/files/*", [this](const FakeHttpRequest& r) { return fileCall(r); });
}

bool FakeGoogleDriveServer::listen()
{
    return http_.listen();
}

// API and content addresses both lead to this one server. The values go to the application's
// current QSettings store, so a test must have its own in place first.
void FakeGoogleDriveServer::installSettings() const
{
    QSettings settings;
    const auto set = [&](const char* name, const QString& value) {
        settings.setValue(CloudServiceSettings::key(CloudService::GoogleDrive, name), value);
    };
    set("clientID", QString::fromLatin1(kClientID));
    set("clientSecret", QString::fromLatin1(kClientSecret));
    set("authorizationURL", url("/authorize"));
    set("tokenURL", url("/token"));
    set("apiURL", url());
    set("contentURL", url());
}

// A negative retryAfter leaves the header out, while 0 is sent as a real value. The domain is
// "usageLimits" whatever the reason, so a client can tell errors apart only by code, reason and
// message.
FakeHttpReply FakeGoogleDriveServer::driveError(int code, const QByteArray& reason, const QByteArray& message,
                                                int retryAfter)
{
    QJsonObject detail{{"domain", "usageLimits"}, {"reason", QString::fromUtf8(reason)},
                       {"message", QString::fromUtf8(message)}};
    QJsonObject error{{"code", code}, {"message", QString::fromUtf8(message)}, {"errors", QJsonArray{detail}}};
    FakeHttpReply reply = FakeHttpReply::json(code, jsonBytes(QJsonObject{{"error", error}}));
    if (retryAfter >= 0)
        reply.withHeader("Retry-After", QByteArray::number(retryAfter));
    return reply;
}

// Adds the reply behind those already waiting for the endpoint, so several calls build one
// sequence; with times at 0 or below nothing is added.
void FakeGoogleDriveServer::script(FakeDriveEndpoint endpoint, const FakeHttpReply& reply, int times)
{
    for (int i = 0; i < times; ++i)
        scripted_[endpoint].append(reply);
}

// Hands out each scripted reply once. When none waits it returns false and leaves reply as it was.
bool FakeGoogleDriveServer::takeScripted(FakeDriveEndpoint endpoint, FakeHttpReply& reply)
{
    auto it = scripted_.find(endpoint);
    if (it == scripted_.end() || it->isEmpty())
        return false;
    reply = it->takeFirst();
    return true;
}

// The pointer leads into files and is good only until that list changes. With duplicate IDs the
// first entry is found.
FakeDriveFile* FakeGoogleDriveServer::file(const QString& id)
{
    for (FakeDriveFile& f : files)
        if (f.id == id)
            return &f;
    return nullptr;
}

FakeDriveFile FakeGoogleDriveServer::folder(const QString& id, const QString& name, const QStringList& parents)
{
    FakeDriveFile f;
    f.id = id;
    f.name = name;
    f.parents = parents;
    f.mimeType = QString::fromLatin1(kFolderMimeType);
    return f;
}

// Fields not set here, such as ownership and the trashed flag, keep the defaults of FakeDriveFile;
// a test changes them on the returned value.
FakeDriveFile FakeGoogleDriveServer::plainFile(const QString& id, const QString& name, const QStringList& parents,
                                               uint64_t size)
{
    FakeDriveFile f;
    f.id = id;
    f.name = name;
    f.parents = parents;
    f.size = size;
    return f;
}

// Exact match with the one current token. The scheme must be written "Bearer", even when
// codeGrantTokenType spells it differently.
bool FakeGoogleDriveServer::authorized(const FakeHttpRequest& request) const
{
    return request.header("Authorization") == "Bearer " + accessToken.toUtf8();
}

FakeHttpReply FakeGoogleDriveServer::authorize(const FakeHttpRequest& request)
{
    const QString code = QStringLiteral("CODE-%1").arg(nextCode_++);
    // Without an S256 challenge nothing is stored, so the code is still sent back but token()
    // refuses it later with "invalid_grant".
    if (request.query.value("code_challenge_method") == QLatin1String("S256"))
        challengesByCode_.insert(code, request.query.value("code_challenge"));
    HttpParams params;
    // A denial sends the error in place of the code, but still returns the state, which the client
    // needs to match the reply to its sign-in.
    if (denyAuthorization)
        params.insert("error", "access_denied");
    else
        params.insert("code", code);
    params.insert("state", request.query.value("state"));
    params.insert("scope", request.query.value("scope"));
    return FakeHttpReply::redirect(
        302, HttpUrlStringWithQueryParams(request.query.value("redirect_uri") + "/", params).toUtf8());
}

// onToken sees every request, also those then scripted or refused. Scripted replies come before
// the client check, serve both grants and change neither accessToken nor the grant counters, so a
// test that scripts a new token must set accessToken itself.
FakeHttpReply FakeGoogleDriveServer::token(const FakeHttpRequest& request)
{
    if (onToken)
        onToken(request);
    FakeHttpReply scripted;
    if (takeScripted(FakeDriveEndpoint::Token, scripted))
        return scripted;
    const auto oauthError = [](const char* error) {
        return FakeHttpReply::json(400, jsonBytes(QJsonObject{{"error", error}}));
    };
    if (request.formField("client_id") != QLatin1String(kClientID) ||
        request.formField("client_secret") != QLatin1String(kClientSecret))
        return oauthError("invalid_client");
    const QString grantType = request.formField("grant_type");
    if (grantType == QLatin1String("authorization_code")) {
        const QString code = request.formField("code");
        const auto challenge = challengesByCode_.constFind(code);
        // A wrong verifier leaves the code in place; only a successful exchange uses it up.
        if (challenge == challengesByCode_.constEnd() ||
            OA2CodeChallengeForVerifier(request.formField("code_verifier")) != *challenge)
            return oauthError("invalid_grant");
        challengesByCode_.remove(code);
        ++codeGrants;
        // From here on the earlier access token gets 401, since authorized() knows just this one.
        accessToken = codeGrantAccessToken;
        return FakeHttpReply::json(200, jsonBytes(QJsonObject{{"access_token", codeGrantAccessToken},
                                                              {"token_type", codeGrantTokenType},
                                                              {"expires_in", 3599},
                                                              {"refresh_token", refreshToken},
                                                              {"scope", request.formField("scope")}}));
    }
    if (grantType == QLatin1String("refresh_token")) {
        if (request.formField("refresh_token") != refreshToken)
            return oauthError("invalid_grant");
        ++refreshGrants;
        // Each refresh makes a new token and ends the previous one at once. The refresh token
        // stays the same and is not sent again.
        accessToken = QStringLiteral("ACCESS-%1").arg(nextToken_++);
        return FakeHttpReply::json(
            200, jsonBytes(QJsonObject{{"access_token", accessToken}, {"token_type", "Bearer"}, {"expires_in", 3599}}));
    }
    return oauthError("unsupported_grant_type");
}

FakeHttpReply FakeGoogleDriveServer::userInfo(const FakeHttpRequest& request)
{
    FakeHttpReply scripted;
    if (takeScripted(FakeDriveEndpoint::UserInfo, scripted))
        return scripted;
    // A token in the address lands in logs: refused.
    if (request.query.contains("access_token"))
        return driveError(400, "invalidParameter", "token in query");
    if (!authorized(request))
        return driveError(401, "authError", "Invalid Credentials");
    QJsonObject object{{"sub", userSub}};
    // An account without an address yields a reply without the "email" key.
    if (!userEmail.isEmpty())
        object.insert("email", userEmail);
    return FakeHttpReply::json(200, jsonBytes(object));
}

FakeHttpReply FakeGoogleDriveServer::filesList(const FakeHttpRequest& request)
{
    // Counted before anything can fail, so scripted and refused listings are included. onListing
    // also runs ahead of the token check, so what it changes in files or accessToken already
    // applies to this request.
    ++listings;
    if (onListing)
        onListing(request);
    FakeHttpReply scripted;
    if (takeScripted(FakeDriveEndpoint::FilesList, scripted))
        return scripted;
    if (!authorized(request))
        return driveError(401, "authError", "Invalid Credentials");
    const QString q = request.query.value("q");
    QStringList dirIDs;
    // Only the documented form: a bare "trashed" is an invalid query, as the service answers.
    const bool trashedOnly = q == QLatin1String("trashed = true");
    // Three forms are served: no query for the whole drive, the trashed query, and a list of
    // parents, which the parser puts into dirIDs.
    if (!q.isEmpty() && !trashedOnly && !FakeDriveParseParentsQuery(q, &dirIDs))
        return driveError(400, "invalid", "Invalid Value");
    // Only the trashed query looks at the trashed flag; the other two forms return trashed files
    // as well. A file lying in two of the requested folders is listed once.
    const auto matches = [&](const FakeDriveFile& f) {
        if (trashedOnly)
            return f.trashed;
        if (!dirIDs.isEmpty())
            return std::any_of(f.parents.begin(), f.parents.end(), [&](const QString& p) { return dirIDs.contains(p); });
        return true;
    };
    // Missing means 100. Zero or text that is no number is raised to 1, because a page of size 0
    // would hand out the same token forever.
    const int pageSize = std::max(1, request.query.value("pageSize", "100").toInt());
    const QString pageToken = request.query.value("pageToken");
    // A looping service repeats the first page whatever token comes in, and sends a next token
    // each time.
    if (paging != FakePaging::Normal) {
        QJsonArray first;
        for (const FakeDriveFile& file : files)
            if (matches(file) && first.size() < pageSize)
                first.append(fileJson(file));
        return FakeHttpReply::json(200, jsonBytes(QJsonObject{{"files", first},
                                                   {"nextPageToken", FakeLoopingMarker(paging, pageToken)}}));
    }
    // 5 is the length of "page-", so "page-200" starts at match 200. A token without a readable
    // number starts again at 0. The token is a position, so changing files between two pages
    // shifts what the next one holds.
    const int offset = pageToken.isEmpty() ? 0 : pageToken.mid(5).toInt();
    // The page token is the index of the next match; on the whole drive
    // every file matches, so the page starts there at once.
    QJsonArray page;
    qsizetype i = q.isEmpty() ? offset : 0;
    // i walks the files while index counts the matches. With five matches and a page size of 2,
    // the tokens are "page-2" and "page-4", and the third page holds one file and no token.
    int index = q.isEmpty() ? offset : 0;
    bool more = false;
    for (; i < files.size(); ++i) {
        if (!matches(files[i]))
            continue;
        // One match beyond the page proves there is more. So when the matches end exactly with the
        // page, no token is sent and the client gets no empty last page.
        if (index >= offset + pageSize) {
            more = true;
            break;
        }
        if (index >= offset)
            page.append(fileJson(files[i]));
        ++index;
    }
    QJsonObject reply{{"files", page}};
    if (more)
        reply.insert("nextPageToken", QStringLiteral("page-%1").arg(offset + pageSize));
    return FakeHttpReply::json(200, jsonBytes(reply));
}

FakeHttpReply FakeGoogleDriveServer::about(const FakeHttpRequest& request)
{
    FakeHttpReply scripted;
    if (takeScripted(FakeDriveEndpoint::About, scripted))
        return scripted;
    if (!authorized(request))
        return driveError(401, "authError", "Invalid Credentials");
    // The byte counts go out as strings, not numbers. permissionId is the same value that
    // fileCall() expects when a user gives up a shared file.
    QJsonObject reply{{"quotaBytesTotal", QString::fromLatin1(quotaBytesTotal)},
                      {"quotaBytesUsedAggregate", QString::fromLatin1(quotaBytesUsedAggregate)},
                      {"quotaType", quotaType},
                      {"rootFolderId", rootFolderID},
                      {"user", QJsonObject{{"permissionId", permissionID}}}};
    if (!quotaBytesByService.isEmpty())
        reply.insert("quotaBytesByService", quotaBytesByService);
    return FakeHttpReply::json(200, jsonBytes(reply));
}

FakeHttpReply FakeGoogleDriveServer::fileCall(const FakeHttpRequest& request)
{
    const bool isGet = request.method == "GET";
    FakeHttpReply scripted;
    // Everything but a GET draws from the FilesDelete replies, so a PATCH or the removal of a
    // permission uses up a reply scripted there.
    if (takeScripted(isGet ? FakeDriveEndpoint::FilesGet : FakeDriveEndpoint::FilesDelete, scripted))
        return scripted;
    if (!authorized(request))
        return driveError(401, "authError", "Invalid Credentials");
    // ".../files/ID/permissions/P" becomes ID, "permissions", P; the number of parts then decides
    // which call it is.
    const QStringList parts = request.path.mid(QStringLiteral("/drive/v3/files/").size()).split('/');
    FakeDriveFile* target = file(parts.value(0));
    if (!target)
        return driveError(404, "notFound", "File not found");
    if (isGet && parts.size() == 1 && request.query.value("alt") == QLatin1String("media"))
        return FakeHttpReply::text(200, target->content, "application/octet-stream");
    // A plain GET confirms that the file exists and returns its ID, without the other metadata.
    if (isGet && parts.size() == 1)
        return FakeHttpReply::json(200, jsonBytes(QJsonObject{{"id", target->id}}));
    // PDF is the one export offered; another type ends in the 400 below. The body holds the file's
    // name, so a test can see which document was exported.
    if (isGet && parts.size() == 2 && parts[1] == QLatin1String("export") &&
        request.query.value("mimeType") == QLatin1String("application/pdf"))
        return FakeHttpReply::text(200, "%PDF-" + target->name.toUtf8(), "application/pdf");
    if (request.method == "DELETE" && parts.size() == 1) {
        // Ownership alone decides here; canDelete is reported in listings but not consulted.
        if (!target->ownedByMe)
            return driveError(403, "insufficientFilePermissions", "The user does not have sufficient permissions");
        // Compares with the ID from the request, not with target->id, because target points into
        // the list that removeIf() is rearranging. Files inside a deleted folder stay in the list.
        files.removeIf([&](const FakeDriveFile& f) { return f.id == parts[0]; });
        return FakeHttpReply::text(204, "");
    }
    if (request.method == "DELETE" && parts.size() == 3 && parts[1] == QLatin1String("permissions")) {
        // Only the user's own permission can be removed, and not when the access comes through a
        // group; the file then stays and the reply is 404. Success drops the file from the list,
        // as it is no longer shared with the user.
        if (parts[2] != permissionID || target->sharedThroughGroup)
            return driveError(404, "notFound", "Permission not found");
        files.removeIf([&](const FakeDriveFile& f) { return f.id == parts[0]; });
        return FakeHttpReply::text(204, "");
    }
    if (request.method == "PATCH" && parts.size() == 1 && request.query.contains("removeParents")) {
        // The value is compared as one whole ID; if it is no parent of the file, nothing changes
        // and the reply is still 200. The file itself remains, so a listing of the whole drive
        // still shows it.
        target->parents.removeAll(request.query.value("removeParents"));
        return FakeHttpReply::json(200, jsonBytes(fileJson(*target)));
    }
    return driveError(400, "badRequest", "Bad Request");
}

} // namespace qv::test
