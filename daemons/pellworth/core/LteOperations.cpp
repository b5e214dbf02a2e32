// The LTE modem: on and off, its status, the network in use and the ones in reach, the APN,
// the network type and the SIM PIN.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/connman/NetworkControllerDbusInterface.h"

#include <QDebug>
#include <QJsonArray>

using pellworth::fill::enabledIn;

namespace {

// A station without a modem answers the modem's reads with 204; a missing status does not gate.
bool notEquipped(const cDatabase& store, OpenAPI::OAIServerCodeGenApiRequest* request)
{
    if (store.GetConnectionLteStatusJson().value(QStringLiteral("status")).toString() != QLatin1String("notEquipped"))
        return false;
    pellworth::answer::noContent(request);
    return true;
}

QString networkType(int accessTechnology)
{
    switch (accessTechnology) {
    case 16384:
    case 65536:
    case 131072: return QStringLiteral("4G");
    case 2:
    case 4: return QStringLiteral("2G");
    default: qInfo() << "Wrong network type"; return {};
    }
}


} // namespace

void cOpenAPIHandler::getConnectionLteEnabled()
{
    if (auto* request = caller())
        request->getConnectionLteEnabledResponse(pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetConnectionLteEnabledJson()));
}

void cOpenAPIHandler::putConnectionLteEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid())
        return pellworth::answer::status(request, 400);
    Q_EMIT turnLteOnOff(body.isEnabled());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionLteEnabledResponse);
}

void cOpenAPIHandler::getConnectionLteStatus()
{
    if (auto* request = caller())
        request->getConnectionLteStatusResponse(pellworth::fill::modelOf<OpenAPI::OAILteStatus>(m_store.GetConnectionLteStatusJson()));
}

void cOpenAPIHandler::getLteConnected()
{
    auto* request = caller();
    if (!request)
        return;
    const QString status = m_store.GetConnectionLteStatusJson().value(QStringLiteral("status")).toString();
    if (status == QLatin1String("connected") || status == QLatin1String("fallbackTo2G"))
        request->getLteConnectedResponse(pellworth::fill::modelOf<OpenAPI::OAIConnectedNetworkProvider>(m_store.GetLteInfoJson()));
    else
        pellworth::answer::noContent(request);
}

void cOpenAPIHandler::getConnectionLteConnect()
{
    if (auto* request = caller())
        request->getConnectionLteConnectResponse(pellworth::fill::modelOf<OpenAPI::OAILteConnect>(m_store.GetConnectionLteAPNInformationJson()));
}

void cOpenAPIHandler::postConnectionLteConnect(OpenAPI::OAILteConnect body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid()) {
        pellworth::answer::status(request, 400);
        return;
    }
    Q_EMIT sigLTEManualConnection(body.getApnName(), body.getApnUsername(), body.getPassword());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::postConnectionLteConnectResponse);
}

void cOpenAPIHandler::getConnectionLteNetworkType()
{
    auto* request = caller();
    if (!request || notEquipped(m_store, request))
        return;
    request->getConnectionLteNetworkTypeResponse(pellworth::fill::modelOf<OpenAPI::OAILteNetworkType>(m_store.GetConnectionLteNetworkTypeJson()));
}

void cOpenAPIHandler::putConnectionLteNetworkType(OpenAPI::OAILteNetworkType body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid()) {
        pellworth::answer::status(request, 404);
        return;
    }
    if (notEquipped(m_store, request))
        return;
    Q_EMIT sigLteConnectionLteNetworkTypeChanged(body.getNetworkType());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionLteNetworkTypeResponse);
}

void cOpenAPIHandler::getConnectionLteAutoNetworkConnectionsEnabled()
{
    auto* request = caller();
    if (!request || notEquipped(m_store, request))
        return;
    request->getConnectionLteAutoNetworkConnectionsEnabledResponse(
        pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetConnectionLteAutoNetworkConnectionsEnabledJson()));
}

void cOpenAPIHandler::putConnectionLteAutoNetworkConnectionsEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request || notEquipped(m_store, request))
        return;
    if (!body.isSet() || !body.isValid())
        return pellworth::answer::status(request, 400);
    Q_EMIT LteAutoConnectionEnabledChanged(body.isEnabled());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionLteAutoNetworkConnectionsEnabledResponse);
}

void cOpenAPIHandler::getConnectionLteNetworkConnectionsAvailable()
{
    auto* request = caller();
    if (!request || notEquipped(m_store, request))
        return;
    if (!enabledIn(m_store.GetConnectionLteEnabledJson())) {
        pellworth::answer::noContent(request);
        return;
    }
    if (m_store.GetScanPendingState() || enabledIn(m_store.GetConnectionLteAutoNetworkConnectionsEnabledJson())) {
        pellworth::answer::status(request, 202);
        return;
    }
    QList<OpenAPI::OAINetworkProvider> providers;
    for (const QJsonValue& entry : m_store.GetConnectionLteNetworkConnectionsAvailable()) {
        const QJsonObject network = entry.toObject();
        OpenAPI::OAINetworkProvider provider;
        provider.setName(network.value(QStringLiteral("operator-long")).toVariant().toString());
        provider.setType(networkType(network.value(QStringLiteral("access-technology")).toInt()));
        providers.append(provider);
    }
    request->getConnectionLteNetworkConnectionsAvailableResponse(providers);
}

void cOpenAPIHandler::getConnectionLteNetworkConnectionsSelected()
{
    auto* request = caller();
    if (!request || notEquipped(m_store, request))
        return;
    request->getConnectionLteNetworkConnectionsSelectedResponse(
        pellworth::fill::modelOf<OpenAPI::OAINetworkProvider>(m_store.GetConnectionLteNetworkConnectionsSelectedJson()));
}

void cOpenAPIHandler::putConnectionLteNetworkConnectionsSelected(OpenAPI::OAINetworkProvider body)
{
    auto* request = caller();
    if (!request)
        return;
    Q_EMIT selectLteNetwork(body.getName(), body.getType());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionLteNetworkConnectionsSelectedResponse);
}

void cOpenAPIHandler::getConnectionLteAccessDataDetail()
{
    auto* request = caller();
    if (!request || notEquipped(m_store, request))
        return;
    request->getConnectionLteAccessDataDetailResponse(
        pellworth::fill::modelOf<OpenAPI::OAIAccessDataDetail>(m_store.GetConnectionLteAccessDataJson()));
}

// The PIN goes to the connection manager alone: never logged, never answered back.
void cOpenAPIHandler::postConnectionLtePin(OpenAPI::OAIPost_connection_lte_pin_request body)
{
    auto* request = caller();
    if (!request)
        return;
    OpenAPI::OAIConfirmed confirmed;
    confirmed.setConfirmed(false);
    if (!body.is_pin_Set() || !body.is_pin_Valid()) {
        pellworth::answer::status(request, 404);
        return;
    }
    auto proxy = pellworth::direct::proxy<NetworkControllerDbusInterface>(QStringLiteral("de.Velmora.ConnectionManager"),
                                                                           QStringLiteral("/NetworkController"));
    if (!proxy->isValid() || !proxy->connection().isConnected()) {
        qWarning() << "[cOpenAPIHandler] postConnectionLtePin - Error in calling PIN code dbus method";
        return request->postConnectionLtePinResponse(confirmed);
    }
    qInfo() << "[cOpenAPIHandler] postConnectionLtePin - PIN code is sent successfully";
    pellworth::direct::whenAnswered(this, request, proxy->send_pin(body.getPin()), [](auto* asked, const QDBusMessage& reply) {
        OpenAPI::OAIConfirmed sent;
        sent.setConfirmed(pellworth::direct::yes(reply));
        asked->postConnectionLtePinResponse(sent);
    });
}
