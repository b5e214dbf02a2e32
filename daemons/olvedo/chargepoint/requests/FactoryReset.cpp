// The factory reset the CSMS asks for through the vendor configuration extension: the power
// controller does it; the charge point only refuses it while a transaction runs.

#include "CChargePointImpl.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"

using namespace cp16;

void CChargePointImpl::ExecuteFactoryReset(ocpp16::ICentralSystemProxy& proxy, const QString& messageId)
{
    constexpr int kAccepted = 0;
    constexpr int kRejected = 1;
    constexpr uint kGlobalFactoryReset = 1;
    ocpp::DataTransfer_Conf conf;
    conf.status = kRejected;
    if (m_parts.connector->Transaction().GetState() == TransactionOngoing) {
        qInfo("[CChargePointImpl] Can not execute Factory Reset while Transaction ongoing");
        proxy.DataTransfer(messageId, conf);
        return;
    }
    // A proxy whose service is gone would take the call and drop it: the CSMS would be told
    // of a reset that never comes.
    if (!m_pPowerCtrlIf || !m_pPowerCtrlIf->isValid()) {
        qInfo("[CChargePointImpl] PowerController Dbus interface is not initialized");
        proxy.DataTransfer(messageId, conf);
        return;
    }
    conf.status = kAccepted;
    proxy.DataTransfer(messageId, conf);
    m_pPowerCtrlIf->onFactoryResetFromUser(kGlobalFactoryReset);
}
