/*
 * Keeps the connector's status in step with the reported charge state and passes security events
 * and certificate checks on when a handler for them is set. Complete fills only the empty slots,
 * so a part plugged in beforehand stays.
 */
#include "core/PlainParts.h"

#include "core/Registration.h"

#include "logs/ILogsHandler.h"

namespace cp16 {

void CPlainConnector::LeaveUnavailable()
{
    if (m_status == Unavailable)
        setStatus(m_plugStatus);
}

void CPlainConnector::MakeUnavailable(int)
{
    setStatus(Unavailable);
}

int CPlainConnector::StatusForChargeState(int chargeState)
{
    switch (chargeState) {
    case 1: // Connecting
    case 3: // Established
        return Preparing;
    case 2: return Faulted;
    case 4: return SuspendedEV; // Idle: the vehicle draws nothing
    case 5: return Charging;
    case 6: return Finishing;
    default: return Available;
    }
}

void CPlainConnector::ProcessV2GData(const V2GStatus& data)
{
    // Remembered even while Unavailable, so that LeaveUnavailable returns to the latest state:
    // charge state 5 arriving meanwhile gives Charging on leaving.
    m_plugStatus = StatusForChargeState(data.ChargeState);
    if (m_status != Unavailable)
        setStatus(m_plugStatus);
}

void CPlainConnector::setStatus(int status)
{
    if (status == m_status)
        return;
    // Stored before the signal, so a directly connected slot that calls GetStatus reads the new
    // value.
    m_status = status;
    emit sigChangedAvailabilityStatus(m_id);
}

void CPlainSecurityLog::addSecurityEvent(int event, bool notify, const QString& bootId)
{
    if (m_logs)
        m_logs->addSecurityEvent(event, notify, bootId);
    else
        qInfo("[ChargePointImpl] security event %d (notify %d) of start %s", event, int(notify), qPrintable(bootId));
}

void CJobsCertificateCheck::checkCertificates()
{
    if (m_jobs)
        m_jobs->checkCertificates();
}

void Complete(CChargePointParts& parts)
{
    if (!parts.connector)
        parts.connector = std::make_unique<CPlainConnector>();
    // The job pointer is copied here, so it must be set before Complete runs.
    if (!parts.certificates)
        parts.certificates = std::make_unique<CJobsCertificateCheck>(parts.certificateJobs);
    // Binds to the logs field itself, so parts must stay at its address as long as the log lives.
    if (!parts.securityLog)
        parts.securityLog = std::make_unique<CPlainSecurityLog>(parts.logs);
}

} // namespace cp16
