// A later launch made while a rescan's replaced tree is freed is handed
// over: the tree is freed off the main thread, whose loop answers the
// launch meanwhile. A file planted in the old tree holds its freeing until
// the launch has its answer, or has given up on a silent instance: a tree
// of any size, however long it takes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <optional>

#include "app/InstanceHandOver.h"
#include "app/tests/support/CoreApplicationLoop.h"
#include "engine/tests/support/FreeingProbe.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/dispatch/Clock.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/DiskProperties.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "sources/tests/support/PrivateTestSettings.h"

using namespace qv;

namespace {

// How long the launch waits for a word from the instance: far more than a
// loop that turns needs, so only an instance that stands still runs out.
constexpr int kLaunchSilenceMs = 10000;

class HandOverDuringReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::ensureCoreApplication();
        test::usePrivateTestSettings(QStringLiteral("handover-release"));
    }

    static bool runUntil(const std::function<bool()>& condition, int limitMs = 10000)
    {
        return test::runEventsUntil(condition, limitMs);
    }

    QTemporaryDir runtime_;
    QTemporaryDir folder_;
};

TEST_F(HandOverDuringReleaseTest, ALaunchMadeWhileARescansReplacedTreeIsFreedIsHandedOver)
{
    MainQueueQtBinding mainQueue;
    const QString socketPath = runtime_.path() + QStringLiteral("/quorvanta.socket");
    InstanceHandOver server(socketPath);
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    QStringList received;
    QObject::connect(&server, &InstanceHandOver::argumentsReceived, [&](const QStringList& a) { received << a; });
    server.setArgumentsHandler([](const QStringList&) { return InstanceHandOver::kReplyTaken; });

    // The launch is made from inside the freeing, and the freeing waits for it.
    auto probe = std::make_shared<test::FreeingProbe>();
    auto launched = std::make_shared<std::optional<InstanceHandOver::Result>>();
    probe->whileFreeing = [launched, socketPath] {
        *launched = std::async(std::launch::async, [socketPath] {
                        return InstanceHandOver(socketPath).start({QStringLiteral("/later/launch")}, kLaunchSilenceMs);
                    }).get();
    };

    const std::string path = folder_.path().toStdString();
    auto volume = test::makeVolume("/mnt/handover-release-test", HardDiskSolidState, DiskTypeLocal, "nvme8n1");
    test::FolderControllerRig rig(path, volume);
    auto& [source, clock, view, controller] = rig;
    {
        auto old = fixture::directory(path, {fixture::directory("mid", {fixture::file("x", 30)})});
        static_cast<DirectoryItem*>(old->childItems()[0].get())->addObjectToChildItems(makeRef<test::ProbeFile>(probe));
        fixture::finish(old.get());
        old->setIsTopmostDirectory(true);
        source->setTopmostDirectory(old);
        auto fresh = fixture::directory(path, {fixture::file("y", 7)});
        fixture::finish(fresh.get());
        fresh->setIsTopmostDirectory(true);

        controller->scanSourceAsNormalUser();
        controller->lastFakeScan->finishWith({Ref<Item>(fresh)});
        // The fakes keep the request and its inputs for tests: the
        // controller's hold is to be the last.
        controller->lastFakeScan.reset();
        controller->lastInputs.clear();
        clock.advance(dispatch::fromSeconds(SourceController::kFinishDelay));
        ASSERT_TRUE(runUntil([&] { return !controller->isScanning(); }, 60000));
    }

    // The finished request's hold ends, and the old tree is freed.
    ASSERT_TRUE(runUntil([&] { return probe->freed.load(); }, 120000));
    EXPECT_FALSE(probe->freedOnMainThread.load());
    ASSERT_TRUE(launched->has_value());
    EXPECT_EQ(**launched, InstanceHandOver::Result::HandedOver) << "the instance fell silent while the tree was freed";
    EXPECT_EQ(received, QStringList{QStringLiteral("/later/launch")});

    controller.reset();
    source.reset();
    QCoreApplication::processEvents();
}

} // namespace
