// The only file of platform/disks that uses Qt: QtDBus for the calls to
// udisks2. Nothing Qt-typed crosses its interface.

#include "platform/disks/UDisks2.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace qv::udisks2 {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// For the lookup calls, which only resolve a device or read properties.
constexpr int kQuickTimeoutMs = 10'000;
// Unmounting flushes the write cache and powering off waits for the drive:
// minutes on a slow stick full of dirty pages.
constexpr int kSlowTimeoutMs = 300'000;

// For failures found on this side, without an error reply from the bus; errorName therefore stays
// empty.
Outcome unavailable(const std::string& why)
{
    return Outcome{Reply::Unavailable, {}, why};
}

// Sorts a reply by whether the service itself gave the answer. Error names outside the list below
// count as Refused, such as a busy device or a denied permission, and keep the service's name and
// text for the caller. QtDBus reports a call that ran past its timeout as NoReply, so that ends as
// Unavailable.
Outcome outcomeOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Outcome{Reply::Done, {}, {}};
    const QString name = reply.errorName();
    // No service, no bus, no answer: the disk service is not there for us.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        || name == QLatin1String("org.freedesktop.DBus.Error.NoServer")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        return Outcome{Reply::Unavailable, name.toStdString(), reply.errorMessage().toStdString()};
    return Outcome{Reply::Refused, name.toStdString(), reply.errorMessage().toStdString()};
}

// Replaces the caller's placeholder: QDBusConnection has no default constructor, so callers create
// one with an empty name and pass it in.
bool connect(QDBusConnection& bus)
{
    bus = QDBusConnection::systemBus();
    return bus.isConnected();
}

// Manager.ResolveDevice: the block object of a device node, or an empty path.
QString blockObjectForDevice(QDBusConnection& bus, const std::string& devicePath, Outcome& failure)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath,
                                                       QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                       QStringLiteral("ResolveDevice"));
    // The method takes two maps, the device to look for and the options. The second is sent empty
    // but cannot be left out, as the call must match the method's signature.
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), QString::fromStdString(devicePath));
    call << spec << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kQuickTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure = outcomeOf(reply);
        return {};
    }
    const QVariant first = reply.arguments().value(0);
    QList<QDBusObjectPath> paths;
    // QtDBus may deliver a compound value still marshalled as a QDBusArgument, which has to be
    // streamed out; the other branch takes a value that is already converted.
    if (first.canConvert<QDBusArgument>())
        first.value<QDBusArgument>() >> paths;
    else
        paths = qdbus_cast<QList<QDBusObjectPath>>(first);
    // A successful reply can still hold an empty list, when no block object matches the device.
    // This becomes Unavailable, so that the caller's fallback applies.
    if (paths.isEmpty()) {
        failure = unavailable("the disk service does not manage " + devicePath);
        return {};
    }
    return paths.first().path();
}

// Reads one property. Any failure gives an invalid QVariant, which converts to false or to an
// empty object path, so callers test only the converted value and cannot tell a failed read from a
// missing property.
QVariant property(QDBusConnection& bus, const QString& object, const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kPropertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kQuickTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps its result in a D-Bus variant, so there are two layers to take off.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Tells whether an object has an interface by asking for all of its properties. An error and an
// empty map both count as no, so this works only for interfaces that have at least one property.
bool hasInterface(QDBusConnection& bus, const QString& object, const QString& interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kPropertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kQuickTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant first = reply.arguments().first();
    QVariantMap values;
    if (first.canConvert<QDBusArgument>())
        first.value<QDBusArgument>() >> values;
    else
        values = first.toMap();
    return !values.isEmpty();
}

Outcome callWithOptions(QDBusConnection& bus, const QString& object, const QString& interface, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, interface, method);
    // The udisks2 methods called through here take a single options map; an empty one asks for the
    // default behaviour.
    call << QVariantMap();
    return outcomeOf(bus.call(call, QDBus::Block, kSlowTimeoutMs));
}

} // namespace

Outcome unmountFilesystem(const std::string& devicePath)
{
    QDBusConnection bus(QString{});
    if (!connect(bus))
        return unavailable("no system bus");
    Outcome failure;
    const QString block = blockObjectForDevice(bus, devicePath, failure);
    // The lookup has put its reason into failure, either the bus error or the note that the device
    // is not managed.
    if (block.isEmpty())
        return failure;
    return callWithOptions(bus, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("Unmount"));
}

Outcome ejectDrive(const std::string& devicePath)
{
    QDBusConnection bus(QString{});
    if (!connect(bus))
        return unavailable("no system bus");
    Outcome failure;
    const QString block = blockObjectForDevice(bus, devicePath, failure);
    if (block.isEmpty())
        return failure;

    // Loop devices are handled before the drive lookup, because they have no drive object and
    // would end in the "knows no drive" answer below.
    const QString loopInterface = QStringLiteral("org.freedesktop.UDisks2.Loop");
    if (hasInterface(bus, block, loopInterface))
        return callWithOptions(bus, block, loopInterface, QStringLiteral("Delete"));

    // A partition's block object names the same drive as the whole disk's, so "/dev/sdb1" and
    // "/dev/sdb" both lead to one drive.
    const QString drive =
        property(bus, block, QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"))
            .value<QDBusObjectPath>()
            .path();
    // An object path on D-Bus cannot be empty, so udisks2 uses "/" for no drive; an empty path
    // here means the property could not be read.
    if (drive.isEmpty() || drive == QLatin1String("/"))
        return unavailable("the disk service knows no drive for " + devicePath);
    const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
    // Eject goes first, and its outcome is final: if the service refuses it, PowerOff is not
    // tried.
    if (property(bus, drive, driveInterface, QStringLiteral("Ejectable")).toBool())
        return callWithOptions(bus, drive, driveInterface, QStringLiteral("Eject"));
    if (property(bus, drive, driveInterface, QStringLiteral("CanPowerOff")).toBool())
        return callWithOptions(bus, drive, driveInterface, QStringLiteral("PowerOff"));
    // Refused rather than Unavailable, since the service knows the drive; there is no error name
    // because no call was refused.
    return Outcome{Reply::Refused, {}, "the drive can neither be ejected nor powered off"};
}

} // namespace qv::udisks2
