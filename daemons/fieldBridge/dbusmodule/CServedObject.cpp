/*
 * Answers the D-Bus calls made to one virtual object and holds the property values it serves. The
 * values sit in a single map guarded by a mutex, since publish may run on another thread than the
 * one answering calls. publish merges new values into the map and then announces them;
 * handleMessage copies the map and answers Get and GetAll from that copy. Whatever handleMessage
 * does not recognise ends in an error reply, so the caller is not left waiting.
 */
#include "dbusmodule/CServedObject.h"

#include "FieldBridgeDescription.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace fieldbridge {

const QString CServedObject::interfaceName = QStringLiteral("de.Velmora.fieldBridge");
const QString CServedObject::propertyName = QStringLiteral("modbusMaxCurrentLimit");
const QString CServedObject::signalName = QStringLiteral("sigModbusMaxCurrentLimitChanged");
const QString CServedObject::watchdogTimeoutName = QStringLiteral("modbusWatchdogTimeout");
const QString CServedObject::failSafeName = QStringLiteral("modbusFailSafeMaxCurrent");
const QString CServedObject::heldName = QStringLiteral("modbusMaxCurrentLimitHeld");
const QString CServedObject::lastRequestName = QStringLiteral("modbusWatchdogLastRequest");
const QString CServedObject::watchdogSignalName = QStringLiteral("sigModbusWatchdogChanged");

namespace {
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");

// The description's <node> element without its closing tag.
QString openNode()
{
    const QString description = QString::fromUtf8(kFieldBridgeDescription);
    const int begin = description.indexOf(QLatin1String("<node"));
    const int end = description.lastIndexOf(QLatin1String("</node>"));
    // A missing closing tag gives end = -1, which is below any valid begin, so one test covers
    // both absent tags and a wrong order. With begin 50 and end 900 the result is the 850
    // characters up to, but without, "</node>".
    if (begin < 0 || end < begin)
        return QStringLiteral("<node>\n");
    return description.mid(begin, end - begin);
}

const char* const kStandardInterfaces = R"(  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" direction="in" type="s"/>
      <arg name="property" direction="in" type="s"/>
      <arg name="value" direction="out" type="v"/>
    </method>
    <method name="GetAll">
      <arg name="interface" direction="in" type="s"/>
      <arg name="props" direction="out" type="a{sv}"/>
    </method>
    <method name="Set">
      <arg name="interface" direction="in" type="s"/>
      <arg name="property" direction="in" type="s"/>
      <arg name="value" direction="in" type="v"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="out" direction="out" type="s"/>
    </method>
  </interface>
)";
} // namespace

CServedObject::CServedObject(const QVariantMap& initialValues, QObject* parent)
    : QDBusVirtualObject(parent), m_values(initialValues)
{
}

QString CServedObject::introspectionDocument()
{
    // Built once at the first call. The order matters: the description's node is still open when
    // the standard interfaces are appended, and the final tag closes it.
    static const QString document =
        QStringLiteral("\n\t<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                       "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n")
        + openNode() + QString::fromUtf8(kStandardInterfaces) + QStringLiteral("</node>");
    return document;
}

QString CServedObject::introspect(const QString&) const
{
    // Only used when Qt describes a parent node; the object answers Introspect itself.
    return QString();
}

double CServedObject::value() const
{
    // A map without the property yields an invalid QVariant, which reads as 0.0.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_values.value(propertyName).toDouble();
}

bool CServedObject::publish(const QVariantMap& values, const QDBusConnection& connection)
{
    {
        // Merges instead of replacing: keys not passed keep their value, and an unknown key
        // becomes a served property. The lock ends with this block, so sending does not hold up a
        // reader, and the map is already new when peers hear of the change.
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = values.begin(); it != values.end(); ++it)
            m_values.insert(it.key(), it.value());
    }
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/"), kProperties,
                                                      QStringLiteral("PropertiesChanged"));
    // Only the values passed travel in the signal; the empty list says that no property was merely
    // invalidated. A false result concerns the sending alone, as the map has been updated by then.
    changed << interfaceName << values << QStringList();
    return QDBusConnection(connection).send(changed);
}

bool CServedObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    QDBusConnection bus(connection);
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    const auto reply = [&](const QList<QVariant>& values) {
        QDBusMessage r = message.createReply(values);
        bus.send(r);
        return true;
    };
    const auto fail = [&](const QString& name, const QString& text) {
        bus.send(message.createErrorReply(name, text));
        return true;
    };
    // One snapshot serves the whole call, so the contains() test and the later read agree even if
    // publish runs in between, and no reply is sent with the lock held.
    QVariantMap served;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        served = m_values;
    }

    if (interface == kIntrospectable && member == QLatin1String("Introspect") && args.isEmpty())
        return reply({introspectionDocument()});

    // D-Bus lets a caller leave out the interface, so an empty one is treated as Properties.
    // Introspect above needs its interface spelled out.
    if (interface == kProperties || interface.isEmpty()) {
        const QString signature = message.signature();
        // The signature test comes before any args.at(): "ss" guarantees two strings, so the
        // indexes below are in range. A Get with other arguments falls through to UnknownMethod.
        if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
            if (args.at(0).toString() != interfaceName)
                return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                            QStringLiteral("Unknown interface %1").arg(args.at(0).toString()));
            if (!served.contains(args.at(1).toString()))
                return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                            QStringLiteral("Unknown property %1").arg(args.at(1).toString()));
            return reply({QVariant::fromValue(QDBusVariant(served.value(args.at(1).toString())))});
        }
        if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
            if (args.at(0).toString() != interfaceName)
                return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                            QStringLiteral("Unknown interface %1").arg(args.at(0).toString()));
            return reply({served});
        }
        if (member == QLatin1String("Set") && signature == QLatin1String("ssv")) {
            if (args.at(0).toString() != interfaceName)
                return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                            QStringLiteral("Unknown interface %1").arg(args.at(0).toString()));
            // Checked in the order interface, property, access: a peer gets the read-only error
            // just for a property that exists, and no path here changes the map.
            if (!served.contains(args.at(1).toString()))
                return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                            QStringLiteral("Unknown property %1").arg(args.at(1).toString()));
            return fail(QStringLiteral("org.freedesktop.DBus.Properties.Error.ReadOnly"),
                        QStringLiteral("Property %1 is read-only").arg(args.at(1).toString()));
        }
    }
    // The four-argument arg() fills all places in one pass, so a "%1" inside a peer's member name
    // is not substituted again.
    return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("No such method '%1' in interface '%2' at object path '%3' (signature '%4')")
                    .arg(member, interface, message.path(), message.signature()));
}

} // namespace fieldbridge
