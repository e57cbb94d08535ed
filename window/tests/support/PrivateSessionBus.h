#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test
// and stopped with it, so that nothing reaches the user's desktop session.
// Skip the test when `isConnected()` answers false (no dbus-daemon).
//
// The daemon is started with fork and exec rather than QProcess: Qt starts
// processes with vfork semantics, and under ThreadSanitizer the child's calls
// then write into the parent thread's sanitizer state, after which it misses
// every lock that thread takes (and reports races that are not there).

#include <QDBusConnection>
#include <QString>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QString& name = QStringLiteral("qv-test-bus"))
        : name_(name), serverName_(name + QStringLiteral("-server"))
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        daemon_ = ::fork();
        if (daemon_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The address is the daemon's first line; a daemon that failed closes
        // the pipe without one.
        std::string line;
        char c;
        while (daemon_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        address_ = QString::fromStdString(line).trimmed();
    }
    ~PrivateSessionBus()
    {
        QDBusConnection::disconnectFromBus(name_);
        QDBusConnection::disconnectFromBus(serverName_);
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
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
    pid_t daemon_ = -1;
    QString address_;
    QString name_;
    QString serverName_;
};

} // namespace qv::test
