/*
 * Holds the devices announced on the network, keyed by lower-case SKI, and answers lookups about
 * them. serviceAdded and serviceRemoved maintain the map, while the getters turn its entries into
 * JSON, service details, URLs or single texts. All of them take m_mutex, and entries are shared as
 * pointers to const, so one handed out stays valid and unchanged after its removal from the map.
 */
#include "cShipDiscover.h"

#include <QDebug>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrl>

namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

// "wss://host:port/path"; QUrl writes an IPv6 host in brackets.
QString wssUrl(const QString& host, uint16_t port, const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(host);
    url.setPort(port);
    // QUrl treats a path without a leading slash after a host as invalid, so "ship/" becomes
    // "/ship/". An empty path stays empty.
    url.setPath(path.startsWith(QLatin1Char('/')) || path.isEmpty() ? path : QLatin1Char('/') + path);
    return url.toString();
}

} // namespace

void cShipDiscover::serviceAdded(const zez_ship_discovery::ShipService& service)
{
    // Other charging stations are no energy managers.
    if (service.type == "EVSE") {
        qInfo() << "[ShipDiscover] Found other EVSE";
        return;
    }
    const QString key = qtext(service.ski).toLower();
    // Copied before the mutex is taken, which keeps the locked part short. A device announced
    // again replaces its entry as a whole; holders of the old pointer keep the old data.
    auto copy = std::make_shared<const zez_ship_discovery::ShipService>(service);
    QMutexLocker lock(&m_mutex);
    qInfo() << "[ShipDiscover] Adding ski" << key;
    m_services.insert(key, std::move(copy));
}

void cShipDiscover::serviceRemoved(const zez_ship_discovery::ShipService& service)
{
    const QString ski = qtext(service.ski);
    std::vector<ShipServicePtr> released; // freed after the mutex, when ours was the last share
    QMutexLocker lock(&m_mutex);
    qInfo() << "[ShipDiscover] Try to remove" << ski.toLower();
    for (auto it = m_services.begin(); it != m_services.end();) {
        if (it.key().compare(ski, Qt::CaseInsensitive) == 0) {
            qInfo() << "[ShipDiscover] Found" << ski << "and removed";
            released.push_back(it.value());
            // erase returns the next entry, so the iterator is advanced only in the other branch;
            // doing both would skip one.
            it = m_services.erase(it);
        } else {
            ++it;
        }
    }
}

// Leaves out the active device, which is reported separately. With a null activeEms the list holds
// every entry.
QJsonArray cShipDiscover::getDetectedDeviceList(cActiveEMSClient* activeEms)
{
    const QString activeSki = activeEms ? activeEms->getSki() : QString();
    QJsonArray list;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_services.cbegin(); it != m_services.cend(); ++it) {
        if (activeEms && it.key() == activeSki)
            continue;
        const auto& service = *it.value();
        list.append(QJsonObject{{QStringLiteral("ski"), it.key()},
                                {QStringLiteral("id"), qtext(service.shipId)},
                                {QStringLiteral("brand"), qtext(service.brand)},
                                {QStringLiteral("model"), qtext(service.model)},
                                {QStringLiteral("type"), qtext(service.type)}});
    }
    return list;
}

// Appends to the caller's list without clearing it. The state is left to
// cShipControl::refreshEEBusServices, which knows the trust store and the active device.
void cShipDiscover::getDetectedEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_services.cbegin(); it != m_services.cend(); ++it) {
        EEBus::Data::EEBusServiceDetails details;
        details.ski = it.key();
        details.name = qtext(it.value()->shipId);
        details.brand = qtext(it.value()->brand);
        details.model = qtext(it.value()->model);
        details.type = qtext(it.value()->type);
        services.append(details);
    }
}

// The caller must hold m_mutex. Compares without regard to case, so an SKI typed in capitals is
// found too; an unknown one gives null, which the getters turn into an empty text.
ShipServicePtr cShipDiscover::findLocked(const QString& ski) const
{
    for (auto it = m_services.cbegin(); it != m_services.cend(); ++it)
        if (it.key().compare(ski, Qt::CaseInsensitive) == 0)
            return it.value();
    return nullptr;
}

QString cShipDiscover::getURIFromSKI(const QString& ski)
{
    QMutexLocker lock(&m_mutex);
    const auto service = findLocked(ski);
    return service ? wssUrl(qtext(service->hostName), service->port, qtext(service->path)) : QString();
}

QString cShipDiscover::getIPFromSKI(const QString& ski)
{
    QMutexLocker lock(&m_mutex);
    const auto service = findLocked(ski);
    // Same form as getURIFromSKI, but with the announced address in place of the host name.
    return service ? wssUrl(qtext(service->address), service->port, qtext(service->path)) : QString();
}

QString cShipDiscover::getHostnameFromSKI(const QString& ski)
{
    QMutexLocker lock(&m_mutex);
    const auto service = findLocked(ski);
    return service ? qtext(service->hostName) : QString();
}

QString cShipDiscover::getIdFromSKI(const QString& ski)
{
    QMutexLocker lock(&m_mutex);
    const auto service = findLocked(ski);
    return service ? qtext(service->shipId) : QString();
}

QMap<QString, ShipServicePtr> cShipDiscover::getDetectedDeviceMap()
{
    QMutexLocker lock(&m_mutex);
    // The caller gets its own map, unaffected by later additions and removals, though the entries
    // in it are shared.
    return m_services;
}
