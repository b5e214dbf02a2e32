// One-off actions and confirmations: factory and installer reset, the calibration law, the end
// of the onboarding, the disclaimer and the web interface's heart beat.

#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "types/sysctrl/FactoryResetMethod.h"

#include <logwell/DLT_Logs.h>

#include <QDBusPendingReply>
#include <QMetaEnum>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
using pellworth::fill::modelOf;

namespace {

OpenAPI::OAIConfirmed confirmed(bool value)
{
    OpenAPI::OAIConfirmed model;
    model.setConfirmed(value);
    return model;
}

} // namespace

bool cOpenAPIHandler::execFactoryReset(unsigned method)
{
    auto power = pellworth::direct::proxy<CPowerControllerDBusInterface>(QStringLiteral("de.Velmora.systemController"),
                                                                         QStringLiteral("/PowerController"));
    bool started = false;
    QString reason;
    if (!power->isValid() || !power->connection().isConnected()) {
        reason = QStringLiteral("power controller dbus not available");
    } else {
        QDBusPendingReply<bool> possible = power->methIsfactoryResetPossible();
        possible.waitForFinished();
        if (possible.isValid() && possible.value()) {
            // Not awaited: the reset ends this system soon after.
            power->onFactoryResetFromUser(method);
            started = true;
        } else {
            reason = QStringLiteral("updating or charging or brannock down");
        }
    }
    const char* key = QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().valueToKey(int(method));
    qCInfo(svc) << "execFactoryReset"
                << QStringLiteral("%1 %2 possible,%3")
                       .arg(QLatin1String(key ? key : ""), started ? QString() : QStringLiteral("not"),
                            reason.isEmpty() ? QStringLiteral("ok") : QStringLiteral("reason: ") + reason);
    return started;
}

void cOpenAPIHandler::postSystemFactoryResetExec()
{
    if (Request* request = caller())
        request->postSystemFactoryResetExecResponse(confirmed(execFactoryReset(sysCtrl::factoryResetByWeb)));
}

void cOpenAPIHandler::postSystemInstallerResetExec()
{
    if (Request* request = caller())
        request->postSystemInstallerResetExecResponse(confirmed(execFactoryReset(sysCtrl::factoryResetByInstaller)));
}

void cOpenAPIHandler::getSystemEnableCalibrationLawAvailable()
{
    if (Request* request = caller())
        request->getSystemEnableCalibrationLawAvailableResponse(
            modelOf<OpenAPI::OAIAvailable>(m_store.GetSystemCalibrationLawAvailableJson()));
}

void cOpenAPIHandler::getSystemEnableCalibrationLawEnable()
{
    if (Request* request = caller())
        request->getSystemEnableCalibrationLawEnableResponse(
            modelOf<OpenAPI::OAIEnabled>(m_store.GetSystemCalibrationLawEnabledJson()));
}

void cOpenAPIHandler::putSystemEnableCalibrationLawEnable()
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] putSystemEnableCalibrationLawEnable - request is null";
        return;
    }
    auto permira = pellworth::direct::proxy<CPermiraBusLink>(QStringLiteral("de.Velmora.permira"), QStringLiteral("/"));
    const bool usable = permira->isValid() && permira->connection().isConnected();
    qCInfo(svc).noquote() << "virtual void cOpenAPIHandler::putSystemEnableCalibrationLawEnable()"
                          << "dbus check condition is " << (usable ? "true" : "false");
    bool result = false;
    if (usable) {
        QDBusPendingReply<bool> reply = permira->methEnableCalibrationLawConfig();
        reply.waitForFinished();
        result = reply.isValid() && reply.value();
    } else {
        qCWarning(svc) << "[cOpenAPIHandler] putSystemEnableCalibrationLawEnable Could not Enable Calibration Law";
    }
    request->putSystemEnableCalibrationLawEnableResponse(confirmed(result));
}

void cOpenAPIHandler::getSystemOnboarding()
{
    if (Request* request = caller())
        request->getSystemOnboardingResponse(modelOf<OpenAPI::OAIFinished>(m_store.GetIsOnboardingFinishedJson()));
}

void cOpenAPIHandler::putSystemOnboarding()
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] putSystemOnboarding - request is null";
        return;
    }
    emit isOnboardingChanged(true);
    answerAfterWrites(
        request,
        [this](Request* r) {
            r->putSystemOnboardingResponse(modelOf<OpenAPI::OAIConfirmed>(m_store.GetIsOnboardingConfirmedJson()));
        },
        [this] {
            pellworth::isOnBoarding::data::cIsOnBoarding ended;
            ended.onboarding = false;
            m_store.SetIsOnboardingStatus(ended);
        });
}

void cOpenAPIHandler::getSystemDisclaimerConfirmed()
{
    if (Request* request = caller())
        request->getSystemDisclaimerConfirmedResponse(
            modelOf<OpenAPI::OAIConfirmed>(m_store.GetIsDisclaimerConfirmedJson()));
}

void cOpenAPIHandler::putSystemDisclaimerConfirmed()
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] putSystemDisclaimerConfirmed - request is null";
        return;
    }
    emit isDisclaimerConfirmedChanged(true);
    answerAfterWrites(request, &Request::putSystemDisclaimerConfirmedResponse, [this] {
        pellworth::disclaimer::data::cDisclaimer disclaimer;
        disclaimer.confirmed = true;
        m_store.SetIsDisclaimerConfirmed(disclaimer);
    });
}

void cOpenAPIHandler::putSystemHeartBeat()
{
    Request* request = caller();
    if (!request)
        return;
    emit triggerActivity();
    answerAfterWrites(request, &Request::putSystemHeartBeatResponse);
}
