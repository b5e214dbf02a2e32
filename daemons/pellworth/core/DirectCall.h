#pragma once
// Operations that call a service themselves do it from the main thread, on the process's one
// bus connection ("/"), with a proxy made for the one call, and answer from its reply by
// whenAnswered: the event loop goes on serving other requests meanwhile, so a peer that has
// stopped holds up only the requests that need it. The call gives up after 3 s rather than
// the bus's 25: a silent peer would keep its client waiting that long. A reply that did not
// come is an error reply (NoReply), answered as a failed call.
//
//     auto proxy = pellworth::direct::proxy<CSystemControllerDBusInterface>(service, path);
//     direct::whenAnswered(this, request, proxy->SomeMethod(), [](Request* r, const QDBusMessage& reply) {
//         ...
//     });
//
// Property reads and writes go the same way through readLater and writeLater; the generated
// getters and setters wait for their reply and are not used here. The update actions hold
// their proxy in a link instead (direct::link), and take it through direct::ref, which keeps
// the time-out on a proxy the link made anew.

#include <buslink/tBusLink.h>
#include <station/runtime.h>

#include "clients/frame/ProxyGetter.h"

#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

namespace pellworth::direct {

constexpr int kCallTimeoutMs = 3000;

inline QDBusConnection bus() { return station::connectPrivateBus(QStringLiteral("/")); }

template <typename Proxy>
std::unique_ptr<Proxy> proxy(const QString& service, const QString& path)
{
    auto made = std::make_unique<Proxy>(service, path, bus());
    made->setTimeout(kCallTimeoutMs);
    return made;
}

template <typename Proxy>
std::unique_ptr<tBusLink<Proxy>> link(const QString& service, const QString& path)
{
    return std::make_unique<tBusLink<Proxy>>(proxy<Proxy>(service, path).release());
}

template <typename Proxy>
Proxy& ref(tBusLink<Proxy>& link)
{
    Proxy& current = link.getRef();
    current.setTimeout(kCallTimeoutMs);
    return current;
}

// Runs then(reply) in the receiver's thread once the call's reply has come or its time-out has
// passed, without holding that thread meanwhile; nothing runs once the receiver is gone.
template <typename Then>
void onReply(QObject* receiver, const QDBusPendingCall& call, Then then)
{
    auto* watcher = new QDBusPendingCallWatcher(call, receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         then(finished->reply());
                     });
}

// Runs then(request, reply) as onReply does. A request whose client has gone by then gets
// nothing.
template <typename Then>
void whenAnswered(QObject* receiver, OpenAPI::OAIServerCodeGenApiRequest* request, const QDBusPendingCall& call,
                  Then then)
{
    QPointer<OpenAPI::OAIServerCodeGenApiRequest> waiting(request);
    onReply(receiver, call, [waiting, then = std::move(then)](const QDBusMessage& reply) {
        if (waiting)
            then(waiting.data(), reply);
    });
}

// A property read sent now; its reply is the value in a variant (valueOf).
inline QDBusPendingCall readLater(const QDBusAbstractInterface& proxy, const char* name)
{
    return proxy.connection().asyncCall(quorra::proxyPropertyGetCall(proxy, name), proxy.timeout());
}

// The value of a property read's reply in the type; invalid for an error, no reply or a value
// that does not convert.
inline QVariant valueOf(const QDBusMessage& reply, int type)
{
    QDBusError ignored;
    return quorra::proxyPropertyOf(reply, QString(), "", type, ignored);
}

// A property write sent now, the value in the property's declared type. A name the proxy does
// not declare sends nothing and fails at once.
inline QDBusPendingCall writeLater(const QDBusAbstractInterface& proxy, const char* name, QVariant value)
{
    const int type = quorra::proxyPropertyType(proxy, name);
    if (type == QMetaType::UnknownType || !value.convert(type))
        return QDBusPendingCall::fromError(QDBusError(
            QDBusError::UnknownProperty, QStringLiteral("no property %1 of this type").arg(QLatin1String(name))));
    return proxy.connection().asyncCall(quorra::proxyPropertySetCall(proxy, name, value), proxy.timeout());
}

// A reply whose first value is the boolean true; an error, no reply or any other value is a no.
inline bool yes(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().userType() == QMetaType::Bool && reply.arguments().constFirst().toBool();
}

} // namespace pellworth::direct
