#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <future>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/InstanceHandOver.h"
#include "app/tests/support/CoreApplicationLoop.h"
#include "app/InstanceHandOverFolder.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/desktop/PreviewCache.h"
#include "platform/ipc/UnixSocket.h"
#include "window/PathRefusal.h"

using namespace qv;

namespace {

class HandOverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::ensureCoreApplication();
    }

    void SetUp() override { ASSERT_TRUE(runtime_.isValid()); }

    QString socketPath() const { return runtime_.path() + QStringLiteral("/quorvanta.socket"); }

    static bool runUntil(const std::function<bool()>& condition, int limitMs = 10000)
    {
        return test::runEventsUntil(condition, limitMs);
    }

    // Until the process has used almost no processor time for a second: its
    // start is done (a sanitizer's build can keep the main thread busy for
    // longer than a launch waits in silence). True too once it has ended,
    // which the caller's next check reports.
    static bool runUntilIdle(qint64 pid, int limitMs = 120000)
    {
        const auto ticks = [pid]() -> long {
            std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
            const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const size_t name = stat.rfind(')');
            if (name == std::string::npos)
                return -1;
            std::istringstream fields(stat.substr(name + 2));
            std::string field;
            long user = 0, system = 0;
            // state, then 10 fields before utime and stime (proc(5)).
            for (int i = 0; i < 11 && fields >> field; ++i) {
            }
            return fields >> user >> system ? user + system : -1;
        };
        long since = ticks();
        QElapsedTimer still;
        still.start();
        return runUntil(
            [&] {
                const long now = ticks();
                if (now < 0)
                    return true;
                if (now - since > 5) {
                    since = now;
                    still.restart();
                }
                return still.elapsed() >= 1000;
            },
            limitMs);
    }

    // Every launch waits for a handler: this one takes whatever comes.
    static void takeAll(InstanceHandOver& server)
    {
        server.setArgumentsHandler([](const QStringList&) { return InstanceHandOver::kReplyTaken; });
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

    // The real application's environment: offscreen, with `home` and
    // `cache` for its folders and no runtime folder.
    static QProcessEnvironment applicationEnvironment(const QString& home, const QString& cache)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    // How the real application is started: itself, or (`asNobody`) through
    // setpriv as nobody, the runtime folder then open to nobody.
    void applicationCommand(bool asNobody, QString& program, QStringList& prefix)
    {
        program = QStringLiteral(QV_QUORVANTA_BIN);
        prefix.clear();
        if (!asNobody)
            return;
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        ASSERT_FALSE(program.isEmpty()) << "setpriv is needed to run the application as nobody";
        prefix = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral(QV_QUORVANTA_BIN)};
        ASSERT_EQ(::chmod(QFile::encodeName(runtime_.path()).constData(), 0755), 0);
    }

    QTemporaryDir runtime_;
};

constexpr uid_t kNobody = 65534;

// Sets (or, with a null value, unsets) an environment variable for a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString* value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

std::string slurp(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// A launch driven by hand, so that the test decides when the instance's
// event loop turns: it connects and sends its frame at once, and reads the
// instance's bytes one at a time.
class RawLaunch {
public:
    RawLaunch(const QString& socketPath, const QStringList& arguments)
    {
        std::string error;
        fd_ = connectToUnixSocket(QFile::encodeName(socketPath).toStdString(), &error);
        EXPECT_GE(fd_, 0) << error;
        const QByteArray frame = InstanceHandOver::encodeFrame(arguments);
        EXPECT_TRUE(fd_ >= 0 && writeAll(fd_, frame.constData(), size_t(frame.size())));
    }
    ~RawLaunch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawLaunch(const RawLaunch&) = delete;
    RawLaunch& operator=(const RawLaunch&) = delete;

    bool hasByte() const
    {
        pollfd readable{fd_, POLLIN, 0};
        return ::poll(&readable, 1, 0) == 1;
    }
    // The next byte the instance sent; -1 when the stream ended or nothing
    // came for a time no working instance stays silent.
    int nextByte() const
    {
        pollfd readable{fd_, POLLIN, 0};
        uint8_t byte = 0xff;
        if (::poll(&readable, 1, 30000) != 1 || ::read(fd_, &byte, 1) != 1)
            return -1;
        return int(byte);
    }
    // The first byte that is not "still working".
    int answer() const
    {
        int byte = nextByte();
        while (byte == int(InstanceHandOver::kReplyWorking))
            byte = nextByte();
        return byte;
    }

private:
    int fd_ = -1;
};

// A socket bound at `path` that nobody listens on.
int boundSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return fd;
}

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

    // Beyond the bounds, told as soon as the header or the arguments show it.
    struct Case {
        const char* name;
        QByteArray frame;
        window::PathRefusal refusal;
    };
    QByteArray manyEmpty = InstanceHandOver::encodeFrame(QStringList(window::kMaxHandedOverArguments + 2, QString()));
    QByteArray emptyMillion("\x00\x0f\xff\xff", 4);
    const std::vector<Case> cases{
        {"a huge length", QByteArray("\x7f\xff\xff\xff", 4), window::PathRefusal::TooLong},
        {"a million empty arguments announced", emptyMillion, window::PathRefusal::TooLong},
        {"arguments beyond the bound", manyEmpty, window::PathRefusal::TooMany},
        {"too many in the part that came", manyEmpty.left(manyEmpty.size() - 1), window::PathRefusal::TooMany},
    };
    for (Case each : cases) {
        SCOPED_TRACE(each.name);
        window::PathRefusal refusal = window::PathRefusal::None;
        EXPECT_FALSE(InstanceHandOver::decodeFrame(each.frame, &refusal));
        EXPECT_EQ(refusal, each.refusal);
    }
    EXPECT_EQ(InstanceHandOver::boundsRefusal(QStringList(10000, QStringLiteral("/a"))), window::PathRefusal::TooMany);
    EXPECT_EQ(InstanceHandOver::boundsRefusal({QString(InstanceHandOver::kMaxFrameLength, u'a')}),
              window::PathRefusal::TooLong);
    EXPECT_EQ(InstanceHandOver::boundsRefusal(QStringList(window::kMaxHandedOverArguments, QStringLiteral("/a"))),
              window::PathRefusal::None);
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
    takeAll(server);

    auto second = launchInThread({QStringLiteral("/some/folder")});
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("/some/folder")});
    EXPECT_EQ(second.get(), InstanceHandOver::Result::HandedOver);
}

// An instance still starting (its event loop does not turn yet: it builds
// its window) tells a launch, and keeps telling it, that its frame waits,
// and answers once the loop turns: a slow start is no busy instance.
TEST_F(HandOverTest, AnInstanceStillStartingTellsALaunchToWaitAndAnswersOnceItsLoopTurns)
{
    InstanceHandOver server(socketPath());
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    QStringList received;
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&](const QStringList& a) { received = a; });
    takeAll(server);

    // A launch read by hand while this thread does not turn its loop.
    std::string error;
    const int launch = connectToUnixSocket(QFile::encodeName(socketPath()).toStdString(), &error);
    ASSERT_GE(launch, 0) << error;
    const QByteArray frame = InstanceHandOver::encodeFrame({QStringLiteral("/starting")});
    ASSERT_TRUE(writeAll(launch, frame.constData(), size_t(frame.size())));
    const auto nextByte = [launch] {
        pollfd readable{launch, POLLIN, 0};
        uint8_t byte = 0xff;
        if (::poll(&readable, 1, 30000) != 1 || ::read(launch, &byte, 1) != 1)
            return -1;
        return int(byte);
    };
    EXPECT_EQ(nextByte(), int(InstanceHandOver::kReplyWorking));
    EXPECT_EQ(nextByte(), int(InstanceHandOver::kReplyWorking));
    EXPECT_TRUE(received.isEmpty());

    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("/starting")});
    int reply = nextByte();
    while (reply == int(InstanceHandOver::kReplyWorking))
        reply = nextByte();
    EXPECT_EQ(reply, int(InstanceHandOver::kReplyTaken));
    ::close(launch);
}

// An instance acts on its own arguments first, then on the launches in the
// order they came: two made while it starts, then one made while its
// handler of its own arguments turns the event loop (as a page's slide
// does), which waits for its turn instead of being handled inside. The
// window then ends on the folder asked for last.
TEST_F(HandOverTest, AnInstanceHandlesItsOwnArgumentsFirstThenEachLaunchInTheOrderItCame)
{
    InstanceHandOver server(socketPath());
    ASSERT_EQ(server.start({QStringLiteral("/own")}), InstanceHandOver::Result::Listening);
    // Made while the instance starts, one after the other.
    RawLaunch first(socketPath(), {QStringLiteral("/first")});
    ASSERT_EQ(first.nextByte(), int(InstanceHandOver::kReplyWorking));
    RawLaunch second(socketPath(), {QStringLiteral("/second")});
    ASSERT_EQ(second.nextByte(), int(InstanceHandOver::kReplyWorking));

    QStringList handled;
    int ownReply = -1;
    QObject::connect(&server, &InstanceHandOver::ownArgumentsHandled, [&](uint8_t reply) { ownReply = reply; });
    std::optional<RawLaunch> third;
    server.setArgumentsHandler([&](const QStringList& arguments) {
        handled << arguments;
        if (arguments == QStringList{QStringLiteral("/own")}) {
            third.emplace(socketPath(), QStringList{QStringLiteral("/third")});
            // Until the instance has read the third launch's frame and answered it.
            EXPECT_TRUE(runUntil([&] { return third->hasByte(); }));
            EXPECT_EQ(third->nextByte(), int(InstanceHandOver::kReplyWorking)) << "handled inside the first";
        }
        return InstanceHandOver::kReplyTaken;
    });
    ASSERT_TRUE(runUntil([&] { return handled.size() >= 4; })) << handled.join(u' ').toStdString();
    EXPECT_EQ(handled, (QStringList{QStringLiteral("/own"), QStringLiteral("/first"), QStringLiteral("/second"),
                                    QStringLiteral("/third")}));
    EXPECT_EQ(ownReply, int(InstanceHandOver::kReplyTaken));
    ASSERT_TRUE(third);
    for (const RawLaunch* launch : {&first, &second, &*third})
        EXPECT_EQ(launch->answer(), int(InstanceHandOver::kReplyTaken));
}

// The event loop may turn before the instance opens its own arguments (while
// its window is made), with or without the handler set by then: the launches
// made while it started are read then, and still wait behind its own
// arguments instead of being handled first. An instance started without
// arguments of its own keeps them waiting for its handler too: answered
// before it, they would be opened by nobody.
TEST_F(HandOverTest, ALaunchReadBeforeTheInstanceOpensItsOwnArgumentsWaitsBehindThem)
{
    struct Case {
        const char* name;
        QStringList own;
        bool handlerFirst;
    };
    const QStringList own{QStringLiteral("/own")};
    for (const Case& each : {Case{"handler set before the loop turns", own, true},
                             Case{"handler set after the loop turned", own, false},
                             Case{"no arguments of its own, handler set after the loop turned", {}, false}}) {
        SCOPED_TRACE(each.name);
        InstanceHandOver server(socketPath());
        ASSERT_EQ(server.start(each.own), InstanceHandOver::Result::Listening);
        RawLaunch first(socketPath(), {QStringLiteral("/first")});
        ASSERT_EQ(first.nextByte(), int(InstanceHandOver::kReplyWorking));
        RawLaunch second(socketPath(), {QStringLiteral("/second")});
        ASSERT_EQ(second.nextByte(), int(InstanceHandOver::kReplyWorking));

        QStringList handled;
        const auto handler = [&](const QStringList& arguments) {
            handled << arguments;
            return InstanceHandOver::kReplyTaken;
        };
        if (each.handlerFirst)
            server.setArgumentsHandler(handler);
        // The loop takes the launches over and reads their frames: each is
        // answered, or hears that it still waits.
        ASSERT_TRUE(runUntil([&] { return first.hasByte() && second.hasByte(); }));
        if (!each.handlerFirst) {
            for (const RawLaunch* launch : {&first, &second})
                EXPECT_EQ(launch->nextByte(), int(InstanceHandOver::kReplyWorking)) << "answered before a handler was set";
            server.setArgumentsHandler(handler);
        }
        const QStringList expected = each.own + QStringList{QStringLiteral("/first"), QStringLiteral("/second")};
        ASSERT_TRUE(runUntil([&] { return handled.size() >= expected.size(); })) << handled.join(u' ').toStdString();
        EXPECT_EQ(handled, expected) << handled.join(u' ').toStdString();
        for (const RawLaunch* launch : {&first, &second})
            EXPECT_EQ(launch->answer(), int(InstanceHandOver::kReplyTaken));
    }
}

// An instance that ends removes its socket, whether it ends still starting
// or after its event loop took over, and leaves alone a socket another
// instance put in its place and the name another binds under before it
// renames its socket into place.
TEST_F(HandOverTest, AnEndingInstanceRemovesItsOwnSocketAndNothingElse)
{
    struct Case {
        const char* name;
        bool handsOver;
        bool replaced;
    };
    const QString path = socketPath();
    const QString staging = path + QStringLiteral(".new");
    for (const Case& each : {Case{"still starting", false, false}, Case{"after a hand-over", true, false},
                             Case{"replaced while still starting", false, true},
                             Case{"replaced after a hand-over", true, true}}) {
        SCOPED_TRACE(each.name);
        int other = -1;
        int binding = -1;
        {
            InstanceHandOver server(path);
            ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
            takeAll(server);
            if (each.handsOver) {
                auto launch = launchInThread({QStringLiteral("/some/folder")});
                ASSERT_TRUE(runUntil([&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
                ASSERT_EQ(launch.get(), InstanceHandOver::Result::HandedOver);
            }
            if (each.replaced) {
                std::string error;
                ASSERT_TRUE(QFile::remove(path));
                other = listenOnUnixSocket(QFile::encodeName(path).toStdString(), 0600, &error);
                ASSERT_GE(other, 0) << error;
            }
            binding = boundSocket(staging);
        }
        EXPECT_EQ(QFileInfo::exists(path), each.replaced);
        if (each.replaced) {
            std::string error;
            const int reached = connectToUnixSocket(QFile::encodeName(path).toStdString(), &error);
            EXPECT_GE(reached, 0) << "the other instance's socket was taken away: " << error;
            ::close(reached);
        }
        EXPECT_TRUE(QFileInfo::exists(staging)) << "the name another instance binds under was removed";
        for (const int fd : {other, binding})
            if (fd >= 0)
                ::close(fd);
        QFile::remove(path);
        QFile::remove(staging);
    }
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
    // It reached an instance, which took nothing: no second instance either.
    EXPECT_EQ(second.get(), InstanceHandOver::Result::Busy);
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
    const QString path = runtime_.path() + u'/' + InstanceHandOverSocketName();
    auto third = std::async(std::launch::async, [path, &folder] {
        return InstanceHandOver(path).start({folder.path()}, 5000);
    });
    EXPECT_EQ(third.get(), InstanceHandOver::Result::HandedOver);

    serving.kill();
    serving.waitForFinished();
}

TEST_F(HandOverTest, WithoutARuntimeFolderItListensInAPrivateCacheFolderAndLeavesPlantedFilesAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's files";
    // A shared temporary folder where another user planted the names the
    // socket and its lock once had there, and holds the lock.
    const QString shared = runtime_.path() + QStringLiteral("/shared");
    const QString cache = runtime_.path() + QStringLiteral("/cache");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), kNobody, kNobody), 0);
    const QString oldSocket = shared + QStringLiteral("/quorvanta-%1.socket").arg(geteuid());
    for (const QString& planted : {oldSocket, oldSocket + QStringLiteral(".lock")}) {
        std::ofstream(QFile::encodeName(planted).toStdString()) << "planted\n";
        ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), kNobody, kNobody), 0);
    }
    const int plantedLock = ::open(QFile::encodeName(oldSocket + QStringLiteral(".lock")).constData(), O_RDONLY);
    ASSERT_EQ(::flock(plantedLock, LOCK_EX), 0);

    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnvironment temporary("TMPDIR", &shared);
    const ScopedEnvironment caches("XDG_CACHE_HOME", &cache);
    InstanceHandOver server;
    EXPECT_EQ(server.socketPath(), cache + QStringLiteral("/Quorvanta/handover/") + InstanceHandOverSocketName());
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    EXPECT_EQ(modeOf(cache + QStringLiteral("/Quorvanta/handover")), 0700u);
    QStringList received;
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&](const QStringList& a) { received = a; });
    takeAll(server);
    auto second = std::async(std::launch::async, [] { return InstanceHandOver().start({QStringLiteral("/x")}, 3000); });
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(second.get(), InstanceHandOver::Result::HandedOver);

    ::close(plantedLock);
    for (const QString& planted : {oldSocket, oldSocket + QStringLiteral(".lock")}) {
        EXPECT_EQ(slurp(planted), "planted\n");
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(planted).constData(), &status), 0);
        EXPECT_EQ(status.st_uid, kNobody);
    }
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(HandOverTest, AFolderThatIsALinkAnotherUsersOrOpenToOthersGivesNoHandOver)
{
    const QString cache = runtime_.path() + QStringLiteral("/cache");
    const QString elsewhere = runtime_.path() + QStringLiteral("/elsewhere");
    const QString folder = cache + QStringLiteral("/Quorvanta/handover");
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/Quorvanta")) && QDir().mkpath(elsewhere));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
    const ScopedEnvironment caches("XDG_CACHE_HOME", &cache);

    // A runtime folder that is not private is passed over for the cache folder.
    const QString openRuntime = runtime_.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(openRuntime));
    ASSERT_EQ(::chmod(QFile::encodeName(openRuntime).constData(), 0755), 0);
    {
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", &openRuntime);
        EXPECT_EQ(InstanceHandOver::defaultSocketPath(), folder + u'/' + InstanceHandOverSocketName());
        EXPECT_EQ(modeOf(folder), 0700u); // made private
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);

    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases{
        {"a link to a private folder", [&] { ASSERT_TRUE(QFile::link(elsewhere, folder)); }},
        {"open to others",
         [&] {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
         }},
        {"another user's",
         [&] {
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
             }
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (std::string(each.name) == "another user's" && ::geteuid() != 0)
            continue;
        each.make();
        InstanceHandOver server;
        EXPECT_EQ(server.socketPath(), folder + u'/' + InstanceHandOverSocketName());
        EXPECT_EQ(server.start({}), InstanceHandOver::Result::Failed);
        EXPECT_FALSE(server.isListening());
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    }
}

TEST_F(HandOverTest, AHeldOrLinkedLockEndsTheStartWithoutHandOver)
{
    const QString lockPath = socketPath() + QStringLiteral(".lock");
    const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    InstanceHandOver waiting(socketPath());
    waiting.setLockWait(std::chrono::milliseconds(100));
    EXPECT_EQ(waiting.start({}), InstanceHandOver::Result::Failed);
    EXPECT_FALSE(waiting.isListening());
    ::close(held);
    EXPECT_EQ(waiting.start({}), InstanceHandOver::Result::Listening);

    // A lock that is a link is never followed.
    QTemporaryDir other;
    const QString target = other.path() + QStringLiteral("/target");
    const QString linked = other.path() + QStringLiteral("/quorvanta.socket");
    ASSERT_TRUE(QFile::link(target, linked + QStringLiteral(".lock")));
    EXPECT_EQ(InstanceHandOver(linked).start({}), InstanceHandOver::Result::Failed);
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A raw peer that sends a frame beyond the bounds is answered with the reason
// and costs the instance nothing: the next launch is handed over at once.
TEST_F(HandOverTest, FramesBeyondTheBoundsAreRefusedAndTheInstanceStillAnswers)
{
    InstanceHandOver server(socketPath());
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    int handled = 0;
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&] { ++handled; });
    takeAll(server);

    QStringList tenThousand;
    for (int i = 0; i < 10000; ++i)
        tenThousand << QStringLiteral("/tmp/folder-%1").arg(i);
    QByteArray emptyArguments("\x00\x0f\xff\xff", 4);
    emptyArguments += QByteArray(0xfffff, '\0');
    // Refused by its first four bytes; the sender writes on after the answer
    // came, as a launch still sending its frame does, and must not lose the
    // answer with a connection closed under its write.
    QByteArray longAfterItsRefusal("\x7f\xff\xff\xff", 4);
    longAfterItsRefusal += QByteArray(16 << 20, 'x');
    struct Case {
        const char* name;
        QByteArray frame;
        window::PathRefusal refusal;
        bool restAfterTheAnswer = false;
    };
    for (const Case& each : {Case{"10,000 paths", InstanceHandOver::encodeFrame(tenThousand), window::PathRefusal::TooMany},
                             Case{"1,048,575 empty arguments", emptyArguments, window::PathRefusal::TooLong},
                             Case{"16 MiB after a refused length", longAfterItsRefusal, window::PathRefusal::TooLong, true}}) {
        SCOPED_TRACE(each.name);
        const QString path = socketPath();
        auto reply = std::async(std::launch::async, [path, each] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (!socket.waitForConnected(5000))
                return -1;
            if (each.restAfterTheAnswer) {
                socket.write(each.frame.first(4));
                socket.waitForBytesWritten(5000);
                // The answer is there, unread; give a closing instance the
                // time to hang up before the rest goes out.
                pollfd answered{int(socket.socketDescriptor()), POLLIN, 0};
                ::poll(&answered, 1, 5000);
                pollfd hungUp{int(socket.socketDescriptor()), POLLRDHUP, 0};
                ::poll(&hungUp, 1, 1000);
                socket.write(each.frame.sliced(4));
            } else {
                socket.write(each.frame);
            }
            socket.waitForBytesWritten(5000);
            // An instance still starting says its frame waits, as a launch
            // hears: the answer is the first byte that is not that.
            for (;;) {
                while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
                    if (!socket.waitForReadyRead(5000))
                        break;
                const QByteArray bytes = socket.readAll();
                if (bytes.isEmpty())
                    return -1;
                for (const char byte : bytes)
                    if (uint8_t(byte) != InstanceHandOver::kReplyWorking)
                        return int(uint8_t(byte));
            }
        });
        ASSERT_TRUE(runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(reply.get(), int(each.refusal));
    }
    EXPECT_EQ(handled, 0);

    auto launch = launchInThread({QStringLiteral("/some/folder")});
    ASSERT_TRUE(runUntil([&] { return handled == 1; }));
    EXPECT_EQ(launch.get(), InstanceHandOver::Result::HandedOver);
}

// While the instance waits (for the administrator's consent), a launch hears
// that its frame waits and is handed over once the wait ends; a launch that
// gave up meanwhile has its frame dropped; a silent instance makes a launch
// end as busy, never a second instance.
TEST_F(HandOverTest, AFrameThatComesDuringAWaitIsAnsweredAfterItAndDroppedWhenItsSenderHasGone)
{
    InstanceHandOver server(socketPath());
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    bool busy = true;
    server.setDeferWhile([&] { return busy; });
    QStringList received;
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&](const QStringList& a) { received << a; });
    takeAll(server);

    // Longer than the launch's silence limit, shorter than nothing at all.
    const QString path = socketPath();
    auto patient = std::async(std::launch::async, [path] {
        return InstanceHandOver(path).start({QStringLiteral("/patient")}, 2 * InstanceHandOver::kHeartbeatMs);
    });
    auto hasty = std::async(std::launch::async, [path] {
        return InstanceHandOver(path).start({QStringLiteral("/hasty")}, InstanceHandOver::kHeartbeatMs / 4);
    });
    ASSERT_TRUE(runUntil([&] { return hasty.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(hasty.get(), InstanceHandOver::Result::Busy);
    // Several heartbeats go by; nothing is handled meanwhile.
    runUntil([] { return false; }, 3 * InstanceHandOver::kHeartbeatMs);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(patient.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    busy = false;
    ASSERT_TRUE(runUntil([&] { return patient.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(patient.get(), InstanceHandOver::Result::HandedOver);
    runUntil([] { return false; }, 2 * InstanceHandOver::kHeartbeatMs);
    EXPECT_EQ(received, QStringList{QStringLiteral("/patient")});

    // Something listens and never answers.
    QTemporaryDir other;
    const QString silentPath = other.path() + QStringLiteral("/silent.socket");
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(silentPath);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    InstanceHandOver launch(silentPath);
    EXPECT_EQ(launch.start({QStringLiteral("/x")}, 200), InstanceHandOver::Result::Busy);
    EXPECT_FALSE(launch.isListening());
    ::close(silent);
}

// Without a runtime folder, after a cloud preview made its folders in the
// cache folder (and an older build left <cache>/Quorvanta open to others), a
// second launch of the real application is still handed over. As root both
// run as nobody, the user a su or sudo -u shell would be.
TEST_F(HandOverTest, AfterACloudPreviewWithoutARuntimeFolderTheSecondLaunchIsHandedOver)
{
    const bool asNobody = ::geteuid() == 0;
    const QString home = runtime_.path() + QStringLiteral("/home");
    const QString cache = home + QStringLiteral("/.cache");
    const QString folder = runtime_.path() + QStringLiteral("/scanned");
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/Quorvanta")) && QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(cache + QStringLiteral("/Quorvanta")).constData(), 0755), 0);
    {
        const ScopedEnvironment caches("XDG_CACHE_HOME", &cache);
        const QString previews = PreviewCache::provideCachesPath();
        ASSERT_EQ(previews, cache + QStringLiteral("/Quorvanta/Preview"));
        EXPECT_EQ(modeOf(previews), 0700u);
    }
    const QProcessEnvironment environment = applicationEnvironment(home, cache);
    QString program;
    QStringList prefix;
    ASSERT_NO_FATAL_FAILURE(applicationCommand(asNobody, program, prefix));
    if (asNobody) {
        ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home.toStdString() + "' '" + folder.toStdString() + "'").c_str()),
                  0);
    }
    QProcess first, second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    }
    first.start(program, prefix + QStringList{folder});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = cache + QStringLiteral("/Quorvanta/handover/") + InstanceHandOverSocketName();
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(socket) || first.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    EXPECT_EQ(modeOf(QFileInfo(socket).path()), 0700u);
    ASSERT_TRUE(runUntilIdle(first.processId()));

    second.start(program, prefix + QStringList{folder});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(runUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

// A later launch given two folders opens neither and says so on its standard
// error, the two listed as the window lists them, not run together as one path.
TEST_F(HandOverTest, ASecondLaunchWithTwoFoldersListsThemInItsRefusal)
{
    test::ScopedEnglishTexts texts;
    const bool asNobody = ::geteuid() == 0;
    const QString home = runtime_.path() + QStringLiteral("/home");
    const QString cache = home + QStringLiteral("/.cache");
    const QString first = runtime_.path() + QStringLiteral("/first");
    const QString other = runtime_.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(cache) && QDir().mkpath(first) && QDir().mkpath(other));
    QString program;
    QStringList prefix;
    ASSERT_NO_FATAL_FAILURE(applicationCommand(asNobody, program, prefix));
    if (asNobody) {
        ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home.toStdString() + "'").c_str()), 0);
    }
    QProcess instance, later;
    for (QProcess* process : {&instance, &later})
        process->setProcessEnvironment(applicationEnvironment(home, cache));
    instance.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    instance.start(program, prefix);
    ASSERT_TRUE(instance.waitForStarted());
    const QString socket = cache + QStringLiteral("/Quorvanta/handover/") + InstanceHandOverSocketName();
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(socket) || instance.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(instance.state(), QProcess::Running);

    later.start(program, prefix + QStringList{first, other});
    ASSERT_TRUE(later.waitForStarted());
    ASSERT_TRUE(runUntil([&] { return later.state() == QProcess::NotRunning; }, 30000));
    const std::string told = later.readAllStandardError().toStdString();
    EXPECT_NE(later.exitCode(), 0) << told;
    const std::string expected = "quorvanta: "
                                 + window::pathRefusalMessage(first.toStdString() + ", " + other.toStdString(),
                                                              window::PathRefusal::OneFolderAtATime)
                                 + "\n";
    EXPECT_NE(told.find(expected), std::string::npos) << told;
    EXPECT_EQ(told.find(first.toStdString() + " " + other.toStdString()), std::string::npos) << told;
    instance.kill();
    instance.waitForFinished();
}

// The application seals itself before anything else runs: started with the
// loader's, Qt's and its libraries' plugin variables and Qt's plugin folder
// option all naming a folder of its user's, it is not dumpable (the kernel
// then gives its /proc files to root), is untraced, keeps none of those
// variables, and looks for plugins in Qt's installed folder alone. As root
// it runs as nobody, whose /proc files are otherwise nobody's.
TEST_F(HandOverTest, TheApplicationSealsItselfAndKeepsNoPluginFolderOfItsUser)
{
    const bool asNobody = ::geteuid() == 0;
    const QString home = runtime_.path() + QStringLiteral("/home");
    const QString planted = runtime_.path() + QStringLiteral("/plugins");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(planted));
    QProcessEnvironment environment = applicationEnvironment(home, home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QV_TRACE_STARTUP"), QStringLiteral("1"));
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "LD_LIBRARY_PATH", "GTK_MODULES",
                             "GIO_EXTRA_MODULES", "GCONV_PATH", "OPENSSL_MODULES", "LD_BIND_NOW"})
        environment.insert(QString::fromLatin1(name), planted);
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("planted"));
    QString program;
    QStringList prefix;
    ASSERT_NO_FATAL_FAILURE(applicationCommand(asNobody, program, prefix));
    if (asNobody) {
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), kNobody, kNobody), 0);
    }
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(program, prefix + QStringList{QStringLiteral("-platformpluginpath"), planted});
    ASSERT_TRUE(application.waitForStarted());
    QString trace;
    ASSERT_TRUE(runUntil([&] {
        trace += QString::fromLocal8Bit(application.readAllStandardError());
        return trace.contains(QStringLiteral(" window-shown")) || application.state() == QProcess::NotRunning;
    }, 30000)) << trace.toStdString();
    ASSERT_EQ(application.state(), QProcess::Running) << trace.toStdString();

    const std::string proc = "/proc/" + std::to_string(application.processId());
    struct stat environmentFile {};
    ASSERT_EQ(::stat((proc + "/environ").c_str(), &environmentFile), 0);
    EXPECT_EQ(environmentFile.st_uid, 0u) << "the application is still dumpable";
    const std::string status = slurp(QString::fromStdString(proc + "/status"));
    EXPECT_NE(status.find("\nTracerPid:\t0\n"), std::string::npos) << status;
    if (asNobody) {
        EXPECT_NE(status.find("\nUid:\t65534\t"), std::string::npos) << status;
    }

    const QString sealed = QStringLiteral(" sealed library-paths=")
                           + QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral(" variables-left=\n");
    EXPECT_TRUE(trace.contains(sealed)) << trace.toStdString();
    application.kill();
    application.waitForFinished();
}

} // namespace
