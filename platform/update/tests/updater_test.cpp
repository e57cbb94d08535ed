/*
 * Exercises the updater with its settings in a temporary folder and, for the announcements, a
 * small HTTP server on loopback. The fixture makes the application object that Qt's networking and
 * event loops need, and clears the settings, so a test starts with no feed and no stored choice.
 * The tests of refused feeds look at checkForUpdates() and isChecking(); only the last test lets a
 * reply arrive.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include "platform/update/Updater.h"

namespace qv {
namespace {

class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to these, so they must last as long as it does.
        static int argc = 1;
        static char name[] = "updater_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // QSettings() without arguments finds its file through these two names, so they are set
        // before the first one is made.
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvanta"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        // A new path holds only for QSettings objects made afterwards, hence its place before the
        // first use.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        QSettings().clear();
    }
    QTemporaryDir folder_;
};

TEST_F(UpdaterTest, WithoutAFeedAddressNothingIsRequested)
{
    Updater updater;
    updater.setAutomaticallyChecksForUpdates(true);
    // The choice is kept, but without a feed no check runs on its own.
    EXPECT_TRUE(QSettings().value(QLatin1String(Updater::kAutomaticChecksKey)).toBool());
    // The getter needs both the stored choice and a feed, so it differs here from the raw setting
    // read above.
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(updater.requestURL().isEmpty());
    EXPECT_FALSE(updater.checkForUpdates());
    EXPECT_FALSE(updater.isChecking());
    // Only web addresses count as feeds.
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey), QStringLiteral("file:///etc/passwd"));
    EXPECT_FALSE(updater.checkForUpdates());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    // Once a feed is set, the kept choice holds.
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey), QStringLiteral("https://updates.invalid/feed.json"));
    // Choice and feed are read from the settings on each call, so the same updater sees the new
    // address without being told.
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
}

TEST_F(UpdaterTest, TheFeedAddressCarriesTheParametersThatHaveValues)
{
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey), QStringLiteral("https://updates.invalid/feed.json"));
    Updater updater;
    updater.setFeedParameters({{"appVersion", "4.34.2", "Application Version", "4.34.2"},
                               {"appEdition", "", "Application Edition", ""}});
    const QUrlQuery query(updater.requestURL());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("appVersion")), QStringLiteral("4.34.2"));
    // An empty value drops the whole item, key included, rather than sending "appEdition=".
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("appEdition")));
}

TEST_F(UpdaterTest, FeedsAreReadOverHttpsOrFromLoopbackOnly)
{
    const std::pair<const char*, bool> feeds[] = {
        {"https://updates.invalid/feed.json", true},
        {"HTTPS://updates.invalid/feed.json", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://127.9.9.9/feed.json", true},
        {"http://localhost/feed.json", true},
        {"http://[::1]:8080/feed.json", true},
        {"http://updates.invalid/feed.json", false},
        {"http://10.0.0.1/feed.json", false},
        {"http://localhost.updates.invalid/feed.json", false},
        {"ftp://updates.invalid/feed.json", false},
        {"file:///etc/passwd", false},
        {"https:///feed.json", false},
    };
    for (const auto& [feed, allowed] : feeds) {
        SCOPED_TRACE(feed);
        QSettings().setValue(QLatin1String(Updater::kFeedURLKey), QString::fromLatin1(feed));
        EXPECT_EQ(!Updater::feedURL().isEmpty(), allowed);
        // Allowed feeds stop here, so the test never sends a request to the hosts in the table.
        if (allowed)
            continue;
        Updater updater;
        EXPECT_FALSE(updater.checkForUpdates()); // no request at all
        EXPECT_FALSE(updater.isChecking());
    }
}

TEST_F(UpdaterTest, ANewerVersionIsAnnouncedWithItsPageOnlyWhenThatIsSafe)
{
    // A feed on loopback.
    QByteArray page;
    QTcpServer server;
    // No port is given, so the system picks a free one; serverPort() puts it into the feed's
    // address below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &page] {
        QTcpSocket* socket = server.nextPendingConnection();
        // `page` is captured by reference, so the one server answers each round with the page set
        // for it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &page] {
            socket->readAll();
            const QByteArray body = R"({"version": "4.35", "url": ")" + page + R"("})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey),
                         QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.serverPort()));
    const std::pair<const char*, const char*> pages[] = {
        {"https://example.invalid/new", "https://example.invalid/new"},
        {"http://example.invalid/new", ""}, // announced, without the link
        {"http://127.0.0.1/new", "http://127.0.0.1/new"},
        {"javascript:alert(1)", ""},
    };
    for (const auto& [offered, announced] : pages) {
        SCOPED_TRACE(offered);
        page = offered;
        Updater updater;
        updater.setIsNewerVersion([](const QString& version) { return version == QLatin1String("4.35"); });
        QString found;
        // Starts as an address no round expects. An empty link at the end therefore proves that
        // the signal delivered it, not that nothing happened.
        QUrl info(QStringLiteral("https://unset.invalid"));
        QEventLoop loop;
        QObject::connect(&updater, &Updater::updateFound, &loop, [&](const QString& version, const QUrl& url) {
            found = version;
            info = url;
            loop.quit();
        });
        QObject::connect(&updater, &Updater::checkFailed, &loop, &QEventLoop::quit);
        // Ends the wait if no signal comes. `found` is then still empty and the comparison with
        // "4.35" fails instead of the test hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        ASSERT_TRUE(updater.checkForUpdates());
        loop.exec();
        EXPECT_EQ(found, QStringLiteral("4.35"));
        // An empty expected string makes an empty QUrl, which equals the QUrl() sent in place of a
        // refused link.
        EXPECT_EQ(info, QUrl(QString::fromLatin1(announced)));
    }
}

} // namespace
} // namespace qv
