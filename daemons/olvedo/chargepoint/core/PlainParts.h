#pragma once
// Plain stand-ins of the parts other rooms build, so that the charge point registers, reports
// its connector and answers the CSMS before they exist: a connector that follows the SECC
// daemon's charge state and never starts a transaction, and helpers that do nothing.

#include "core/Parts.h"

namespace ocpp16 {
class ICentralSystemProxy;
}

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

// Sends the events it is told to notify as SecurityEventNotification.
class CPlainSecurityLog : public ISecurityLog
{
public:
    explicit CPlainSecurityLog(ocpp16::ICentralSystemProxy& proxy) : m_proxy(proxy) {}
    void addSecurityEvent(int event, bool notify, const QString& bootId) override;

private:
    ocpp16::ICentralSystemProxy& m_proxy;
};

class CNoAuthorizationMachine : public IAuthorizationMachine
{
public:
    void processFailedRequest(quint64, bool) override {}
    void OnV2GStateChanged(const V2GStatus&) override {}
};

class CNoAuthorizationStore : public IAuthorizationStore
{
public:
    void Load() override {}
};

class CNoCertificateHelper : public ICertificateHelper
{
public:
    void checkCertificates() override {}
};

// Every part plain, the security log on the proxy the charge point makes.
CChargePointParts PlainParts();

} // namespace cp16
