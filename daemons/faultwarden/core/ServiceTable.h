#pragma once
// Where the peers of the freeze frame answer, in one place: the generated proxies carry the
// interfaces and property names; the bus names and object paths are not in their
// descriptions. A peer without a bus name of its own answers under its interface name, as
// the connection manager and most daemons do.

#include <QDBusConnection>
#include <QString>

#include <memory>

class iCanDbusInterface;
class SccDbusInterface;
class frostLineDbusInterface;
class CSaltmarshDBusInf;
class CPowerControllerDBusInterface;
class NetworkControllerDbusInterface;
class WifiNetworkStatusDbusInterface;
class GlobalNetworkStatusDbusInterface;
class ModemNetworkStatusDbusInterface;
class EthernetNetworkStatusDbusInterface;

namespace FaultwardenPeers {

struct Place
{
    const char* service; // null: the interface name
    const char* path;
};

template <class Proxy>
struct PlaceOf;

#define FAULTWARDEN_PEER(Proxy, service, path)                                                                        \
    template <>                                                                                                       \
    struct PlaceOf<Proxy>                                                                                             \
    {                                                                                                                 \
        static constexpr Place place{service, path};                                                                  \
    };
FAULTWARDEN_PEER(iCanDbusInterface, "de.Velmora.RPMessage", "/iCanController")
FAULTWARDEN_PEER(SccDbusInterface, nullptr, "/")
FAULTWARDEN_PEER(frostLineDbusInterface, nullptr, "/")
FAULTWARDEN_PEER(CSaltmarshDBusInf, nullptr, "/")
FAULTWARDEN_PEER(CPowerControllerDBusInterface, "de.Velmora.systemController", "/PowerController")
FAULTWARDEN_PEER(NetworkControllerDbusInterface, nullptr, "/NetworkController")
FAULTWARDEN_PEER(WifiNetworkStatusDbusInterface, nullptr, "/WifiNetStatus")
FAULTWARDEN_PEER(GlobalNetworkStatusDbusInterface, nullptr, "/NetworkStatus")
FAULTWARDEN_PEER(ModemNetworkStatusDbusInterface, nullptr, "/ModemNetStatus")
FAULTWARDEN_PEER(EthernetNetworkStatusDbusInterface, nullptr, "/EthernetStatus")
#undef FAULTWARDEN_PEER

// The peer's proxy on the connection, reads bounded by the timeout.
template <class Proxy>
std::unique_ptr<Proxy> proxyOf(const QDBusConnection& connection, int timeoutMs)
{
    constexpr Place place = PlaceOf<Proxy>::place;
    const QString service = QString::fromLatin1(place.service ? place.service : Proxy::staticInterfaceName());
    auto proxy = std::make_unique<Proxy>(service, QString::fromLatin1(place.path), connection);
    proxy->setTimeout(timeoutMs);
    return proxy;
}

} // namespace FaultwardenPeers
