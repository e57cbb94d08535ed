#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>

#include "app/DefinedNotifications.h"
#include "app/NativeNotificationController.h"
#include "engine/items/TimeFormatter.h"
#include "platform/core/TextTable.h"
#include "window/tests/support/PrivateSessionBus.h"

namespace qv::app {
namespace {

// Plays the desktop's notification service on the test's bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        QString appName, icon, summary, body;
        QStringList actions;
    };
    explicit FakeNotificationServer(QDBusConnection bus) : bus_(std::move(bus)) {}

public slots:
    // QtDBus derives the method's D-Bus signature from these parameter types, so the unused ones
    // must stay: a call whose arguments don't match finds no slot.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        (void)replacesId;
        (void)hints;
        (void)timeout;
        posted.push_back({appName, icon, summary, body, actions});
        return nextId_++;
    }

public:
    // Declared outside the slots section, so ExportAllSlots leaves it off the bus. The signal is
    // built by hand, with the id before the action key as listeners expect.
    void invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        bus_.send(signal);
    }

    std::vector<Posted> posted;

private:
    QDBusConnection bus_;
    // The first Notify answers 7 and the second 8; the test's click relies on that 7.
    uint nextId_ = 7;
};

class RecordingDelegate : public INotificationControllerDelegate {
public:
    void notificationControllerUserDidClickNotification(NotificationController&, const Notification& n) override
    {
        clicked.push_back(n);
    }
    std::vector<Notification> clicked;
};

// Gives up after 500 rounds of 10 ms, about five seconds. The last check counts a condition that
// came true in the final round.
bool waitFor(const std::function<bool()>& condition)
{
    QEventLoop loop;
    for (int i = 0; i < 500 && !condition(); ++i) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

TEST(NotificationsTest, ScanCompleteReachesTheServiceAndItsClickComesBack)
{
    // QApplication keeps references to argc and argv for as long as it lives, so they must outlast
    // this test body.
    static int argc = 1;
    static char name[] = "notifications_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    const std::string texts = qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts";
    if (auto table = TextTable::load(texts, nullptr))
        setTextProvider(std::make_shared<const TextTable>(std::move(*table)));

    test::PrivateSessionBus bus;
    if (!bus.isConnected())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection server = bus.serverConnection();
    FakeNotificationServer service(server);
    // The object is exported before the name is claimed, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    NativeNotificationController controller(bus.connection());
    RecordingDelegate delegate;
    controller.setDelegate(&delegate);
    DefinedNotifications notifications(&controller);
    notifications.notifyScanComplete("Home", 75);
    ASSERT_TRUE(waitFor([&] { return controller.pendingCount() == 1; }));
    ASSERT_EQ(service.posted.size(), 1u);
    // Valid only until the next Notify, whose push_back may move the elements; the second
    // notification below therefore indexes the vector afresh.
    const auto& posted = service.posted[0];
    EXPECT_EQ(posted.summary, QStringLiteral("Scan Complete: Home"));
    // The duration comes from the same formatter, so this checks the sentence around it and not
    // how 75 is worded.
    EXPECT_EQ(posted.body, QStringLiteral("Home was scanned in ")
                               + QString::fromStdString(TimeFormatter::formatTime(75).fullString()) + ".");
    EXPECT_EQ(posted.actions.value(0), QStringLiteral("default"));
    EXPECT_EQ(posted.appName, QStringLiteral("Quorvanta"));

    // Another program's notification is not ours; ours comes back whole.
    service.invoke(99, QStringLiteral("default"));
    // Sent after 99 on the same connection, so it arrives after it: once this click is recorded, a
    // count of one shows that 99 was ignored.
    service.invoke(7, QStringLiteral("default"));
    ASSERT_TRUE(waitFor([&] { return !delegate.clicked.empty(); }));
    ASSERT_EQ(delegate.clicked.size(), 1u);
    EXPECT_EQ(delegate.clicked[0].name, QStringLiteral("Scan Complete"));
    EXPECT_EQ(delegate.clicked[0].title, posted.summary);
    EXPECT_EQ(delegate.clicked[0].message, posted.body);

    notifications.notifyScanFailed("Backup", "The disk went away.");
    ASSERT_TRUE(waitFor([&] { return service.posted.size() == 2; }));
    EXPECT_EQ(service.posted[1].summary, QStringLiteral("Scan Failed: Backup"));
    EXPECT_EQ(service.posted[1].body, QStringLiteral("Backup could not be scanned: The disk went away."));
}

} // namespace
} // namespace qv::app

#include "notifications_test.moc"
