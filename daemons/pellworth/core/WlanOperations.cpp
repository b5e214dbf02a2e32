// The WLAN client (on and off, access points in reach, connecting and disconnecting) and the
// station's own hotspot.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "core/cRestToDBusCallHandler.h"
#include "store/cDatabase.h"

#include "clients/connman/WifiNetworkStatusDbusInterface.h"

#include <QDBusError>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace direct = pellworth::direct;

const char* boolText(bool value) { return value ? "true" : "false"; }

// The configuration text the connection manager reads: only the keys a request put.
QString configText(const QJsonObject& config)
{
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Indented));
}

// A prefix length is a decimal number within 0..128; anything else is refused, never read as 0.
bool prefixLengthInRange(const QString& text)
{
    bool isNumber = false;
    const int length = text.toInt(&isNumber, 10);
    return isNumber && length >= 0 && length <= 128;
}

const QString kWlanOwner = QStringLiteral("de.Velmora.ConnectionManager");

std::unique_ptr<WifiNetworkStatusDbusInterface> wifiStatus()
{
    return pellworth::direct::proxy<WifiNetworkStatusDbusInterface>(kWlanOwner, QStringLiteral("/NetworkStatus"));
}

// An error reply or no reply reads as a closed access point (direct::yes).

} // namespace

void cOpenAPIHandler::getConnectionWlanEnabled()
{
    auto* request = caller();
    if (!request)
        return;
    const auto enabled = pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetConnectionWlanEnabledJson());
    request->getConnectionWlanEnabledResponse(enabled);
    if (enabled.isEnabled() && !m_store.GetWifiScanPendingState()) {
        qInfo() << "virtual void cOpenAPIHandler::getConnectionWlanEnabled()" << " Request Wlan Scan ";
        Q_EMIT sigRequestWlanScan();
        forgetWrites();
    }
}

void cOpenAPIHandler::putConnectionWlanEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid())
        return pellworth::answer::status(request, 400);
    Q_EMIT turnWifiClientOnOff(body.isEnabled());
    answerAfterWrites(request, &Request::putConnectionWlanEnabledResponse);
}

void cOpenAPIHandler::getConnectionWlanApAvailable()
{
    qInfo() << "[" << "virtual void cOpenAPIHandler::getConnectionWlanApAvailable()" << "]: get available wlan access point list";
    auto* request = caller();
    if (!request)
        return;
    const QJsonValue connected = m_store.GetWifiConfigJson().value(QStringLiteral("ssid"));
    QList<OpenAPI::OAIAccessPointShort> list;
    for (const QJsonValue& entry : m_store.GetWlanApAvailable()) {
        const QJsonObject ap = entry.toObject();
        const QJsonValue name = ap.value(QStringLiteral("name"));
        if (!connected.isUndefined() && name == connected)
            continue;
        OpenAPI::OAIAccessPointShort shortAp;
        shortAp.setSsid(name.toString());
        shortAp.setSignalStrength(ap.value(QStringLiteral("strength")).toInt());
        list.append(shortAp);
    }
    if (m_store.GetWifiScanPendingState())
        pellworth::answer::status(request, 202);
    else
        request->getConnectionWlanApAvailableResponse(list);
}

void cOpenAPIHandler::getConnectionWlanApConnected()
{
    auto* request = caller();
    if (!request)
        return;
    const int state = m_store.GetNewWlanConnectionStatus();
    if (state == 3 || state == 4) {
        request->getConnectionWlanApConnectedResponse(pellworth::fill::modelOf<OpenAPI::OAIAccessPoint>(m_store.GetWifiConfigJson()));
        return;
    }
    if (state != 0 && state != 5 && state != -1)
        qInfo() << "virtual void cOpenAPIHandler::getConnectionWlanApConnected()" << " state : " << state;
    // A state of no known meaning is no connection either; the client is answered all the same.
    pellworth::answer::noContent(request, QByteArrayLiteral("Content Not Found"));
}

void cOpenAPIHandler::putConnectionWlanClientConnected(OpenAPI::OAIAccessPoint body)
{
    auto* request = caller();
    if (!request)
        return;
    qInfo() << "putConnectionWlanClientConnected";
    QJsonObject config{{QStringLiteral("wifi_connectShort"), false}};
    QStringList problems;
    if (body.is_dhcp_active_Set()) {
        config.insert(QStringLiteral("wifi_dhcpActive"), body.isDhcpActive());
        if (!body.isDhcpActive()) {
            const QString ipV4 = body.getIpV4();
            const QString mask = body.getIpV4Subnetmask();
            if (!ipV4.isEmpty() && !mask.isEmpty()) {
                if (CheckFormat_ipv4(ipV4) && CheckFormat_ipv4(mask)) {
                    config.insert(QStringLiteral("wifi_ipV4Address"), ipV4);
                    config.insert(QStringLiteral("wifi_ipV4Subnetmask"), mask);
                } else {
                    problems << QStringLiteral("IPv4 or Netmask wrongFormat");
                }
            } else {
                problems << QStringLiteral("IPv4 or Netmask is not Set");
            }
            const QString gateway = body.getIpV4GatewayAddress();
            if (!gateway.isEmpty()) {
                if (CheckFormat_ipv4(gateway))
                    config.insert(QStringLiteral("wifi_ipV4GatewayAddress"), gateway);
                else
                    problems << QStringLiteral("IPv4 Gateway wrongFormat");
            }
            const QString gateway6 = body.getIpV6GatewayAddress();
            if (!gateway6.isEmpty()) {
                if (CheckFormat_ipv6(gateway6))
                    config.insert(QStringLiteral("wifi_ipV6GatewayAddress"), gateway6);
                else
                    problems << QStringLiteral("IPv6 Gateway wrongFormat");
            }
            if (body.is_ip_v6_Set() && body.is_ip_v6_prefix_length_Set()) {
                const QString ipV6 = body.getIpV6();
                if (!ipV6.isEmpty()) {
                    if (!CheckFormat_ipv6(ipV6)) {
                        problems << QStringLiteral("IPv6 Address wrongFormat");
                    } else if (prefixLengthInRange(body.getIpV6PrefixLength())) {
                        config.insert(QStringLiteral("wifi_ipV6Address"), ipV6);
                        config.insert(QStringLiteral("wifi_ipV6PrefixLength"), body.getIpV6PrefixLength());
                    } else {
                        problems << QStringLiteral("wifi ipV6PrefixLength ouf of range");
                    }
                }
            } else {
                problems << QStringLiteral("IPv6 or ipV6PrefixLength is not Set");
            }
        }
    } else {
        problems << QStringLiteral("Wifi Dhcp Active missing");
    }
    const QString dns = body.getDnsServerAddress();
    if (!dns.isEmpty()) {
        if (CheckFormat_ipv4(dns))
            config.insert(QStringLiteral("wifi_dnsServerAddress"), dns);
        else
            problems << QStringLiteral("wifi Dns Server Address wrongFormat");
    }
    if (body.is_ssid_Set())
        config.insert(QStringLiteral("wifi_ssid"), body.getSsid());

    if (!problems.isEmpty()) {
        qWarning() << "errList: " << problems;
        pellworth::answer::status(request, 422, QByteArrayLiteral("wrongFormat"));
        return;
    }
    Q_EMIT connectionWlanConfigChanged(configText(config));
    answerAfterWrites(request, &Request::putConnectionWlanClientConnectedResponse);
}

void cOpenAPIHandler::deleteConnectionWlanApConnected()
{
    auto* request = caller();
    if (!request)
        return;
    qInfo() << "virtual void cOpenAPIHandler::deleteConnectionWlanApConnected()";
    Q_EMIT turnWlanApDisconnect();
    answerAfterWrites(request, &Request::deleteConnectionWlanApConnectedResponse);
}

void cOpenAPIHandler::postConnectionWlanApConnect(OpenAPI::OAIAccessPointConnect body)
{
    qInfo() << "postConnectionWlanApConnect";
    auto* request = caller();
    if (!request)
        return;
    auto proxy = wifiStatus();
    QJsonObject config{{QStringLiteral("wifi_connectShort"), false}};
    bool ok = true;
    const auto fail = [&ok](const char* warning) {
        qWarning() << warning;
        ok = false;
    };

    if (!body.is_dhcp_active_Set()) {
        fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_dhcpActive missing ");
    } else {
        config.insert(QStringLiteral("wifi_dhcpActive"), body.isDhcpActive());
        if (!body.isDhcpActive()) {
            if (!body.is_ip_v4_Set())
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV4Address missing ");
            else if (body.getIpV4().isEmpty())
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV4Address can not be empty! ");
            else if (!CheckFormat_ipv4(body.getIpV4()))
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV4Address wrong ");
            else
                config.insert(QStringLiteral("wifi_ipV4Address"), body.getIpV4());

            if (!body.is_ip_v4_subnetmask_Set())
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV4Subnetmask missing ");
            else if (body.getIpV4Subnetmask().isEmpty())
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - getIpV4Subnetmask can not be empty! ");
            else if (!CheckFormat_ipv4(body.getIpV4Subnetmask()))
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV4Subnetmask wrong ");
            else
                config.insert(QStringLiteral("wifi_ipV4Subnetmask"), body.getIpV4Subnetmask());

            if (body.is_ip_v4_gateway_address_Set()) {
                const QString gateway = body.getIpV4GatewayAddress();
                if (gateway.isEmpty() || CheckFormat_ipv4(gateway))
                    config.insert(QStringLiteral("wifi_ipV4GatewayAddress"), gateway);
                else
                    fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV4GatewayAddress wrong ");
            }
            if (body.is_ip_v6_gateway_address_Set()) {
                const QString gateway = body.getIpV6GatewayAddress();
                if (gateway.isEmpty() || CheckFormat_ipv6(gateway))
                    config.insert(QStringLiteral("wifi_ipV6GatewayAddress"), gateway);
                else
                    fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV6GatewayAddress wrong ");
            }
            if (!body.is_ip_v6_Set() || !body.is_ip_v6_prefix_length_Set()) {
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV6Address or wifi_ipV6PrefixLength is wrong!");
            } else if (body.getIpV6().isEmpty()) {
                config.insert(QStringLiteral("wifi_ipV6Address"), QString());
            } else if (!CheckFormat_ipv6(body.getIpV6())) {
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - getIpV6GatewayAddress wrong ");
            } else if (body.getIpV6PrefixLength().isEmpty()) {
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV6PrefixLength can not be empty! ");
            } else if (!prefixLengthInRange(body.getIpV6PrefixLength())) {
                fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ipV6PrefixLength ouf of range");
            } else {
                config.insert(QStringLiteral("wifi_ipV6Address"), body.getIpV6());
                config.insert(QStringLiteral("wifi_ipV6PrefixLength"), body.getIpV6PrefixLength());
            }
        }
    }
    if (body.is_dns_server_address_Set()) {
        const QString dns = body.getDnsServerAddress();
        if (dns.isEmpty() || CheckFormat_ipv4(dns))
            config.insert(QStringLiteral("wifi_dnsServerAddress"), dns);
        else
            fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_dnsServerAddress wrong ");
    }
    if (!body.getPassword().isEmpty())
        config.insert(QStringLiteral("wifi_password"), body.getPassword());
    else
        fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_password is missing ");
    if (!body.getSsid().isEmpty())
        config.insert(QStringLiteral("wifi_ssid"), body.getSsid());
    else
        fail("[cOpenAPIHandler] postConnectionWlanApConnect - wifi_ssid is missing ");

    const QString text = configText(config);
    const QString ssid = body.getSsid();
    const auto refuse = [this](Request* refused) {
        pellworth::answer::status(refused, 422, QByteArrayLiteral("wrongFormat"));
        m_store.SetWlanAccessPointConnectionFailed();
    };
    direct::whenAnswered(this, request, proxy->isWlanAP_open(ssid), [this, ok, text, ssid, refuse](Request* asked,
                                                                                                  const QDBusMessage& open) {
        qInfo().noquote() << "postConnectionWlanApConnect" << " statusFlag : " << boolText(ok) << " isWlanAP_open : "
                          << boolText(direct::yes(open));
        if (!ok)
            return refuse(asked);
        // A connection manager that let the question go unanswered is not asked again, nor
        // handed the settings: the request ends after its one time-out, as the write would.
        const auto outcome = cRestToDBusCallHandler::sOutcome::of(kWlanOwner, QDBusError(open));
        if (outcome.kind == cRestToDBusCallHandler::sOutcome::UNANSWERED)
            return pellworth::answer::json(asked, outcome.status(), QJsonDocument(outcome.json()));
        // Open access points are refused: the station's traffic would go out unencrypted.
        direct::whenAnswered(this, asked, wifiStatus()->isWlanAP_open(ssid), [this, text, refuse](Request* again,
                                                                                                 const QDBusMessage& still) {
            if (direct::yes(still))
                return refuse(again);
            Q_EMIT connectionWlanConfigChanged(text);
            answerAfterWrites(again, &Request::postConnectionWlanApConnectResponse);
        });
    });
}

void cOpenAPIHandler::postConnectionWlanApConnectShort(OpenAPI::OAIAccessPointShortConnect body)
{
    qInfo() << "postConnectionWlanApConnectShort";
    auto* request = caller();
    if (!request)
        return;
    auto proxy = wifiStatus();
    if (!body.isSet() || !body.isValid()) {
        pellworth::answer::status(request, 422, QByteArrayLiteral("Unprocessable"));
        return;
    }
    const QString ssid = body.getSsid();
    const QString password = body.getPassword();
    if (!ssid.isEmpty() && !password.isEmpty()) {
        const QJsonObject config{{QStringLiteral("wifi_connectShort"), true},
                                 {QStringLiteral("wifi_dhcpActive"), true},
                                 {QStringLiteral("wifi_ssid"), ssid},
                                 {QStringLiteral("wifi_password"), password}};
        Q_EMIT connectionWlanConfigChanged(configText(config));
        answerAfterWrites(request, &Request::postConnectionWlanApConnectShortResponse);
        return;
    }
    direct::whenAnswered(this, request, proxy->isWlanAP_open(ssid), [this, ssid, password](Request* asked,
                                                                                          const QDBusMessage& open) {
        qInfo().noquote() << "postConnectionWlanApConnectShort" << " ssid.isEmpty : " << boolText(ssid.isEmpty())
                          << " password.isEmpty : " << boolText(password.isEmpty()) << " isWlanAP_open : "
                          << boolText(direct::yes(open));
        pellworth::answer::status(asked, 422, QByteArrayLiteral("wrongFormat"));
        m_store.SetWlanAccessPointConnectionFailed();
    });
}

void cOpenAPIHandler::getConnectionHotspot()
{
    auto* request = caller();
    if (!request)
        return;
    const auto hotspot = pellworth::fill::modelOf<OpenAPI::OAIHotspot>(m_store.GetHotspotInfoJson());
    if (hotspot.isSet() && hotspot.isValid())
        request->getConnectionHotspotResponse(hotspot);
    else
        answerError(request, &Request::getConnectionHotspotError, ERROR_MALFORMED, OpenAPI::OAIHotspot());
}

void cOpenAPIHandler::putConnectionHotspot(OpenAPI::OAIHotspot body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid()) {
        pellworth::answer::status(request, 400);
        return;
    }
    if (body.getSsid().isEmpty() || body.getPassword().size() < 8 || body.getEncryption().isEmpty()) {
        pellworth::answer::status(request, 422);
        return;
    }
    Q_EMIT connectionHotspotInfoChanged(body.asJsonObject());
    answerAfterWrites(request, &Request::putConnectionHotspotResponse);
}

void cOpenAPIHandler::getConnectionHotspotEnabled()
{
    if (auto* request = caller())
        request->getConnectionHotspotEnabledResponse(pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetHotspotStatusJson()));
}

void cOpenAPIHandler::putConnectionHotspotEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid())
        return pellworth::answer::status(request, 400);
    Q_EMIT turnHotspotOnOff(body.isEnabled());
    answerAfterWrites(request, &Request::putConnectionHotspotEnabledResponse);
}
