#pragma once
// Plain stand-ins of the parts other rooms build, so that the charge point registers, reports
// its connector and answers the CSMS before they exist: a connector that follows the SECC
// daemon's charge state and never starts a transaction, the renewal check of the certificate
// jobs and the security log of the logs handler, when the daemon gives them.

#include "core/Parts.h"
#include "core/Registration.h"

// Before any use of the charge point's namespace: both have an ICertificateHelper.
#include "certificates/ICertificateHelper.h"

namespace cp16 {

class CPlainTransactionMachine : public ITransactionMachine
{
    Q_OBJECT
public:
    int GetState() const override { return TransactionIdle; }
    QDateTime GetTransactionStartTime() const override { return {}; }
    void ResetLocalTransactionId() override {}
};

class CPlainConnector : public IConnector
{
    Q_OBJECT
public:
    explicit CPlainConnector(int connectorId = 1) : m_id(connectorId) {}

    int GetConnectorId() const override { return m_id; }
    int GetStatus() const override { return m_status; }
    ITransactionMachine& Transaction() override { return m_transaction; }
    void Initialize() override {}
    void LeaveUnavailable() override;
    void MakeUnavailable(int stopReason) override;
    // The status the SECC daemon's charge state stands for.
    void ProcessV2GData(const V2GStatus& data) override;
    void OnRequestFailed(quint64, bool) override {}
    void CheckReservationExpiry() override {}
    void SendMeterValues(int, const QString&, bool) override {}
    void ApplyMeterAvailability() override {}
    void OnMeterClockSynchronized() override {}

    // Charge state 0 Unplugged .. 6 Finished as a ChargePointStatus.
    static int StatusForChargeState(int chargeState);

public slots:
    void onTransactionStateChanged() override {}

private:
    void setStatus(int status);

    int m_id;
    int m_status = Unavailable;
    int m_plugStatus = Available;
    CPlainTransactionMachine m_transaction;
};

// The security log the logs handler keeps (and notifies the CSMS of); while none is plugged in
// the events are only logged. Reads the logs handler through the parts' field, which is plugged
// in after the charge point is built.
class CPlainSecurityLog : public ISecurityLog
{
public:
    explicit CPlainSecurityLog(ILogsHandler* const& logs) : m_logs(logs) {}
    void addSecurityEvent(int event, bool notify, const QString& bootId) override;

private:
    ILogsHandler* const& m_logs;
};

// The hourly renewal check run by the certificate jobs; without them there is nothing to check.
class CJobsCertificateCheck : public ICertificateHelper
{
public:
    explicit CJobsCertificateCheck(::ICertificateHelper* jobs) : m_jobs(jobs) {}
    void checkCertificates() override;

private:
    ::ICertificateHelper* m_jobs;
};

// Fills every part not given with its plain version.
void Complete(CChargePointParts& parts);

} // namespace cp16
