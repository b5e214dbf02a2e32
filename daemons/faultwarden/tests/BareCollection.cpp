/*
 * Repeats the bus calls and file accesses of a freeze-frame collection without the daemon's
 * proxies, as a baseline to measure against. collectionReads() builds the messages once and
 * bareCollect() sends them one after the other, so building them is not part of a collection.
 * Service names and paths come from the daemon's peer table, which keeps both sides on the same
 * targets.
 */
#include "BareCollection.h"

#include "ServiceTable.h"

#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/connman/GlobalNetworkStatusDbusInterface.h"
#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/thermal/frostLineDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"

#include <QFile>

#include <sys/statvfs.h>

namespace faultwardentest {

namespace {

// A property read of the collection, where the daemon's proxy for that peer reads it.
template <class Proxy>
QDBusMessage readOf(const char* property)
{
    // A peer without a service name in the table uses its interface name as the service. The place
    // is a compile-time constant, so a proxy missing from the table does not build.
    constexpr FaultwardenPeers::Place place = FaultwardenPeers::PlaceOf<Proxy>::place;
    const QString interface = QString::fromLatin1(Proxy::staticInterfaceName());
    return stationtest::bareReadCall({place.service ? QString::fromLatin1(place.service) : interface,
                                      QString::fromLatin1(place.path), interface, QString::fromLatin1(property)});
}

} // namespace

std::vector<QDBusMessage> collectionReads()
{
    // Peers that are asked more than once keep separate calls at their own positions; merging them
    // would make the baseline do less work.
    return {readOf<CSaltmarshDBusInf>("cumulativeChargingDetails"),
            readOf<CPowerControllerDBusInterface>("currentDeviceState"),
            readOf<frostLineDbusInterface>("getTemperatures"),
            readOf<iCanDbusInterface>("propM4CoreState"),
            readOf<SccDbusInterface>("propQCALinkState"),
            readOf<GlobalNetworkStatusDbusInterface>("global_connection_state"),
            readOf<WifiNetworkStatusDbusInterface>("wifi_connection_state"),
            readOf<ModemNetworkStatusDbusInterface>("modem_state"),
            readOf<EthernetNetworkStatusDbusInterface>("eth_connected"),
            readOf<NetworkControllerDbusInterface>("wifi_mac_address"),
            readOf<SccDbusInterface>("ChargeState"),
            readOf<iCanDbusInterface>("propjIcanEnergy"),
            readOf<iCanDbusInterface>("propjIcanCP")};
}

size_t bareCollect(const QDBusConnection& bus, const std::vector<QDBusMessage>& reads)
{
    size_t replies = 0;
    // Adds the message type as a number: 13 normal replies (type 2) add 26, 13 errors (type 3) add
    // 39. The sum is therefore no count of successes.
    for (const QDBusMessage& read : reads)
        replies += size_t(bus.call(read).type());
    for (const char* path : {"/proc/cmdline", "/proc/meminfo"}) {
        // Read under the station's root. A file that does not open adds nothing, and at most 4096
        // bytes of each are read.
        QFile file(station::qpath(QString::fromLatin1(path)));
        if (file.open(QIODevice::ReadOnly))
            replies += size_t(file.read(4096).size());
    }
    struct statvfs fs = {};
    if (::statvfs(station::path("/").c_str(), &fs) == 0)
        replies += size_t(fs.f_bavail);
    return replies;
}

} // namespace faultwardentest
