/*
 * Checks that blocks posted to the dispatch main queue run from Qt's event loop on the
 * application's thread. One block is posted before the binding exists, another from a worker
 * queue, and that second one ends the loop.
 */
#include "platform/qtdispatch/MainQueueQtBinding.h"

#include "platform/dispatch/Queue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace qv {
namespace {

TEST(MainQueueQtBindingTest, QtEventLoopRunsMainQueueBlocksOnTheGuiThread)
{
    int argc = 1;
    char name[] = "qtdispatch_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    std::atomic<bool> early{false};
    dispatch::Queue::main().async([&] { early = true; }); // before the binding
    MainQueueQtBinding binding;

    QEventLoop loop;
    bool onGuiThread = false;
    // The hop through a worker makes the post come from another thread, so the result shows that
    // the block changes threads.
    dispatch::Queue::global().async([&] {
        dispatch::Queue::main().async([&] {
            onGuiThread = QThread::currentThread() == app.thread();
            loop.quit();
        });
    });
    bool timedOut = false;
    QTimer::singleShot(20000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(early.load());
}

} // namespace
} // namespace qv
