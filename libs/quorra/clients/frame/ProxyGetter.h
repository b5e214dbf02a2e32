#pragma once
// Property reads and writes of the generated proxies (their getters call proxyProperty, their
// setters proxySetProperty). A value whose D-Bus type differs from the declared one is
// converted instead of refused; the empty value of the type comes only when the read fails or
// the value cannot be converted. Both go through callAndWait, never through Qt's own property
// access, which is a blocking call and so unsafe beside another thread's calls on the same
// connection; their error is the calling thread's lastPropertyError(), not the proxy's
// lastError(). Inline like the rest of a proxy, so every group's object library stands alone.

#include "clients/frame/BusCall.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaObject>
#include <QMetaProperty>
#include <QVariant>

#include <limits>

namespace quorra {

// The reply of a property read as the peer sent it: its error, or the value in a variant.
// Touches nothing of the proxy but its names, so any thread may read through one proxy.
// The property read and write messages themselves, for a caller that takes the reply later.
inline QDBusMessage proxyPropertyGetCall(const QDBusAbstractInterface& proxy, const char* name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(proxy.service(), proxy.path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << proxy.interface() << QString::fromUtf8(name);
    return get;
}

inline QDBusMessage proxyPropertySetCall(const QDBusAbstractInterface& proxy, const char* name, const QVariant& value)
{
    QDBusMessage set = QDBusMessage::createMethodCall(proxy.service(), proxy.path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << proxy.interface() << QString::fromUtf8(name) << QVariant::fromValue(QDBusVariant(value));
    return set;
}

inline QDBusMessage proxyPropertyReply(const QDBusAbstractInterface& proxy, const char* name)
{
    return callAndWait(proxy.connection(), proxyPropertyGetCall(proxy, name), proxy.timeout());
}

// The reply of a property write of the value (sent in a variant of its own type).
inline QDBusMessage proxySetPropertyReply(const QDBusAbstractInterface& proxy, const char* name, const QVariant& value)
{
    return callAndWait(proxy.connection(), proxyPropertySetCall(proxy, name, value), proxy.timeout());
}

// A method call of the proxy waited for, in place of Qt's blocking call (the generated
// overloads that hand back more than one value).
inline QDBusMessage proxyCall(QDBusAbstractInterface& proxy, const QString& method, const QList<QVariant>& arguments)
{
    QDBusPendingCall pending = proxy.asyncCallWithArgumentList(method, arguments);
    pending.waitForFinished();
    return pending.reply();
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

// The error of the calling thread's last getter or setter; none after one that succeeded.
inline QDBusError& lastPropertyError()
{
    thread_local QDBusError error;
    return error;
}

// The value of a property read's reply in the type; invalid, with the reason in error, when the
// read failed or the value cannot be converted.
inline QVariant proxyPropertyOf(const QDBusMessage& reply, const QString& interface, const char* name, int type,
                                QDBusError& error)
{
    error = QDBusError();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error = QDBusError(reply);
        return {};
    }
    if (reply.signature() != QLatin1String("v")) {
        error = QDBusError(QDBusError::InvalidSignature,
                           QStringLiteral("Invalid signature `%1' in return from a property read").arg(reply.signature()));
        return {};
    }
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    if (value.userType() == type || type == QMetaType::QVariant)
        return value;
    const QVariant converted = proxyConverted(value, type);
    if (!converted.isValid())
        error = QDBusError(QDBusError::InvalidSignature,
                           QStringLiteral("Unexpected `%1' when reading property `%2.%3' (expected `%4')")
                               .arg(QLatin1String(value.typeName()), interface, QLatin1String(name),
                                    QLatin1String(QMetaType::typeName(type))));
    return converted;
}

// The property read as a value of the type: invalid when the read fails or the value cannot be
// converted (the reason is lastPropertyError()).
inline QVariant proxyPropertyAs(const QDBusAbstractInterface& proxy, const char* name, int type)
{
    return proxyPropertyOf(proxyPropertyReply(proxy, name), proxy.interface(), name, type, lastPropertyError());
}

template <typename T>
inline T proxyProperty(const QDBusAbstractInterface* proxy, const char* name)
{
    return qvariant_cast<T>(proxyPropertyAs(*proxy, name, qMetaTypeId<T>()));
}

// The declared type of a property of the proxy; UnknownType for a name the proxy does not declare.
inline int proxyPropertyType(const QDBusAbstractInterface& proxy, const char* name)
{
    const QMetaObject* meta = proxy.metaObject();
    const int index = meta->indexOfProperty(name);
    if (index < QDBusAbstractInterface::staticMetaObject.propertyCount())
        return QMetaType::UnknownType;
    return meta->property(index).userType();
}

// A property of the proxy by its name, in its declared type (QObject::property() on a proxy
// reads through Qt's own blocking call); invalid for a name the proxy does not declare.
inline QVariant proxyRead(const QDBusAbstractInterface& proxy, const char* name)
{
    const int type = proxyPropertyType(proxy, name);
    if (type == QMetaType::UnknownType)
        return {};
    return proxyPropertyAs(proxy, name, type);
}

inline void proxySetProperty(const QDBusAbstractInterface* proxy, const char* name, const QVariant& value)
{
    const QDBusMessage reply = proxySetPropertyReply(*proxy, name, value);
    lastPropertyError() = reply.type() == QDBusMessage::ReplyMessage ? QDBusError() : QDBusError(reply);
}

} // namespace quorra
