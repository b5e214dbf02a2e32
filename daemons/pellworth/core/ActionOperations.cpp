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

const QString kResetService = QStringLiteral("de.Velmora.systemController");
const QString kResetPath = QStringLiteral("/PowerController");

OpenAPI::OAIConfirmed confirmed(bool value)
{
    OpenAPI::OAIConfirmed model;
    model.setConfirmed(value);
    return model;
}

} // namespace

void cOpenAPIHandler::execFactoryReset(Request* request, unsigned method, std::function<void(Request*, bool)> then)
{
    const auto settle = [method, then](Request* asked, bool started, const QString& reason) {
        const char* key = QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().valueToKey(int(method));
        qCInfo(svc) << "execFactoryReset"
                    << QStringLiteral("%1 %2 possible,%3")
                           .arg(QLatin1String(key ? key : ""), started ? QString() : QStringLiteral("not"),
                                reason.isEmpty() ? QStringLiteral("ok") : QStringLiteral("reason: ") + reason);
        then(asked, started);
    };
    auto power = pellworth::direct::proxy<CPowerControllerDBusInterface>(kResetService, kResetPath);
    if (!power->isValid() || !power->connection().isConnected())
        return settle(request, false, QStringLiteral("power controller dbus not available"));
    pellworth::direct::whenAnswered(this, request, power->methIsfactoryResetPossible(),
                                    [method, settle](Request* asked, const QDBusMessage& possible) {
        if (!pellworth::direct::yes(possible))
            return settle(asked, false, QStringLiteral("updating or charging or brannock down"));
        // Not awaited: the reset ends this system soon after.
        pellworth::direct::proxy<CPowerControllerDBusInterface>(kResetService, kResetPath)
            ->onFactoryResetFromUser(method);
        settle(asked, true, QString());
    });
}

void cOpenAPIHandler::postSystemFactoryResetExec()
{
    if (Request* request = caller())
        execFactoryReset(request, sysCtrl::factoryResetByWeb,
                         [](Request* r, bool started) { r->postSystemFactoryResetExecResponse(confirmed(started)); });
}

void cOpenAPIHandler::postSystemInstallerResetExec()
{
    if (Request* request = caller())
        execFactoryReset(request, sysCtrl::factoryResetByInstaller,
                         [](Request* r, bool started) { r->postSystemInstallerResetExecResponse(confirmed(started)); });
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
    if (!usable) {
        qCWarning(svc) << "[cOpenAPIHandler] putSystemEnableCalibrationLawEnable Could not Enable Calibration Law";
        return request->putSystemEnableCalibrationLawEnableResponse(confirmed(false));
    }
    pellworth::direct::whenAnswered(this, request, permira->methEnableCalibrationLawConfig(),
                                    [](Request* asked, const QDBusMessage& reply) {
                                        asked->putSystemEnableCalibrationLawEnableResponse(
                                            confirmed(pellworth::direct::yes(reply)));
                                    });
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
