#pragma once
// Operations that call a service themselves do it synchronously in the main thread, on the
// process's one bus connection ("/"), with a proxy made for the one call. The call gives up
// after 3 s rather than the bus's 25: a silent peer would hold every request and event stream
// that long. A reply that did not come is an error reply (NoReply), answered as a failed call.
//
//     auto proxy = pellworth::direct::proxy<CSystemControllerDBusInterface>(service, path);
//     QDBusPendingReply<bool> reply = proxy->SomeMethod();
//     reply.waitForFinished();
//
// The update actions hold their proxy in a link instead (direct::link), and take it through
// direct::ref, which keeps the time-out on a proxy the link made anew.

#include <buslink/tBusLink.h>
#include <station/runtime.h>

#include <QDBusConnection>
#include <QString>

#include <memory>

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

} // namespace pellworth::direct
