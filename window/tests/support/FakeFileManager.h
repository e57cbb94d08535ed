#pragma once
// The desktop's file manager as tests see it: a private session bus for the
// whole test program, in place before the application first connects to the
// session bus (it does so once), and an org.freedesktop.FileManager1 on it
// that records the URIs of each ShowItems call.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

#include "platform/desktop/FileManager.h"
#include "window/tests/support/PrivateSessionBus.h"

namespace qv::test {

class SessionBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        bus = std::make_unique<PrivateSessionBus>();
        if (!bus->address().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    void TearDown() override { bus.reset(); }
    bool isRunning() const { return bus && !bus->address().isEmpty(); }
    std::unique_ptr<PrivateSessionBus> bus;
};

// Registered once per program, at static initialisation.
inline SessionBusEnvironment* addSessionBusEnvironment()
{
    return static_cast<SessionBusEnvironment*>(::testing::AddGlobalTestEnvironment(new SessionBusEnvironment));
}

// Serves the file manager's interface on its own connection while it lives.
class RecordingFileManager final : public QDBusVirtualObject {
public:
    explicit RecordingFileManager(const QString& address)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("fake file manager")))
    {
        registered_ = connection_.registerVirtualObject(QString::fromLatin1(desktop::FileManager::kPath), this)
                      && connection_.registerService(QString::fromLatin1(desktop::FileManager::kService));
    }
    ~RecordingFileManager() override
    {
        connection_.unregisterService(QString::fromLatin1(desktop::FileManager::kService));
        connection_.unregisterObject(QString::fromLatin1(desktop::FileManager::kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake file manager"));
    }
    bool isRegistered() const { return registered_; }

    // The URIs of the last ShowItems.
    QStringList shown;

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\">"
                              "<method name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"ShowItemProperties\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(desktop::FileManager::kInterface))
            return false;
        if (message.member() == QLatin1String("ShowItems") && !message.arguments().isEmpty())
            shown = message.arguments().front().toStringList();
        connection.send(message.createReply());
        return true;
    }

private:
    QDBusConnection connection_;
    bool registered_ = false;
};

} // namespace qv::test
