// The wired network: its settings read and changed, the two connected flags, and the address
// and name checks every network operation shares.

#include "core/Answers.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>

#include <functional>
#include <vector>

using OpenAPI::OAIServerCodeGenApiRequest;

// "$" alone also matches before a final line break; anchoring the whole text keeps a trailing
// "\n" from riding into the connection manager's settings. The patterns are compiled once: a
// static write checks up to five addresses.
bool cOpenAPIHandler::CheckFormat_ipv4(QString text)
{
    qInfo() << "bool cOpenAPIHandler::CheckFormat_ipv4(QString)" << "Check the format of ip version 4";
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$|^$")));
    if (!pattern.match(text).hasMatch()) {
        qInfo() << "[ip-check]False form REX";
        return false;
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        if (part.size() > 1 && part.startsWith(QLatin1Char('0'))) {
            qInfo() << "[ip-check]False from Range";
            return false;
        }
    }
    // The empty alternative splits into one part and never reaches a station: callers test
    // for emptiness first.
    bool inRange = parts.size() == 4;
    for (const QString& part : parts)
        inRange = inRange && part.toInt() >= 0 && part.toInt() <= 255;
    qInfo() << (inRange ? "[ip-check] a match found" : "[ip-check]False from Range");
    return inRange;
}

bool cOpenAPIHandler::CheckFormat_ipv6(QString text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("^([0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}$")));
    return pattern.match(text).hasMatch();
}

bool cOpenAPIHandler::CheckFormat_hostname(QString text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("^(?!-)[a-zA-Z0-9-]{1,63}$")));
    return pattern.match(text).hasMatch();
}

void cOpenAPIHandler::getConnectionEthernet()
{
    if (auto* request = caller())
        request->getConnectionEthernetResponse(pellworth::fill::modelOf<OpenAPI::OAIEthernetRead>(m_store.GetEthernetJson()));
}

void cOpenAPIHandler::getConnectionEthernetConnected()
{
    if (auto* request = caller())
        request->getConnectionEthernetConnectedResponse(pellworth::fill::modelOf<OpenAPI::OAIConnected>(m_store.GetEthernetConnectionstateJson()));
}

void cOpenAPIHandler::getConnectionNetworkConnected()
{
    if (auto* request = caller())
        request->getConnectionNetworkConnectedResponse(pellworth::fill::modelOf<OpenAPI::OAIConnected>(m_store.GetConnectionNetworkConnectedJson()));
}

namespace {

// The errors of one request in the order found, and the writes that wait for none to be found.
struct cEthernetCheck
{
    QJsonArray errors;
    std::vector<std::function<void()>> writes;

    void fail(const char* warning, const char* property, const QString& code)
    {
        qWarning() << warning;
        errors.append(QJsonObject{{QStringLiteral("property"), QString::fromLatin1(property)},
                                  {QStringLiteral("error"), code}});
    }
    void fail(const char* warning, const char* property, const char* code)
    {
        fail(warning, property, QString::fromLatin1(code));
    }
};

const char* const kWrongFormat = "wrongFormat";
const char* const kIsBlank = "isBlank";

} // namespace

// Every field is checked before anything is written: a refused request leaves the station as
// it was, never half-configured.
void cOpenAPIHandler::putConnectionEthernet(OpenAPI::OAIEthernetWrite body)
{
    auto* request = caller();
    if (!request)
        return;
    cEthernetCheck check;

    // An absent flag reads as false: the static settings are then required. One of another
    // type counts as absent.
    const bool dhcpGiven = body.is_dhcp_active_Set() && body.is_dhcp_active_Valid();
    const bool dhcp = dhcpGiven && body.isDhcpActive();
    if (dhcpGiven) {
        qInfo().noquote() << "[cOpenAPIHandler] putConnectionEthernet - DHCP " << (dhcp ? "true" : "false");
        check.writes.push_back([this, dhcp] { Q_EMIT connectionEthDHCPChanged(dhcp); });
    } else {
        check.fail("[cOpenAPIHandler] putConnectionEthernet - Invalid DHCP Paramater", "dhcp", kWrongFormat);
    }

    if (!dhcp) {
        const QString ipV4 = body.getIpV4();
        const QString netmask = body.getIpV4Subnetmask();
        if (!body.is_ip_v4_Set()) {
            check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv4 missing ", "ipV4", kIsBlank);
        } else if (ipV4.isEmpty()) {
            check.fail("[cOpenAPIHandler] putConnectionEthernet - empty ipv4 ", "ipV4", kIsBlank);
        } else if (!CheckFormat_ipv4(ipV4)) {
            check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv4 wrong format )", "ipV4", kWrongFormat);
        } else if (!body.is_ip_v4_subnetmask_Set()) {
            check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv4  netmask missing ", "ipV4Subnetmask", kIsBlank);
        } else if (netmask.isEmpty()) {
            check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv4 mask empty", "ipV4Subnetmask", kIsBlank);
        } else if (!CheckFormat_ipv4(netmask)) {
            check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv4  netmask wrong format", "ipV4Subnetmask",
                       kWrongFormat);
        } else {
            check.writes.push_back([this, ipV4, netmask] {
                Q_EMIT connectionEthIpV4AddressChanged(ipV4);
                Q_EMIT connectionEthNetmaskChanged(netmask);
            });
        }

        if (body.is_ip_v4_gateway_address_Set()) {
            const QString gateway = body.getIpV4GatewayAddress();
            if (gateway.isEmpty() || CheckFormat_ipv4(gateway))
                check.writes.push_back([this, gateway] { Q_EMIT connectionEthGatewayChanged(gateway); });
            else
                check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv4 gateway wrong ", "ipV4GatewayAddress",
                           kWrongFormat);
        }

        // One of address and prefix length alone is ignored.
        if (body.is_ip_v6_Set() && body.is_ip_v6_prefix_length_Set()) {
            const QString ipV6 = body.getIpV6();
            const QString prefix = body.getIpV6PrefixLength();
            bool isNumber = false;
            const int length = prefix.toInt(&isNumber, 10);
            const auto write = [this, ipV6, prefix] {
                Q_EMIT connectionEthIpV6AddressChanged(ipV6);
                Q_EMIT connectionEthIpV6PrefixLengthChanged(prefix);
            };
            if (ipV6.isEmpty()) {
                if (prefix.isEmpty())
                    check.writes.push_back(write);
                else
                    check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv6 wrong prefix length", "ipV6PrefixLength",
                               kWrongFormat);
            } else if (!CheckFormat_ipv6(ipV6)) {
                check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv6 wrong format", "ipV6", kWrongFormat);
            } else if (!isNumber) {
                // Not read as 0: the connection manager would get the raw text.
                check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv6 wrong prefix length", "ipV6PrefixLength",
                           kWrongFormat);
            } else if (length < 0 || length > 128) {
                check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv6 wrong format(out of length)",
                           "ipV6PrefixLength", QStringLiteral("outOfBoundary [%1, %2]").arg(0).arg(128));
            } else {
                check.writes.push_back(write);
            }
        }

        if (body.is_ip_v6_gateway_address_Set()) {
            const QString gateway = body.getIpV6GatewayAddress();
            if (gateway.isEmpty() || CheckFormat_ipv6(gateway))
                check.writes.push_back([this, gateway] { Q_EMIT connectionEthIpV6GatewayChanged(gateway); });
            else
                check.fail("[cOpenAPIHandler] putConnectionEthernet - ipv6 gateway wrong ", "ipV6GatewayAddress",
                           kWrongFormat);
        }
    }

    if (body.is_dns_server_address_Set()) {
        const QString dns = body.getDnsServerAddress();
        if (dns.isEmpty() || CheckFormat_ipv4(dns))
            check.writes.push_back([this, dns] { Q_EMIT connectionEthNameServersChanged(dns); });
        else
            check.fail("[cOpenAPIHandler] putConnectionEthernet - DNS gateway wrong ", "dnsServerAddress", kWrongFormat);
    }

    if (body.is_hostname_Set()) {
        const QString hostname = body.getHostname();
        qInfo() << "CheckFormat_hostname" << hostname;
        if (hostname.isEmpty() || CheckFormat_hostname(hostname))
            check.writes.push_back([this, hostname] { Q_EMIT connectionEthHostNameChanged(hostname); });
        else
            check.fail("[cOpenAPIHandler] putConnectionEthernet - hostname wrong ", "hostname", kWrongFormat);
    }

    if (!check.errors.isEmpty()) {
        pellworth::answer::json(request, 422, QJsonDocument(check.errors));
        return;
    }
    for (const auto& write : check.writes)
        write();
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionEthernetResponse);
}
