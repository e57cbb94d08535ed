#pragma once
// The launcher-entry progress that docks and task bars show on the
// application's button: the com.canonical.Unity.LauncherEntry "Update" signal
// on the session bus, naming the application by its desktop entry. Nobody
// needs to listen; the signal costs nothing then.

#include <QDBusConnection>
#include <QString>

namespace qv::window {

class LauncherEntry {
public:
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kPath = "/org/quorvanta/LauncherEntry";
    // The installed desktop entry's identifier.
    static constexpr const char* kAppUri = "application://org.quorvanta.Quorvanta.desktop";

    explicit LauncherEntry(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
    void setBus(const QDBusConnection& bus) { bus_ = bus; }

    // Sends only what changed since the last update.
    void update(double progress, bool visible);

private:
    QDBusConnection bus_;
    bool sent_ = false;
    double progress_ = -1;
    bool visible_ = false;
};

} // namespace qv::window
