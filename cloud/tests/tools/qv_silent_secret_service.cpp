// A stand-in Secret Service that never answers: it owns the service's name on
// the session bus, takes every call addressed to it and replies to none, as a
// keyring does while it waits for an unlock prompt nobody sees. Tests run it
// in place of the keyring (scripts/with-secret-service.sh with
// QV_SECRET_SERVICE_STANDIN) to see what the application does meanwhile.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

class SilentService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Taken, never answered.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentService silent;
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "qv-silent-secret-service: cannot own org.freedesktop.secrets on the session bus\n");
        return 1;
    }
    return application.exec();
}
