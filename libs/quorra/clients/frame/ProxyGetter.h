#pragma once
// Property reads of the generated proxies (their getters call proxyProperty). Qt's property
// read refuses a value whose D-Bus type differs from the declared one; the getter converts it
// instead and gives the empty value of its type only when the read fails or the value cannot
// be converted. Inline like the rest of a proxy, so every group's object library stands alone.

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariant>

#include <limits>

namespace quorra {

// The reply of a property read as the peer sent it: its error, or the value in a variant.
// Touches nothing of the proxy but its names, so any thread may read through one proxy.
inline QDBusMessage proxyPropertyReply(const QDBusAbstractInterface& proxy, const char* name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(proxy.service(), proxy.path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << proxy.interface() << QString::fromUtf8(name);
    return proxy.connection().call(get, QDBus::Block, proxy.timeout());
}

// The reply of a property write of the value (sent in a variant of its own type).
inline QDBusMessage proxySetPropertyReply(const QDBusAbstractInterface& proxy, const char* name, const QVariant& value)
{
    QDBusMessage set = QDBusMessage::createMethodCall(proxy.service(), proxy.path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << proxy.interface() << QString::fromUtf8(name) << QVariant::fromValue(QDBusVariant(value));
    return proxy.connection().call(set, QDBus::Block, proxy.timeout());
}

// The value as the peer sent it; invalid when the read fails.
inline QVariant proxyRawProperty(const QDBusAbstractInterface& proxy, const char* name)
{
    const QDBusMessage reply = proxyPropertyReply(proxy, name);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v"))
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
}

// The value in the declared type; invalid when it has none: structures and other
// containers, text that is no number, numbers (also as text) outside the type's range,
// which Qt would wrap.
inline QVariant proxyConverted(QVariant value, int type)
{
    const int from = value.userType();
    if (from == qMetaTypeId<QDBusArgument>())
        return {};
    if (from == qMetaTypeId<QDBusObjectPath>())
        value = value.value<QDBusObjectPath>().path();
    else if (from == qMetaTypeId<QDBusSignature>())
        value = value.value<QDBusSignature>().signature();
    if ((type == QMetaType::Int || type == QMetaType::UInt) && from != QMetaType::Bool) {
        bool ok = false;
        const double n = value.toDouble(&ok);
        const double low = type == QMetaType::Int ? std::numeric_limits<int>::min() : 0.0;
        const double high = type == QMetaType::Int ? std::numeric_limits<int>::max() : std::numeric_limits<uint>::max();
        if (ok && !(n >= low && n <= high))
            return {};
    }
    if (!value.convert(type))
        return {};
    return value;
}

template <typename T>
inline T proxyProperty(const QDBusAbstractInterface* proxy, const char* name)
{
    QVariant value = proxy->property(name);
    // Qt tells a value of another type by an invalid signature and keeps that as lastError().
    if (!value.isValid() && proxy->lastError().type() == QDBusError::InvalidSignature)
        value = proxyConverted(proxyRawProperty(*proxy, name), qMetaTypeId<T>());
    return qvariant_cast<T>(value);
}

} // namespace quorra
