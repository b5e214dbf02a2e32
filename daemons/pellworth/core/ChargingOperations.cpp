// Charging configuration: state, limits, user limits, maximum current per phase, phase type,
// restrictions, relais switch and PV optimisation mode.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/secc/SccDbusInterface.h"

#include <logwell/DLT_Logs.h>

#include <QDBusPendingReply>
#include <QJsonArray>

#include <cmath>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;

using pellworth::fill::listOf;
using pellworth::fill::modelOf;

void cOpenAPIHandler::getChargingState()
{
    Request* request = caller();
    if (!request)
        return;
    const QJsonArray restrictions = m_store.GetChargingRestrictions();
    for (const QJsonValue& entry : restrictions) {
        if (entry.toObject().value(QLatin1String("restriction")) == QJsonValue(QStringLiteral("externalChargingLock"))) {
            request->getChargingStateResponse(
                modelOf<OpenAPI::OAIChargingState>({{QStringLiteral("value"), QStringLiteral("Disabled")}}));
            return;
        }
    }
    request->getChargingStateResponse(
        modelOf<OpenAPI::OAIChargingState>({{QStringLiteral("value"), m_store.GetActualChargingState()}}));
}

void cOpenAPIHandler::getChargingLimits()
{
    if (Request* request = caller())
        request->getChargingLimitsResponse(modelOf<OpenAPI::OAIChargingLimits>(m_store.GetChargingLimitsJson()));
}

void cOpenAPIHandler::putChargingLimits(OpenAPI::OAIChargingLimits limits)
{
    Request* request = caller();
    if (!request)
        return;
    if (!limits.isSet() || !limits.isValid())
        return answer::status(request, 400);
    emit chargingLimitsCurrentChanged(limits.getMaxCurrent());
    emit chargingLimitsPowerChanged(limits.getMaxPower());
    answerAfterWrites(request, &Request::putChargingLimitsResponse);
}

void cOpenAPIHandler::getChargingUserLimitCurrent()
{
    if (Request* request = caller())
        request->getChargingUserLimitCurrentResponse(
            modelOf<OpenAPI::OAICurrent>(m_store.GetChargingUserLimitCurrentJson()));
}

void cOpenAPIHandler::putChargingUserLimitCurrent(OpenAPI::OAICurrent current)
{
    Request* request = caller();
    if (!request)
        return;
    if (!current.isSet() || !current.isValid())
        return answer::status(request, 400);
    const QJsonObject grid = m_store.GetSystemGridJson();
    const int minimum = grid.value(QLatin1String("minimumCurrentCapability")).toInt(0);
    const int maximum = grid.value(QLatin1String("maximumCurrentCapability")).toInt(0);
    const int value = current.getValue();
    if (value < minimum || value > maximum)
        return answer::status(request, 422);
    emit chargingUserLimitCurrentChanged(value);
    answerAfterWrites(request, &Request::putChargingUserLimitCurrentResponse);
}

void cOpenAPIHandler::getChargingUserLimitPower()
{
    if (Request* request = caller())
        request->getChargingUserLimitPowerResponse(
            modelOf<OpenAPI::OAIPower>(m_store.GetChargingUserLimitPowerJson()));
}

void cOpenAPIHandler::putChargingUserLimitPower(OpenAPI::OAIPower power)
{
    Request* request = caller();
    if (!request)
        return;
    if (!power.isSet() || !power.isValid())
        return answer::status(request, 400);
    emit chargingUserLimitPowerChanged(power.getValue());
    answerAfterWrites(request, &Request::putChargingUserLimitPowerResponse);
}

void cOpenAPIHandler::getChargingMaxCurrentPerPhase()
{
    if (Request* request = caller())
        request->getChargingMaxCurrentPerPhaseResponse(
            listOf<OpenAPI::OAIMaxPhaseCurrent>(m_store.GetChargingMaxCurrentPerPhaseList()));
}

// A choice is required after a reset by diagnosis or installer while the hardware switch
// does not fix it.
bool cOpenAPIHandler::choiceRequired(bool hardwareSwitch) const
{
    const int method = m_store.GetFactoryResetMethod();
    return !hardwareSwitch && (method == 2 || method == 4);
}

void cOpenAPIHandler::getChargingMaxCurrentPerPhaseRequired()
{
    Request* request = caller();
    if (!request)
        return;
    OpenAPI::OAIRequired required;
    required.setRequired(choiceRequired(m_store.GetRotarySwitch()));
    request->getChargingMaxCurrentPerPhaseRequiredResponse(required);
}

void cOpenAPIHandler::getChargingMaxCurrentPerPhaseSelected()
{
    if (Request* request = caller())
        request->getChargingMaxCurrentPerPhaseSelectedResponse(
            modelOf<OpenAPI::OAIMaxPhaseCurrent>(m_store.GetChargingMaxCurrentPerPhaseSelectedJson()));
}

void cOpenAPIHandler::putChargingMaxCurrentPerPhaseSelected(OpenAPI::OAIMaxPhaseCurrent current)
{
    Request* request = caller();
    if (!request)
        return;
    if (!current.isSet() || !current.isValid())
        return answer::status(request, 400);
    const QString text = current.getValue();
    const int code = m_store.GetChargingMaxCurrentPerPhaseCode(text);
    if (code < 6 || code > 15)
        return answer::status(request, 400);
    qCInfo(svc) << "Grid configuration : Configure current via web app to be " << text << " mapped to be " << code;
    emit sigChargingMaxCurrentSelect(static_cast<uint>(code));
    answerAfterWrites(request, &Request::putChargingMaxCurrentPerPhaseSelectedResponse,
                      [this, code] { m_store.SetChargingMaxCurrentPerPhaseSelected(code); });
}

void cOpenAPIHandler::getChargingPhaseType()
{
    if (Request* request = caller())
        request->getChargingPhaseTypeResponse(listOf<OpenAPI::OAIPhaseType>(m_store.GetChargingPhaseTypeList()));
}

void cOpenAPIHandler::getChargingPhaseTypeRequired()
{
    Request* request = caller();
    if (!request)
        return;
    OpenAPI::OAIRequired required;
    required.setRequired(choiceRequired(m_store.GetDipSwitch()));
    request->getChargingPhaseTypeRequiredResponse(required);
}

void cOpenAPIHandler::getChargingPhaseTypeSelected()
{
    if (Request* request = caller())
        request->getChargingPhaseTypeSelectedResponse(
            modelOf<OpenAPI::OAIPhaseType>(m_store.GetChargingPhaseTypeSelectedJson()));
}

void cOpenAPIHandler::putChargingPhaseTypeSelected(OpenAPI::OAIPhaseType type)
{
    Request* request = caller();
    if (!request)
        return;
    const QString text = type.getValue();
    if (text != QLatin1String("onePhase") && text != QLatin1String("threePhases"))
        return answer::status(request, 400);
    qCInfo(svc) << "Grid configuration : Configure charging phase via web app to be " << text;
    emit sigChargeingPhaseTypeSelectedChanged(text);
    answerAfterWrites(request, &Request::putChargingPhaseTypeSelectedResponse,
                      [this, text] { m_store.SetChargingPhaseTypeSelected(text); });
}

void cOpenAPIHandler::getChargingRestrictions()
{
    Request* request = caller();
    if (!request)
        return;
    // The SECC publishes each restriction's current in amperes with its fraction; the document
    // carries whole amperes, cut toward zero as the consolidated charging limit is.
    QJsonArray restrictions = m_store.GetChargingRestrictions();
    for (QJsonValueRef entry : restrictions) {
        QJsonObject restriction = entry.toObject();
        const QJsonValue current = restriction.value(QLatin1String("maxCurrent"));
        if (current.isDouble() && std::isfinite(current.toDouble()))
            restriction.insert(QLatin1String("maxCurrent"), int(current.toDouble())); // toward zero
        entry = restriction;
    }
    request->getChargingRestrictionsResponse(
        listOf<OpenAPI::OAIChargingRestriction>(restrictions, {"maxCurrent", "restriction"}));
}

void cOpenAPIHandler::getRelaisSwitchEnabled()
{
    if (Request* request = caller())
        request->getRelaisSwitchEnabledResponse(modelOf<OpenAPI::OAIEnabled>(m_store.GetRelaisSwitchEnabledJson()));
}

void cOpenAPIHandler::putRelaisSwitchEnabled(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answer::status(request, 400);
    emit sigRelaisSwitchEnabledChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putRelaisSwitchEnabledResponse);
}

void cOpenAPIHandler::getRelaisSwitchState()
{
    if (Request* request = caller())
        answer::complete(request, &Request::getRelaisSwitchStateResponse,
                         modelOf<OpenAPI::OAIRelaisSwitchStateRead>(m_store.GetRelaisSwitchStateJson()));
}

void cOpenAPIHandler::sendPhaseSwitchingRequest(Request* request, int phases, std::function<void(Request*, bool)> then)
{
    auto scc = pellworth::direct::proxy<SccDbusInterface>(QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"));
    if (!scc->isValid() || !scc->connection().isConnected()) {
        qCWarning(svc) << "sendPhaseSwitchingRequest" << "SccDbusInterface not available";
        return then(request, false);
    }
    pellworth::direct::whenAnswered(this, request, scc->methRequestPhaseSwitch(phases),
                                    [then](Request* asked, const QDBusMessage& reply) {
                                        then(asked, pellworth::direct::yes(reply));
                                    });
}

void cOpenAPIHandler::putSystemRelaisSwitchState(OpenAPI::OAIRelaisSwitchStateWrite state)
{
    Request* request = caller();
    if (!request)
        return;
    if (!state.isValid() || !state.isSet()) {
        qCWarning(svc) << "putSystemRelaisSwitchState" << "bad Request";
        return answer::status(request, 400);
    }
    const QString text = state.getValue();
    if (!m_store.IsRelaisSwitchPhaseModeText(text)) {
        qCWarning(svc) << "putSystemRelaisSwitchState" << "Unprocessable input";
        return answer::status(request, 422);
    }
    const auto switchTo = [this](Request* asked, int mode) {
        emit sigRelayPhaseSwitchModeChanged(mode);
        answerAfterWrites(asked, &Request::putSystemRelaisSwitchStateResponse);
    };
    if (m_store.IsRelaisSwitchAutomaticText(text))
        return switchTo(request, 2);
    sendPhaseSwitchingRequest(request, m_store.GetRelaisSwitchPhaseModeCode(text), [switchTo](Request* asked, bool taken) {
        if (!taken) {
            qCWarning(svc) << "putSystemRelaisSwitchState" << "Unprocessable, switching not possible";
            return answer::status(asked, 422);
        }
        switchTo(asked, 1);
    });
}

void cOpenAPIHandler::getPvOptimizationMode()
{
    if (Request* request = caller())
        request->getPvOptimizationModeResponse(
            modelOf<OpenAPI::OAIPvOptimizationModeRead>(m_store.GetPvOptimizationModeJson()));
}

void cOpenAPIHandler::putPvOptimizationMode(OpenAPI::OAIPvOptimizationModeWrite mode)
{
    Request* request = caller();
    if (!request)
        return;
    if (!mode.isValid() || !mode.isSet())
        return answer::status(request, 400);
    if (!m_store.IsPvOptimizationModeText(mode.getValue()))
        return answer::status(request, 422);
    emit pvOptimizationModeChanged(mode.getValue());
    answerAfterWrites(request, &Request::putPvOptimizationModeResponse);
}
