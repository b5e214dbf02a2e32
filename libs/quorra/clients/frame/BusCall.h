#pragma once
// A call that waits for its reply and is safe from any thread on a shared connection. Qt's
// blocking call (QDBusConnection::call, and every QDBusAbstractInterface call made through it)
// stores each reply's error in the connection's one last-error field without a lock: two
// threads taking error replies at once free the same text twice. An asynchronous call waited
// for touches nothing shared but the connection's own locked queues.
// QDBusConnection::registerService and unregisterService stay Qt's blocking call (Qt keeps its
// own list of the names the connection owns): each daemon makes them in its main thread, with no
// other blocking call of ours beside them, so no second thread touches the field meanwhile.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>

#include <optional>

namespace quorra {

inline QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& call, int timeout = -1)
{
    QDBusPendingCall pending = bus.asyncCall(call, timeout);
    pending.waitForFinished();
    return pending.reply();
}

// Whether the name has an owner now; empty when the bus daemon could not be asked.
inline std::optional<bool> nameHasOwner(const QDBusConnection& bus, const QString& name)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusMessage reply = callAndWait(bus, ask);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    return reply.arguments().at(0).toBool();
}

} // namespace quorra
