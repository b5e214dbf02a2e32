/*
 * Holds the reported state of the network connections and serves it as JSON. Setters return
 * whether the stored value changed, with setDisconnected() as the exception that answers true each
 * time. Simple values go through storerecord::changeTo, while the access point is parsed from one
 * JSON text and compared field by field. The lists of access points are kept as the text that came
 * in and are not parsed here.
 */
#include "store/cNetworkStatus.h"

#include "store/RecordPattern.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>

// ---- cEthernetStatus ----

bool cEthernetStatus::setText(eText member, const QString& text) { return storerecord::changeTo(m_texts[member], text); }

bool cEthernetStatus::setDhcpActive(bool active) { return storerecord::changeTo(m_dhcpActive, active); }

// The link flag is kept apart from the addresses, so losing the link does not clear them, and
// json() goes on serving the last ones.
bool cEthernetStatus::setConnected(bool connected) { return storerecord::changeTo(m_connected, connected); }

QJsonObject cEthernetStatus::json() const
{
    // The keys are picked by enumerator, not by position, so the order of eText may change without
    // touching this output; a new enumerator needs its own line here to be served.
    return {{QStringLiteral("macAddress"), m_texts[MacAddress]},
            {QStringLiteral("ipV4"), m_texts[IpV4]},
            {QStringLiteral("ipV4Subnetmask"), m_texts[IpV4Subnetmask]},
            {QStringLiteral("ipV4GatewayAddress"), m_texts[IpV4GatewayAddress]},
            {QStringLiteral("ipV6"), m_texts[IpV6]},
            {QStringLiteral("ipV6PrefixLength"), m_texts[IpV6PrefixLength]},
            {QStringLiteral("ipV6GatewayAddress"), m_texts[IpV6GatewayAddress]},
            {QStringLiteral("dhcpActive"), m_dhcpActive},
            {QStringLiteral("hostname"), m_texts[Hostname]},
            {QStringLiteral("dnsServerAddress"), m_texts[DnsServerAddress]}};
}

// ---- cWifinetworkStatus ----

bool cWifinetworkStatus::setWlanEnabled(bool enabled) { return storerecord::changeTo(m_wlanEnabled, enabled); }

bool cWifinetworkStatus::setAvailableAccessPoints(const QString& json)
{
    return storerecord::changeTo(m_availableAccessPoints, json);
}

bool cWifinetworkStatus::setAccessPointConfiguration(const QString& json)
{
    // A text that is not a JSON object gives an empty object, so the reads below yield empty
    // texts, 0 and false. On a filled record that counts as a change and clears it.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    qInfo() << "setWifiConfig" << document;
    const QJsonObject in = document.object();
    const auto text = [&](const char* key) { return in.value(QLatin1String(key)).toString(); };
    // A missing or non-numeric value becomes 0: the number -60 is kept, the text "-60" is stored
    // as 0.
    const int signalStrength = in.value(QLatin1String("signalStrength")).toInt();
    const bool dhcpActive = in.value(QLatin1String("dhcpActive")).toBool();
    // All eleven fields take part, so a signal that moves from -60 to -61 with the rest equal
    // already counts as a change. A field added to the record has to be added here as well, or a
    // change in it alone would be dropped.
    const bool same = text("ssid") == m_ssid && text("ipV4") == m_ipV4 && text("ipV4Subnetmask") == m_ipV4Subnetmask
                      && text("ipV4GatewayAddress") == m_ipV4GatewayAddress && text("ipV6") == m_ipV6
                      && text("macAddress") == m_macAddress && text("ipV6GatewayAddress") == m_ipV6GatewayAddress
                      && text("ipV6PrefixLength") == m_ipV6PrefixLength
                      && text("dnsServerAddress") == m_dnsServerAddress && signalStrength == m_signalStrength
                      && dhcpActive == m_dhcpActive;
    if (same)
        return false;
    m_ssid = text("ssid");
    m_ipV4 = text("ipV4");
    m_ipV4Subnetmask = text("ipV4Subnetmask");
    m_ipV4GatewayAddress = text("ipV4GatewayAddress");
    m_ipV6 = text("ipV6");
    m_ipV6PrefixLength = text("ipV6PrefixLength");
    m_ipV6GatewayAddress = text("ipV6GatewayAddress");
    m_dhcpActive = dhcpActive;
    m_dnsServerAddress = text("dnsServerAddress");
    m_macAddress = text("macAddress");
    m_signalStrength = signalStrength;
    return true;
}

QJsonObject cWifinetworkStatus::accessPointJson() const
{
    // Uses the same keys that setAccessPointConfiguration() reads, so a stored record comes out in
    // the form it came in. Keys that are not among these are lost.
    return {{QStringLiteral("ssid"), m_ssid},
            {QStringLiteral("ipV4"), m_ipV4},
            {QStringLiteral("ipV4Subnetmask"), m_ipV4Subnetmask},
            {QStringLiteral("ipV4GatewayAddress"), m_ipV4GatewayAddress},
            {QStringLiteral("ipV6"), m_ipV6},
            {QStringLiteral("ipV6PrefixLength"), m_ipV6PrefixLength},
            {QStringLiteral("ipV6GatewayAddress"), m_ipV6GatewayAddress},
            {QStringLiteral("dhcpActive"), m_dhcpActive},
            {QStringLiteral("dnsServerAddress"), m_dnsServerAddress},
            {QStringLiteral("macAddress"), m_macAddress},
            {QStringLiteral("signalStrength"), m_signalStrength}};
}

bool cWifinetworkStatus::setConnectionState(int code)
{
    // The code is stored as it comes, without a range check. The state starts at 0, so a first
    // report of 0 returns false.
    if (m_WlanConnectedState == code)
        return false;
    m_WlanConnectedState = code;
    qInfo() << "[cWifinetworkStatus ] m_WlanConnectedState = " << code;
    return true;
}

bool cWifinetworkStatus::setDisconnected()
{
    // No comparison, in contrast to setConnectionState(): with the state already at 5, this still
    // returns true, while setConnectionState(5) returns false.
    m_WlanConnectedState = kDisconnected;
    qInfo() << "[cWifinetworkStatus ] m_WlanConnectedState = " << kDisconnected;
    return true;
}

bool cWifinetworkStatus::setScanPending(bool pending)
{
    // The flag starts as true, so the first setScanPending(true) is no change, and the first false
    // is one.
    if (m_scanPending == pending)
        return false;
    if (svc().isInfoEnabled())
        qCInfo(svc) << "setWifiScanPendingState" << ": Wifi Scan Pending Status is changed to : " << pending;
    m_scanPending = pending;
    return true;
}

// ---- network-connected flag, PLC ----

bool cNetworkConnected::set(bool connected)
{
    if (m_connected == connected)
        return false;
    // The cast makes the log show 0 or 1 instead of false or true.
    if (svc().isInfoEnabled())
        qCInfo(svc) << "setConnectionNetworkConnected" << ": Connection Network Status is changed to : " << int(connected);
    m_connected = connected;
    return true;
}

bool cPlcEnabled::setEnabled(bool enabled) { return storerecord::changeTo(m_enabled, enabled); }
