// The fake Box, Microsoft Graph, Dropbox and Google Drive services of the cloud tests, served on
// loopback by a process of their own, for runs of the real application:
//
//   qv-fake-cloud [--point-settings] [--log FILE]
//
// prints "<service> <API address>" for each service (box, onedrive, dropbox,
// googledrive), then "ready", and
// serves until it is ended. --point-settings writes the services' settings
// (CloudServiceSettings/<service>/*: the addresses and a client registration)
// into the application's settings file ($XDG_CONFIG_HOME/Quorvanta/
// Quorvanta.conf), as the tests' fakes do for their own. Each request is
// logged as "<service> <method> <target> <authorisation>", where a token the
// fake issued is written "token#<n>" (its place in the order of issue) and
// never itself; "<service> token#<n> <fingerprint>" follows when it is handed
// out (tools/TokenFingerprint.h: what qv-keyring-tokens prints for the keyring).
//
// Box holds a folder "Old photos" (two files) and a file "notes.txt"; its
// first listing of the root is answered 401, so a scan refreshes the token
// (Box refuses a refresh without the client secret). Graph and Dropbox hold
// the same; Google Drive an empty drive. Box's and Graph's tokens are
// numbered in the order issued; Dropbox's and Drive's (fixed ones) as access,
// refresh, then refreshed access token.

#include "cloud/tests/support/FakeCloudServices.h"
#include "cloud/tests/support/FakeDropboxServer.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"
#include "cloud/tests/tools/TokenFingerprint.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

using namespace qv;
using namespace qv::test;

using Tokens = std::function<QStringList()>;

QString describeAuthorization(const QStringList& tokens, const FakeHttpRequest& request)
{
    if (!request.hasHeader("Authorization"))
        return QStringLiteral("none");
    const QString value = QString::fromUtf8(request.header("Authorization"));
    const qsizetype index = tokens.indexOf(value.section(QLatin1Char(' '), 1));
    return index >= 0 ? QStringLiteral("token#%1").arg(index + 1) : QStringLiteral("unknown");
}

// `tokens`: what the fake has handed out so far, in order.
void logRequests(const char* name, std::initializer_list<FakeHttpServer*> servers, Tokens tokens, QFile* log)
{
    auto named = std::make_shared<qsizetype>(0);
    // The tokens of a token request exist once its reply is made, after this call.
    const auto nameNewTokens = [name, tokens, log, named] {
        const QStringList issued = tokens();
        for (; *named < issued.size(); ++*named)
            QTextStream(log) << name << " token#" << *named + 1 << ' ' << tokenFingerprint(issued[*named]) << '\n';
        log->flush();
    };
    const auto record = [name, tokens, log, nameNewTokens](const FakeHttpRequest& request) {
        if (!log)
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), nameNewTokens, Qt::QueuedConnection);
        // No query holds a secret here: the code goes to the application's
        // listener, and the token requests carry theirs in the body.
        QTextStream(log) << name << ' ' << request.method << ' ' << request.target << ' '
                         << describeAuthorization(tokens(), request) << '\n';
        log->flush();
    };
    for (FakeHttpServer* server : servers)
        server->onRequest = record;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
    const QStringList arguments = QCoreApplication::arguments();
    const bool pointSettings = arguments.contains(QStringLiteral("--point-settings"));
    std::unique_ptr<QFile> log;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--log")); at >= 0 && at + 1 < arguments.size()) {
        log = std::make_unique<QFile>(arguments[at + 1]);
        if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "qv-fake-cloud: cannot write %s\n", qPrintable(arguments[at + 1]));
            return 2;
        }
    }

    FakeBoxServer box;
    box.addFolder("0", {FakeBoxServer::entry("folder", "F1", "Old photos"),
                        FakeBoxServer::entry("file", "N1", "notes.txt", 2048)});
    box.addFolder("F1", {FakeBoxServer::entry("file", "P1", "beach.jpg", 3000000),
                         FakeBoxServer::entry("file", "P2", "hills.jpg", 2000000)});
    box.addFile("N1", "notes");
    box.script("GET", "/2.0/folders/0/items",
               {FakeHttpReply::json(401, R"({"type":"error","status":401,"code":"unauthorized"})")});

    FakeGraphServer graph;
    graph.addFolder(graph.rootID, {FakeGraphServer::item("F1", "Old photos", graph.rootID, true),
                                   FakeGraphServer::item("N1", "notes.txt", graph.rootID, false, 2048)});
    graph.addFolder("F1", {FakeGraphServer::item("P1", "beach.jpg", "F1", false, 3000000)});
    graph.addFile("N1", "notes");

    FakeDropboxServer dropbox;
    dropbox.pages = {{FakeDropboxServer::folderEntry("/Old photos"), FakeDropboxServer::fileEntry("/notes.txt", 2048)}};
    FakeGoogleDriveServer drive;
    if (!dropbox.listen() || !drive.listen()) {
        std::fprintf(stderr, "qv-fake-cloud: cannot listen\n");
        return 2;
    }

    logRequests("box", {&box.api, &box.download}, [&box] { return box.issuedTokens(); }, log.get());
    logRequests("onedrive", {&graph.api, &graph.download}, [&graph] { return graph.issuedTokens(); }, log.get());
    // These two hand out fixed tokens, named in their order here.
    logRequests("dropbox", {&dropbox.http()}, [&dropbox] {
        return QStringList{dropbox.accessToken, dropbox.refreshToken, dropbox.refreshedAccessToken};
    }, log.get());
    logRequests("googledrive", {&drive.http()}, [&drive] {
        return QStringList{drive.codeGrantAccessToken, drive.refreshToken, drive.accessToken};
    }, log.get());
    if (pointSettings) {
        box.pointSettingsHere();
        graph.pointSettingsHere();
        dropbox.installSettings();
        drive.installSettings();
        QSettings().sync();
    }
    std::printf("box %s\nonedrive %s\ndropbox %s\ngoogledrive %s\nready\n", qPrintable(box.api.url()),
                qPrintable(graph.api.url()), qPrintable(dropbox.http().url()), qPrintable(drive.url()));
    std::fflush(stdout);
    return application.exec();
}
