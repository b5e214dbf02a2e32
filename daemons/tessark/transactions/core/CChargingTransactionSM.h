#pragma once
// The OCPP transaction of the station's one connector: start and end readings through the
// metering state machine, TransactionEvents to the CSMS, the running transaction kept in the
// settings, and its recovery after a restart or a power loss. Time comes from the clocks passed
// in; the 100 ms tick drives time-outs.

#include "core/CMeteringSM.h"
#include "core/MeteringIdentification.h"
#include "core/ISequenceNumberSource.h"
#include "core/TransactionState.h"

#include "messages/Authorization.h"
#include "messages/Transactions.h"

#include <libCommon/ITimeProvider.h>
#include <sendal/ClockAlignment.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class COcpp2Persistency;
class IDatabase;

namespace ocpp2 {
class CAuthorizationCache;
class CCentralSystemProxy;
} // namespace ocpp2

namespace devicemodel {
class CAlignedDataCtrlr;
class CAuthCtrlr;
class CConnector;
class COCPPCommCtrlr;
class CSampledDataCtrlr;
class CTxCtrlr;
} // namespace devicemodel

// The device-model components the transaction reads.
struct TransactionComponents
{
    devicemodel::CConnector& connector;
    devicemodel::CTxCtrlr& tx;
    devicemodel::CAuthCtrlr& auth;
    devicemodel::COCPPCommCtrlr& comm;
    devicemodel::CSampledDataCtrlr& sampled;
    devicemodel::CAlignedDataCtrlr& aligned;
};

class CChargingTransactionSM : public QObject
{
    Q_OBJECT
public:
    using UtcClock = std::function<QDateTime()>;
    static constexpr int kTickMs = 100;
    static constexpr int kMeteringTimeoutMs = 14000;
    static constexpr int kEndPollMs = 1000;
    static constexpr int kEndSettleMs = 2000;

    struct Clocks
    {
        UtcClock utc;
        CMeteringSM::Clock monotonic;
    };

    CChargingTransactionSM(ocpp2::CCentralSystemProxy& proxy, COcpp2Persistency& persistency,
                           const TransactionComponents& components, IDatabase& hub, CEnergyMeterFacade& facade,
                           ISequenceNumberSource& sequence, Clocks clocks = {}, QObject* parent = nullptr);
    ~CChargingTransactionSM() override;

    void Init();
    bool Start(const ocpp2::type::AuthorizationData& authorization, std::optional<int> reservationId,
               ocpp2::type::TriggerReasonEnum trigger, std::optional<int> remoteStartId);
    bool Stop(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason,
              const std::optional<ocpp2::type::IdToken>& idToken);
    void OnV2GStateChanged(int vehicleChargeState);
    // Whether the message id is that of this transaction's Started or latest event.
    bool IsOwnMessage(const QString& messageId) const
    {
        return !messageId.isEmpty() && (messageId == m_lastMessageId || messageId == m_startedMessageId);
    }
    bool OnTransactionEventResponse(const QString& messageId, const ocpp2::message::TransactionEventResponse& response,
                                    ocpp2::CAuthorizationCache& cache);
    void TriggerTransactionEventAndRestoreTriggerReason(ocpp2::type::TriggerReasonEnum trigger);
    // A sampled reading for a triggered TransactionEvent; a pending one is not asked for twice.
    int RequestSampledMeterValues();
    // A clock-aligned reading for a triggered MeterValues request, likewise.
    int RequestClockAlignedMeterValues();

    TransactionState GetState() const { return m_state; }
    const ocpp2::type::IdentifierString& GetTransactionId() const { return m_event.transactionInfo.transactionId; }
    const ocpp2::type::AuthorizationData& GetAuthorization() const { return m_authorization; }
    const ocpp2::message::TransactionEventRequest& CurrentEvent() const { return m_event; }
    CMeteringSM& Metering() { return m_metering; }
    bool IsTicking() const { return m_tick.isActive(); }
    // The identification the next metering request carries: the token's type, the TLS flag of
    // the hub's OCPP connection and the kind of the authorization.
    MeteringIdentification CurrentIdentification() const;

Q_SIGNALS:
    void sigStateChanged(TransactionState state, ocpp2::type::IdentifierString transactionId);
    void sigDetectedUnifinishedTransaction();

public Q_SLOTS:
    void onTimer();
    void onMeteringRequestFinished(int requestId, bool timedOut, MeteringType type);
    void handlingTransactionEventEnded();
    // Starts the paused tick again when it has something to do.
    void ResumeTick();

private:
    void SetState(TransactionState state);
    void OnEnterState(TransactionState state);
    void SendTransactionEvent(std::optional<ocpp2::type::TriggerReasonEnum> trigger = std::nullopt);
    bool IsEventAllowed(ocpp2::type::TriggerReasonEnum trigger) const;
    void SaveTransactionEvent();
    int RequestMetering(MeteringType type, int readingContext, const QList<int>& measurands);
    void SampleOnTick();
    bool CollectSampled(int requestId, bool timedOut);
    void AlignOnTick();
    bool PeriodicAlignmentWanted() const;
    // A time-out, a sample or a clock-aligned reading can fall due.
    bool TickHasWork() const;
    // True when the slot changed after a real one: a reading is due.
    static bool NextSlot(utils::CClockAlignment& alignment, bool conditions, int interval);
    void SendMeterValues(int requestId, bool timedOut, bool evenWithoutReading);
    void PostAuthorize(const ocpp2::type::AuthorizationData& authorization, ocpp2::type::TriggerReasonEnum trigger,
                       std::optional<int> remoteStartId);
    void FinishRecovered(ocpp2::message::TransactionEventRequest& event);
    void Stamp(ocpp2::message::TransactionEventRequest& event);
    void RemoveRunningTransaction();
    int VehicleState() const;
    qint64 ElapsedMs() const;
    qint64 NowMs() const;
    int ConnectorId() const;

    ocpp2::CCentralSystemProxy& m_proxy;
    COcpp2Persistency& m_persistency;
    TransactionComponents m_components;
    IDatabase& m_hub;
    CEnergyMeterFacade& m_facade;
    ISequenceNumberSource& m_sequence;
    Clocks m_clocks;
    CMeteringSM m_metering;

    TransactionState m_state = TransactionState::Idle;
    ocpp2::type::AuthorizationData m_authorization;
    ocpp2::message::TransactionEventRequest m_event;
    QString m_lastMessageId;
    QString m_startedMessageId;
    qint64 m_stateEntryMs = 0;
    QTimer m_tick;
    QTimer m_endDelay;
    bool m_tickCanPause = false;
    bool m_initialized = false;
    bool m_restoredEnd = false;
    ocpp2::message::TransactionEventRequest m_restoredEndEvent;
    bool m_userStop = false;
    bool m_publicKeySent = false;
    int m_startRequest = -1;
    int m_endRequest = -1;
    int m_sampledEndRequest = -1;
    int m_sampledUpdateRequest = -1;
    int m_triggeredSampledRequest = -1;
    qint64 m_lastSampledEndMs = 0;
    qint64 m_lastSampledUpdateMs = 0;
    int m_alignedEndRequest = -1;
    int m_alignedPeriodicRequest = -1;
    int m_triggeredAlignedRequest = -1;
    // The clock alignments read the transaction's UTC clock.
    class ClockSource : public libCommon::ITimeProvider
    {
    public:
        explicit ClockSource(const UtcClock& clock) : m_clock(clock) {}
        QDateTime getCurrentTime() const override { return m_clock(); }
        qint64 getCurrentTimeSecs() const override { return m_clock().toSecsSinceEpoch(); }

    private:
        const UtcClock& m_clock;
    };
    ClockSource m_timeSource{m_clocks.utc};
    utils::CClockAlignment m_alignedEnd{m_timeSource, 0};
    utils::CClockAlignment m_alignedPeriodic{m_timeSource, 0};
    std::vector<ocpp2::type::MeterValue> m_sampledEndCache;
    std::vector<ocpp2::type::MeterValue> m_alignedEndCache;
};
