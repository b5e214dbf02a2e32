#pragma once
// Operations that call a service themselves do it in the main thread, on the process's one bus
// connection ("/"), with a proxy made for the one call; a write is answered from its reply by
// whenAnswered, which leaves the event loop free meanwhile. The call gives up after 3 s rather
// than the bus's 25: a silent peer would keep its client waiting that long. A reply that did
// not come is an error reply (NoReply), answered as a failed call.
//
//     auto proxy = pellworth::direct::proxy<CSystemControllerDBusInterface>(service, path);
//     QDBusPendingReply<bool> reply = proxy->SomeMethod();
//     reply.waitForFinished();
//
// The update actions hold their proxy in a link instead (direct::link), and take it through
// direct::ref, which keeps the time-out on a proxy the link made anew.

#include <buslink/tBusLink.h>
#include <station/runtime.h>

#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QDBusConnection>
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

// Runs then(request, reply) in the receiver's thread once the call's reply has come or its
// time-out has passed, without holding the event loop meanwhile. A request whose client has
// gone by then gets nothing.
template <typename Then>
void whenAnswered(QObject* receiver, OpenAPI::OAIServerCodeGenApiRequest* request, const QDBusPendingCall& call,
                  Then then)
{
    QPointer<OpenAPI::OAIServerCodeGenApiRequest> waiting(request);
    auto* watcher = new QDBusPendingCallWatcher(call, receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [waiting, then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (waiting)
                             then(waiting.data(), finished->reply());
                     });
}

// A reply whose first value is the boolean true; an error, no reply or any other value is a no.
inline bool yes(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().userType() == QMetaType::Bool && reply.arguments().constFirst().toBool();
}

} // namespace pellworth::direct
