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
        static int argc = 1;
        static char name[] = "updater_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvanta"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        QSettings().clear();
    }
    QTemporaryDir folder_;
};

TEST_F(UpdaterTest, WithoutAFeedAddressNothingIsRequested)
{
    Updater updater;
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater.requestURL().isEmpty());
    EXPECT_FALSE(updater.checkForUpdates());
    EXPECT_FALSE(updater.isChecking());
    // Only web addresses count as feeds.
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey), QStringLiteral("file:///etc/passwd"));
    EXPECT_FALSE(updater.checkForUpdates());
}

TEST_F(UpdaterTest, TheFeedAddressCarriesTheParametersThatHaveValues)
{
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey), QStringLiteral("https://updates.invalid/feed.json"));
    Updater updater;
    updater.setFeedParameters({{"appVersion", "4.34.2", "Application Version", "4.34.2"},
                               {"appEdition", "", "Application Edition", ""}});
    const QUrlQuery query(updater.requestURL());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("appVersion")), QStringLiteral("4.34.2"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("appEdition")));
}

TEST_F(UpdaterTest, ANewerVersionIsAnnouncedAndNothingElseHappens)
{
    // A feed on loopback.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            const QByteArray body = R"({"version": "4.35", "url": "https://example.invalid/new"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    QSettings().setValue(QLatin1String(Updater::kFeedURLKey),
                         QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.serverPort()));
    Updater updater;
    updater.setIsNewerVersion([](const QString& version) { return version == QLatin1String("4.35"); });
    QString found;
    QUrl info;
    QEventLoop loop;
    QObject::connect(&updater, &Updater::updateFound, &loop, [&](const QString& version, const QUrl& url) {
        found = version;
        info = url;
        loop.quit();
    });
    QObject::connect(&updater, &Updater::checkFailed, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    ASSERT_TRUE(updater.checkForUpdates());
    loop.exec();
    EXPECT_EQ(found, QStringLiteral("4.35"));
    EXPECT_EQ(info, QUrl(QStringLiteral("https://example.invalid/new")));
}

} // namespace
} // namespace qv
