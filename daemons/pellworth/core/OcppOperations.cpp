// The links to other systems: the OCPP back end, the Modbus server and PLC.

#include "core/Answers.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include <vantor/dispatch/HttpAdapter.h>

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

void unprocessable(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    if (QHttpSocket* socket = request->getRawSocket())
        vantor::http::writeBody(socket, 422, {}, QByteArrayLiteral("Content is Unprocessable"));
}

// The back-end link is only switched or removed while no vehicle is being served.
bool ocppChangeable(const cDatabase& store)
{
    const QString state = store.GetActualChargingState();
    return state == QLatin1String("Unplugged") || state == QLatin1String("Error");
}

} // namespace

// An id reaches the back end's URL: no line break, loop-back address, path separator or local
// host name may ride in it.
bool cOpenAPIHandler::CheckFormat_ocppId(QString text)
{
    static const QRegularExpression lineBreak(QStringLiteral("(\\r\\n|%0d%0a)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression loopback(QStringLiteral("\\b127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\b"));
    static const QRegularExpression slash(QStringLiteral("/"));
    static const QRegularExpression localhost(QStringLiteral("\\blocalhost\\b"));
    for (const QRegularExpression* pattern : {&lineBreak, &loopback, &slash, &localhost})
        if (pattern->match(text).hasMatch())
            return false;
    return true;
}

void cOpenAPIHandler::getConnectionOcpp()
{
    auto* request = caller();
    if (!request)
        return;
    const auto settings = pellworth::fill::modelOf<OpenAPI::OAIOcppConnectionRead>(m_store.GetOcppSettingsJson());
    if (!settings.isSet())
        pellworth::answer::noContent(request);
    else
        request->getConnectionOcppResponse(settings);
}

void cOpenAPIHandler::getConnectionOcppConnected()
{
    if (auto* request = caller())
        request->getConnectionOcppConnectedResponse(pellworth::fill::modelOf<OpenAPI::OAIConnected>(m_store.GetOcppConnectionStatusJson()));
}

void cOpenAPIHandler::getConnectionOcppEnabled()
{
    if (auto* request = caller())
        request->getConnectionOcppEnabledResponse(pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetOcppEnabledJson()));
}

void cOpenAPIHandler::putConnectionOcppEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.is_enabled_Set() || !body.is_enabled_Valid() || !ocppChangeable(m_store)) {
        unprocessable(request);
        return;
    }
    Q_EMIT sigConnectionOcppEnabledChanged(body.isEnabled());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionOcppEnabledResponse);
}

void cOpenAPIHandler::deleteConnectionOcpp()
{
    auto* request = caller();
    if (!request)
        return;
    if (!ocppChangeable(m_store)) {
        unprocessable(request);
        return;
    }
    Q_EMIT DisconnectFromOCPPSig();
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::deleteConnectionOcppResponse);
}

void cOpenAPIHandler::postConnectionOcppConnect(OpenAPI::OAIOcppConnectionWrite body)
{
    auto* request = caller();
    if (!request)
        return;
    const bool complete = body.is_backend_url_Set() && body.is_backend_url_Valid() && body.is_backend_port_Set()
                          && body.is_backend_port_Valid() && body.is_backend_ocpp_version_Set()
                          && body.is_backend_ocpp_version_Valid() && body.is_charge_point_id_Set()
                          && body.is_charge_point_id_Valid() && body.is_backend_tls_enabled_Set()
                          && body.is_backend_tls_enabled_Valid();
    if (!complete || !CheckFormat_ocppId(body.getChargePointId()) || !CheckFormat_ocppId(body.getEvseId())) {
        unprocessable(request);
        return;
    }
    Q_EMIT InitConnectionSig(body);
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::postConnectionOcppConnectResponse);
}

void cOpenAPIHandler::getConnectionStandardVersions()
{
    auto* request = caller();
    if (!request)
        return;
    QList<QString> versions;
    for (const QJsonValue& entry : m_store.GetOcppStandardVersions())
        versions.append(entry.toObject().value(QStringLiteral("version")).toString());
    qInfo() << "[cOpenAPIHandler] supported OCPP versions:" << versions;
    request->getConnectionStandardVersionsResponse(versions);
}

void cOpenAPIHandler::getConnectionModbusEnabled()
{
    if (auto* request = caller())
        request->getConnectionModbusEnabledResponse(pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetFieldBridgeEnabledStatusJson()));
}

void cOpenAPIHandler::putConnectionModbusEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid()) {
        qInfo() << "virtual void cOpenAPIHandler::putConnectionModbusEnabled(OpenAPI::OAIEnabled)"
                << " The Connection modbus enabled is not valid";
        pellworth::answer::status(request, 422, QByteArrayLiteral("wrongFormat"));
        return;
    }
    Q_EMIT sigFieldBridgeStatusChanged(body.isEnabled());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionModbusEnabledResponse);
}

void cOpenAPIHandler::getConnectionPlcEnabled()
{
    if (auto* request = caller())
        request->getConnectionPlcEnabledResponse(pellworth::fill::modelOf<OpenAPI::OAIEnabled>(m_store.GetConnectionPlcEnabledJson()));
}

void cOpenAPIHandler::putConnectionPlcEnabled(OpenAPI::OAIEnabled body)
{
    auto* request = caller();
    if (!request)
        return;
    if (!body.isSet() || !body.isValid()) {
        answerError(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionPlcEnabledError, ERROR_MALFORMED);
        return;
    }
    Q_EMIT connectionPlcChanged(body.isEnabled());
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::putConnectionPlcEnabledResponse);
}
