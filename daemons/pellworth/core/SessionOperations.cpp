// Charging sessions and who may start charging: statistics, the last started session, the
// dashboard curve, direct authorization, free charging and the OCPP start settings.

#include "core/Answers.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
#include <QJsonArray>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;

using pellworth::fill::enabledIn;
using pellworth::fill::modelOf;

void cOpenAPIHandler::getChargingStatistic()
{
    Request* request = caller();
    if (!request)
        return;
    const QJsonArray history = m_store.GetChargingHistory();
    if (history.isEmpty())
        return answer::noContent(request);
    QList<OpenAPI::OAIChargingSession> sessions;
    for (const QJsonValue& entry : history)
        sessions.append(modelOf<OpenAPI::OAIChargingSession>(entry.toObject()));
    request->getChargingStatisticResponse(sessions);
}

void cOpenAPIHandler::getChargingLifetimeStats()
{
    if (Request* request = caller())
        answer::complete(
            request, &Request::getChargingLifetimeStatsResponse,
            modelOf<OpenAPI::OAIGet_charging_lifetime_stats_200_response>(m_store.GetChargingLifetimeStatsJson()));
}

void cOpenAPIHandler::getChargingLastStartedSession()
{
    Request* request = caller();
    if (!request)
        return;
    const QJsonObject record = m_store.GetLastStartedSessionJson();
    const QString cause = record.value(QLatin1String("authorizationCause")).toString();
    if (cause.isEmpty() || cause == QLatin1String("Unknown"))
        return answer::noContent(request);
    const auto session = modelOf<OpenAPI::OAILastStartedSession>(record);
    if (session.asJsonObject().isEmpty())
        return answer::noContent(request);
    request->getChargingLastStartedSessionResponse(session);
}

void cOpenAPIHandler::getDashboardChargingCurve()
{
    if (Request* request = caller())
        answer::complete(request, &Request::getDashboardChargingCurveResponse,
                         modelOf<OpenAPI::OAIChargingCurve>(m_store.GetChargingCurveJson()));
}

void cOpenAPIHandler::getChargingDirectAuthorization()
{
    Request* request = caller();
    if (!request)
        return;
    QJsonObject record = m_store.GetChargingDirectAuthorizationStateJson();
    const bool ocpp = enabledIn(m_store.GetOcppEnabledJson());
    const bool freeCharging = m_store.GetFreeCharging().enabled;
    if (ocpp || freeCharging)
        record.insert(QStringLiteral("value"), QStringLiteral("denied"));
    const auto model = modelOf<OpenAPI::OAIGet_charging_direct_authorization_200_response>(record);
    qInfo() << "OCPP status is " << ocpp << " Free charging status is " << freeCharging << "Auhorization status is "
            << record.value(QLatin1String("value")).toString();
    request->getChargingDirectAuthorizationResponse(model);
}

void cOpenAPIHandler::putChargingDirectAuthorization(OpenAPI::OAIPut_charging_direct_authorization_request state)
{
    Request* request = caller();
    if (!request)
        return;
    // Under OCPP the backend decides; the refusal is not reported as success.
    if (enabledIn(m_store.GetOcppEnabledJson())) {
        qCInfo(svc).noquote()
            << "[cOpenAPIHandler] putChargingDirectAuthorization - OCPP is Active  you can't start/stop charging";
        return answer::status(request, 409);
    }
    const QString value = state.getValue();
    if (value != QLatin1String("allow") && value != QLatin1String("deny")) {
        qCWarning(svc).noquote()
            << "[cOpenAPIHandler] putChargingDirectAuthorization - Error can't identify the state value";
        return answerError(request, &Request::putChargingDirectAuthorizationError, ERROR_MALFORMED);
    }
    qCInfo(svc).noquote() << "[cOpenAPIHandler] putChargingDirectAuthorization - successfully identify the state";
    emit sigDirectAuthorizationChanged(value);
    answerAfterWrites(request, &Request::putChargingDirectAuthorizationResponse);
}

void cOpenAPIHandler::getChargingFreeCharging()
{
    if (Request* request = caller())
        request->getChargingFreeChargingResponse(modelOf<OpenAPI::OAIEnabled>(m_store.GetFreeCharging().json()));
}

void cOpenAPIHandler::putChargingFreeCharging(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    // Free charging cannot change while the calibration law holds the station.
    if (!enabled.isSet() || !enabled.isValid()
        || m_store.GetSystemCalibrationLawEnabledJson().value(QLatin1String("enabled")) == QJsonValue(true))
        return answerError(request, &Request::putChargingFreeChargingError, ERROR_MALFORMED);
    emit freeChargingEnabledChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putChargingFreeChargingResponse);
}

void cOpenAPIHandler::getConnectionOcppRemoteStartChargingEnabled()
{
    if (Request* request = caller())
        request->getConnectionOcppRemoteStartChargingEnabledResponse(
            modelOf<OpenAPI::OAIEnabled>(m_store.GetOcppStartRemoteChargingStatus().json()));
}

void cOpenAPIHandler::putConnectionOcppRemoteStartChargingEnabled(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answerError(request, &Request::putConnectionOcppRemoteStartChargingEnabledError, ERROR_MALFORMED);
    emit ocppRemoteStartChargingChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putConnectionOcppRemoteStartChargingEnabledResponse);
}

void cOpenAPIHandler::getConnectionOcppVehicleConnectionTimeout()
{
    if (Request* request = caller())
        request->getConnectionOcppVehicleConnectionTimeoutResponse(
            modelOf<OpenAPI::OAIConnectionTimeout>(m_store.GetVehicleConnectionTimeoutJson()));
}

void cOpenAPIHandler::putConnectionOcppVehicleConnectionTimeout(OpenAPI::OAIConnectionTimeout timeout)
{
    Request* request = caller();
    if (!request)
        return;
    if (!timeout.isSet() || !timeout.isValid() || timeout.getTimeout() < 15 || timeout.getTimeout() > 180)
        return answerError(request, &Request::putConnectionOcppVehicleConnectionTimeoutError, ERROR_MALFORMED);
    emit vehicleConnectionTimeoutChanged(timeout.getTimeout());
    answerAfterWrites(request, &Request::putConnectionOcppVehicleConnectionTimeoutResponse);
}
