// ExtendedTriggerMessage of the security extension: the log status and a signing request of the
// station's client certificate on demand; the messages TriggerMessage already covers are not
// served here. The answer goes out before anything the trigger sends.

#include "CChargePointImpl.h"

#include "certificates/ICertificateHelper.h"
#include "logs/ILogsHandler.h"
#include "store/IDatabase.h"

namespace {

// Requested messages, as the payload reader numbers them.
enum ExtendedRequested : int {
    ExtendedBootNotification = 0,
    ExtendedLogStatusNotification = 1,
    ExtendedFirmwareStatusNotification = 2,
    ExtendedHeartbeat = 3,
    ExtendedMeterValues = 4,
    ExtendedSignChargePointCertificate = 5,
    ExtendedStatusNotification = 6,
};
// Answer indexes of the table the proxy writes.
enum ExtendedAnswer : int { ExtendedAccepted = 0, ExtendedRejected = 1, ExtendedNotImplemented = 2 };
constexpr int kLogStatusKind = 0;
constexpr int kLogStatusIdle = 1;

} // namespace

void CChargePointImpl::OnExtendedTriggerMessageReq(ocpp16::ICentralSystemProxy& proxy,
                                                   const ocpp16::COcppDatagram& dgram,
                                                   const ocpp::ExtendedTriggerMessage_Req& req)
{
    switch (req.requestedMessage) {
    case ExtendedLogStatusNotification:
        qInfo("[ChargePointImpl] Trigger LogStatusNotification");
        proxy.ExtendedTriggerMessage(dgram.messageId, ExtendedAccepted);
        if (m_parts.logs) {
            m_parts.logs->sendStatusNotification(kLogStatusKind);
        } else { // without a logs handler no upload ever runs
            ocpp::LogStatusNotification_Req idle;
            idle.status = kLogStatusIdle;
            m_proxy->LogStatusNotification(idle, cp16::kRequestTimeoutSeconds);
        }
        return;
    case ExtendedSignChargePointCertificate: {
        if (m_store.IsUpdateOngoing()) {
            qWarning("Request is rejected dunring Update Firmware");
            proxy.ExtendedTriggerMessage(dgram.messageId, ExtendedRejected);
            return;
        }
        // Without the certificate jobs no signing request could follow an Accepted.
        if (!m_parts.certificateJobs) {
            qWarning("[ChargePointImpl] No certificate helper: SignChargePointCertificate trigger rejected");
            proxy.ExtendedTriggerMessage(dgram.messageId, ExtendedRejected);
            return;
        }
        const QString koram = m_store.GetChargePointIdentification().koramIdentification;
        proxy.ExtendedTriggerMessage(dgram.messageId, ExtendedAccepted);
        m_parts.certificateJobs->generateCSR(koram, ::ICertificateHelper::OCPP);
        return;
    }
    default:
        proxy.ExtendedTriggerMessage(dgram.messageId, ExtendedNotImplemented);
        return;
    }
}
