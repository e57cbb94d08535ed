#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/InstanceHandOver.h"

using namespace qv;

namespace {

class HandOverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "handover_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override { ASSERT_TRUE(runtime_.isValid()); }

    QString socketPath() const { return runtime_.path() + QStringLiteral("/quorvanta.socket"); }

    // Runs the event loop until the condition holds; the time limit only
    // ends a broken test.
    static bool runUntil(const std::function<bool()>& condition, int limitMs = 10000)
    {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(limitMs);
        while (!condition() && limit.isActive())
            loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    }

    // A second launch from another thread, so that this one serves it.
    std::future<InstanceHandOver::Result> launchInThread(const QStringList& arguments)
    {
        const QString path = socketPath();
        return std::async(std::launch::async, [path, arguments] {
            InstanceHandOver client(path);
            return client.start(arguments, 3000);
        });
    }

    QTemporaryDir runtime_;
};

TEST_F(HandOverTest, FramesRoundTripAndRejectOversizedLengths)
{
    const QStringList arguments{QStringLiteral("/tmp/a b"), QStringLiteral("/tmp/ü"), QStringLiteral("quorvanta:scan")};
    QByteArray buffer = InstanceHandOver::encodeFrame(arguments);
    QByteArray partial = buffer.left(buffer.size() - 1);
    EXPECT_FALSE(InstanceHandOver::decodeFrame(partial));
    auto decoded = InstanceHandOver::decodeFrame(buffer);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, arguments);
    EXPECT_TRUE(buffer.isEmpty());

    QByteArray huge("\x7f\xff\xff\xff", 4);
    bool error = false;
    EXPECT_FALSE(InstanceHandOver::decodeFrame(huge, &error));
    EXPECT_TRUE(error);
}

TEST_F(HandOverTest, PathsBecomeAbsoluteAndURLsStay)
{
    const QStringList normalised = InstanceHandOver::normalisedArguments(
        {QStringLiteral("sub/../dir"), QStringLiteral("/abs/x/"), QStringLiteral("quorvanta:scan?path=/x"),
         QStringLiteral("file:///tmp/f%20g"), QStringLiteral("odd:name")},
        QStringLiteral("/work"));
    EXPECT_EQ(normalised, (QStringList{QStringLiteral("/work/dir"), QStringLiteral("/abs/x"),
                                       QStringLiteral("quorvanta:scan?path=/x"), QStringLiteral("/tmp/f g"),
                                       QStringLiteral("odd:name")}));
    EXPECT_FALSE(InstanceHandOver::isURL(QStringLiteral("./a:b")));
}

TEST_F(HandOverTest, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    InstanceHandOver server(socketPath());
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    QStringList received;
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&](const QStringList& a) { received = a; });

    auto second = launchInThread({QStringLiteral("/some/folder")});
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("/some/folder")});
    EXPECT_EQ(second.get(), InstanceHandOver::Result::HandedOver);
}

TEST_F(HandOverTest, AStaleSocketIsReplaced)
{
    // A socket file whose listener has gone.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(QFile::exists(socketPath()));

    InstanceHandOver server(socketPath());
    EXPECT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    EXPECT_TRUE(server.isListening());
}

TEST_F(HandOverTest, APeerOfAnotherUidIsRefused)
{
    InstanceHandOver server(socketPath());
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    // The server takes this process for another user.
    server.setExpectedPeerUid(geteuid() + 1);
    bool refused = false;
    bool received = false;
    QObject::connect(&server, &InstanceHandOver::peerRefused, [&] { refused = true; });
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&] { received = true; });

    auto second = launchInThread({QStringLiteral("/etc")});
    ASSERT_TRUE(runUntil([&] { return refused; }));
    EXPECT_EQ(second.get(), InstanceHandOver::Result::Failed);
    EXPECT_FALSE(received);
    // The refused launch left the server's socket in place.
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(QFile::exists(socketPath()));
}

TEST_F(HandOverTest, TwoApplicationsStartedAtOnceEndWithOneServer)
{
    QTemporaryDir config;
    QTemporaryDir folder;
    ASSERT_TRUE(config.isValid() && folder.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first, second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QV_QUORVANTA_BIN), {folder.path()});
    }
    ASSERT_TRUE(first.waitForStarted() && second.waitForStarted());

    // One of them hands over and ends with 0; the other keeps serving.
    ASSERT_TRUE(runUntil([&] {
        return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
    }, 30000));
    QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
    QProcess& serving = &ended == &first ? second : first;
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode(), 0);
    EXPECT_EQ(serving.state(), QProcess::Running);

    // A third launch reaches the one that serves.
    const QString path = runtime_.path() + QStringLiteral("/quorvanta-%1.socket").arg(geteuid());
    auto third = std::async(std::launch::async, [path, &folder] {
        return InstanceHandOver(path).start({folder.path()}, 5000);
    });
    EXPECT_EQ(third.get(), InstanceHandOver::Result::HandedOver);

    serving.kill();
    serving.waitForFinished();
}

} // namespace
