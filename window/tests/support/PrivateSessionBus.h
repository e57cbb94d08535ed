#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test
// and stopped with it, so that nothing reaches the user's desktop session.
// Skip the test when `isConnected()` answers false (no dbus-daemon).

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace qv::test {

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QString& name = QStringLiteral("qv-test-bus"))
        : name_(name), serverName_(name + QStringLiteral("-server"))
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000))
            return;
        while (address_.isEmpty() && daemon_.waitForReadyRead(5000)) {
            if (daemon_.canReadLine())
                address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateSessionBus()
    {
        QDBusConnection::disconnectFromBus(name_);
        QDBusConnection::disconnectFromBus(serverName_);
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const QString& address() const { return address_; }
    // The client side (the code under test) and a second connection that
    // plays the desktop's services.
    QDBusConnection connection() const { return QDBusConnection::connectToBus(address_, name_); }
    QDBusConnection serverConnection() const { return QDBusConnection::connectToBus(address_, serverName_); }
    bool isConnected() const { return !address_.isEmpty() && connection().isConnected(); }

private:
    QProcess daemon_;
    QString address_;
    QString name_;
    QString serverName_;
};

} // namespace qv::test
