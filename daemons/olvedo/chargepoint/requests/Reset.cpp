// Reset: the CSMS's Reset with its update gating, the reboot through the power controller, and
// the acknowledgement of a shutdown.

#include "CChargePointImpl.h"

#include "auth/CPermiraSM.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "store/IDatabase.h"
#include "vaultclient/iVaultClient.h"

#include <QCoreApplication>

using namespace cp16;

namespace {

constexpr int kHard = 0;
constexpr int kSoft = 1;
constexpr int kResetAccepted = 0;
constexpr int kResetRejected = 1;
constexpr uint kRebootReason = 3;

} // namespace

void CChargePointImpl::OnResetReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                  const ocpp::Reset_Req& req)
{
    qInfo("[ChargePointImpl] RESET %s", req.type == kHard ? "Hard" : req.type == kSoft ? "Soft" : "of Unknown type");
    m_resetType = req.type;
    if (!ResetAllowed(m_store.IsUpdateOngoing(), m_store.GetUpdateState(), m_store.GetUpdateDownloadProgress())) {
        proxy.Reset(dgram.messageId, kResetRejected);
        return;
    }
    proxy.Reset(dgram.messageId, kResetAccepted);
    if (m_parts.connector->Transaction().GetState() != TransactionIdle && req.type == kSoft) {
        // The StopTransaction reaches the CSMS before the reboot: the tick waits for the queue.
        m_resetWaitsForQueue = true;
        m_authorization->Deauthorize(ocpp::type::Reason{ReasonSoftReset});
        return;
    }
    if (req.type == kHard)
        m_vault.storeValue(QStringLiteral("isHardReset"), 1, true, true, PersClient::SurviveFlagUnchanged);
    onRemoteReset();
}

void CChargePointImpl::onRemoteReset()
{
    SwitchState(ShuttingDown);
    if (!m_pPowerCtrlIf || !m_pPowerCtrlIf->isValid()) {
        qWarning("[ChargePointImpl] SystemController service not started or m_pPowerCtrlIf interface is not valid "
                 "during onRemoteReset");
        return;
    }
    m_pPowerCtrlIf->requestReboot(kRebootReason);
}

void CChargePointImpl::CheckPendingReset()
{
    // The stop may still wait for the vehicle before its StopTransaction is even queued.
    if (!m_resetWaitsForQueue)
        return;
    const int transaction = m_parts.connector->Transaction().GetState();
    if ((transaction == TransactionIdle || transaction == TransactionFinished) && m_proxy->isTransactionalQueueEmpty()) {
        m_resetWaitsForQueue = false;
        onRemoteReset();
    }
}

void CChargePointImpl::onShutdownRequest()
{
    if (!m_pPowerCtrlIf)
        qWarning("[ChargePointImpl] SystemController PowerCtrlIf is nullptr during onShutdownRequest!");
    else if (m_pPowerCtrlIf->isValid())
        m_pPowerCtrlIf->ackSleep(QCoreApplication::applicationName(), true);
    else
        qWarning("[ChargePointImpl] SystemController service started but m_pPowerCtrlIf interface is not valid during "
                 "onShutdownRequest");

    if (!m_pNetworkControllerIf) {
        qWarning("[ChargePointImpl] ConnectionManager NetworkControllerIf is nullptr during onShutdownRequest!");
    } else if (m_pNetworkControllerIf->isValid()) {
        qInfo("[ChargePointImpl] OCPP is not ready to connect to the CSMS, Notifying the ConnectionManager");
        emit sigNotReadyToConnectToCSMS();
    } else {
        qWarning("[ChargePointImpl] ConnectionManager service started but m_pNetworkControllerIf interface is not "
                 "valid during onShutdownRequest");
    }
}
