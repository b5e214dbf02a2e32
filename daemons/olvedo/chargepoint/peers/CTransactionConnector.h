/*
 * Presents one connector and its transaction machine to the charge point through the abstract
 * IConnector and ITransactionMachine. Most calls pass straight to the contained
 * CChargingConnector, while questions about the transaction go through Transaction(), which hands
 * out a view of the machine. State changes travel the other way, through the slot
 * onTransactionStateChanged to the connector. The meter link, shell, reservation store, machine,
 * view and connector are held by value and live exactly as long as this object, whereas the
 * authorization cache is only referenced and must outlive it.
 */
#pragma once
// The connector the charge point holds: the connector with its transaction machine, the view
// of the shared energy-meter facade and the daemon shell's counter and reservation, behind the
// charge point's connector interface.

#include "core/Parts.h"

#include "transactions/CChargingConnector.h"
#include "transactions/CChargingTransactionSM.h"
#include "transactions/CEnergyMeterLink.h"
#include "transactions/TransactionShell.h"

#include "auth/CAuthorizationCache.h"

namespace cp16 {

// Holds just a reference, so the machine must outlive the view. Inside CTransactionConnector the
// order of the members takes care of that.
class CTransactionView : public ITransactionMachine
{
    Q_OBJECT
public:
    explicit CTransactionView(CChargingTransactionSM& machine) : m_machine(machine) {}
    int GetState() const override { return m_machine.GetState(); }
    QDateTime GetTransactionStartTime() const override;
    void ResetLocalTransactionId() override { m_machine.ResetLocalTransactionId(); }
    QString GetIdTag() const override { return m_machine.GetIdTag(); }
    ocpp::type::OptionalInt GetTransactionId() const override { return m_machine.GetTransactionId(); }
    bool IsOwnStartRequest(quint64 requestId) const override
    {
        // Id 0 counts as the machine's own whatever it has sent. With a start request of 17, the
        // ids 0 and 17 give true and 18 gives false.
        return requestId == 0 || requestId == m_machine.StartRequestId();
    }

private:
    CChargingTransactionSM& m_machine;
};

class CTransactionConnector : public IConnector
{
    Q_OBJECT
public:
    CTransactionConnector(ocpp16::ICentralSystemProxy& proxy, ocpp::IChargePointConfiguration& configuration,
                          IDatabase& store, CEnergyMeterFacade& facade, PersClient::iVaultClient& vault,
                          ocpp::CAuthorizationCache& cache);

    int GetConnectorId() const override { return m_connector.GetConnectorId(); }
    int GetStatus() const override { return m_connector.GetStatus(); }
    ITransactionMachine& Transaction() override { return m_view; }
    void Initialize() override { m_connector.Initialize(); }
    void LeaveUnavailable() override { m_connector.LeaveUnavailable(); }
    // The interface carries the stop reason as a plain int, and it becomes a typed Reason only at
    // this point.
    void MakeUnavailable(int stopReason) override { m_connector.MakeUnavailable(ocpp::type::Reason{stopReason}); }
    void ProcessV2GData(const V2GStatus& data) override { m_connector.ProcessV2GData(data); }
    void OnRequestFailed(quint64 reqId, bool timedOut) override { m_connector.OnRequestFailed(reqId, timedOut); }
    void CheckReservationExpiry() override { m_connector.CheckReservationExpiry(); }
    void SendMeterValues(int readingContext, const QString&, bool custom) override;
    void ApplyMeterAvailability() override { m_connector.ApplyMeterAvailability(); }
    // Goes to the meter link and not to the connector, unlike the forwards around it.
    void OnMeterClockSynchronized() override { m_meter.SetMeterClockSynchronized(); }
    bool PrepareSampledMeterValues(int readingContext, ocpp::MeterValues_Req& request, QString* error) override
    {
        return m_connector.PrepareSampledMeterValues(readingContext, request, error);
    }
    void SendMeterValuesRequest(const ocpp::MeterValues_Req& request) override
    {
        m_connector.SendMeterValuesRequest(request);
    }
    void SetAuthorizationData(const ocpp::type::AuthorizationData& authData) override
    {
        m_connector.setConnectorAuthData(authData);
    }
    bool StartTransaction(const ocpp::type::AuthorizationData& authData, bool remoteStart) override
    {
        return m_connector.StartTransaction(authData, remoteStart);
    }
    bool StopTransaction(int reason, const ocpp::type::IdTokenType& idToken) override;
    void OnStartTransactionConf(quint64 reqId, const ocpp::StartTransaction_Conf& conf) override;
    void OnStopTransactionConf(quint64 reqId, const ocpp::type::IdTagInfo& idTagInfo) override;
    void ApplyRequestedStatus(int requested) override { m_connector.ApplyRequestedStatus(requested); }
    bool IsOperative() const override { return m_connector.IsOperative(); }
    int ReserveNow(const ocpp::ReserveNow_Req& req) override;
    bool CancelReservation(const ocpp::type::OptionalInt& id) override { return m_connector.CancelReservation(id); }
    bool HasValidReservation() const override { return m_connector.HasValidReservation(); }
    // The reserved idTag or its parent.
    bool IsReservedFor(const QString& idTag) const override;
    ocpp::type::OptionalInt ReservationId() const override { return m_connector.GetReservation().reservationId; }

    // Both accessors give out the owned objects themselves, so the references end with this
    // object.
    CChargingConnector& connector() { return m_connector; }
    CChargingTransactionSM& machine() { return m_machine; }

public slots:
    // ConnectParts ties this directly to the machine's sigStateChanged, so the connector reacts
    // inside the emit. The charge point also calls it when the socket lock configuration changes,
    // without any change of the transaction.
    void onTransactionStateChanged() override { m_connector.onTransactionStateChanged(); }

private:
    // Members are built in the order of declaration and destroyed in reverse. The view binds to
    // the machine, so m_machine has to stay above m_view.
    CEnergyMeterLink m_meter;
    CTransactionShell m_shell;
    CReservationStore m_reservations;
    // The charge point's cache: the confirmations of the transactions write into it.
    ocpp::CAuthorizationCache& m_cache;
    CChargingTransactionSM m_machine;
    CTransactionView m_view;
    CChargingConnector m_connector;
};

} // namespace cp16
