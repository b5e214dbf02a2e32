/*
 * Runs one charging transaction from its start reading to the Ended event. Start, Stop, vehicle
 * changes, CSMS answers, finished readings and the tick lead to SetState, whose entry action may
 * move on at once. Readings are asynchronous: RequestMetering returns an id, and
 * onMeteringRequestFinished matches it with the stored ids to see what the reading is for. One
 * m_event serves in turn as Started, Updated and Ended, and is saved after a send so that a
 * restart can take it up. Init has to run first, to continue or finish a transaction left in the
 * store.
 */
#include "core/CChargingTransactionSM.h"

#include "core/AuthorizationKind.h"
#include "core/CAuthorizationCache.h"
#include "core/COcpp2Persistency.h"
#include "core/IDatabase.h"
#include "core/MeteringIdentification.h"
#include "core/SettingKey.h"

#include "csms/CCentralSystemProxy.h"
#include "devicemodel/AuthTxControllers.h"
#include "devicemodel/CommControllers.h"
#include "devicemodel/StationComponents.h"

#include <QAbstractEventDispatcher>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <ctime>

namespace {

using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;
using EventType = ocpp2_enum_decl::TransactionEventEnum;
using Context = ocpp2_enum_decl::ReadingContextEnum;
using TS = TransactionState;
using V2G = VehicleChargeState;

// CChargingConnector::Init reads the same setting, so a change to what is stored under this key
// affects both.
const int kRunningTransaction = static_cast<int>(ocpp2::SettingKey::RunningTransaction);

bool isEvent(const ocpp2::message::TransactionEventRequest& e, EventType type)
{
    return e.eventType.number() == static_cast<int>(type);
}

template <typename E>
QList<int> numbers(const QVector<E>& values)
{
    QList<int> out;
    for (const E& v : values)
        out.append(v.number());
    return out;
}

// Time-outs and sampling intervals use this clock, so a corrected wall clock does not shift them.
// Event timestamps come from the UTC clock instead.
timespec monotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

} // namespace

// m_metering receives m_clocks.monotonic with the default already filled in. Members are
// initialized in the order of their declaration, so m_clocks must stay declared before m_metering.
CChargingTransactionSM::CChargingTransactionSM(ocpp2::CCentralSystemProxy& proxy, COcpp2Persistency& persistency,
                                               const TransactionComponents& components, IDatabase& hub,
                                               CEnergyMeterFacade& facade, ISequenceNumberSource& sequence,
                                               Clocks clocks, QObject* parent)
    : QObject(parent), m_proxy(proxy), m_persistency(persistency), m_components(components), m_hub(hub),
      m_facade(facade), m_sequence(sequence),
      m_clocks{clocks.utc ? clocks.utc : UtcClock(&QDateTime::currentDateTimeUtc),
               clocks.monotonic ? clocks.monotonic : CMeteringSM::Clock(&monotonicNow)},
      m_metering(hub, facade, nullptr, m_clocks.monotonic)
{
    // Qt needs these types registered to carry them as arguments through queued connections.
    qRegisterMetaType<MeteringType>("MeteringType");
    qRegisterMetaType<TransactionState>("TransactionState");
    m_event.eventType.setNumber(-1);
    m_endDelay.setSingleShot(true);
    // Queued, so that a request finished inside RequestMetering is collected after its id is stored.
    connect(&m_tick, &QTimer::timeout, this, &CChargingTransactionSM::onTimer, Qt::QueuedConnection);
    connect(&m_endDelay, &QTimer::timeout, this, &CChargingTransactionSM::handlingTransactionEventEnded,
            Qt::QueuedConnection);
    connect(&m_metering, &CMeteringSM::sigMeteringRequestFinished, this,
            &CChargingTransactionSM::onMeteringRequestFinished, Qt::QueuedConnection);
    // Set before the tick starts, so that ElapsedMs has a valid base from the first time-out
    // check.
    m_stateEntryMs = NowMs();
    m_tick.start(kTickMs);
    // An idle tick with nothing to time out only wakes the process: it pauses, and a state
    // change or, before the loop sleeps, a setting that wants clock-aligned readings resumes it.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        // Without an event dispatcher in this thread the tick does not pause, as nothing would
        // then look at the settings again and resume it.
        m_tickCanPause = true;
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CChargingTransactionSM::ResumeTick,
                Qt::DirectConnection);
    }
}

CChargingTransactionSM::~CChargingTransactionSM() = default;

int CChargingTransactionSM::ConnectorId() const
{
    return m_components.connector.GetConnectorId();
}

qint64 CChargingTransactionSM::NowMs() const
{
    const timespec t = m_clocks.monotonic();
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 CChargingTransactionSM::ElapsedMs() const
{
    return NowMs() - m_stateEntryMs;
}

int CChargingTransactionSM::VehicleState() const
{
    return m_hub.GetV2GStatus().v2gState;
}

// Entry actions may call SetState again, so calls can nest. On return m_state then differs from
// state and the outer call stays silent: Finished followed by Idle is reported as Idle only.
// m_state is set before the entry action because nested calls compare against it.
void CChargingTransactionSM::SetState(TransactionState state)
{
    if (state == m_state)
        return;
    qInfo("[Connector%d] Go to transaction state %s", ConnectorId(), TransactionStateText(state));
    m_state = state;
    // A paused tick must run again before a state with a time-out is entered, or its time-out
    // would not be noticed.
    ResumeTick();
    OnEnterState(state);
    if (m_state == state)
        Q_EMIT sigStateChanged(state, m_event.transactionInfo.transactionId);
}

void CChargingTransactionSM::OnEnterState(TransactionState state)
{
    const int v2g = VehicleState();
    // Restarts the time-out base for the new state. A nested state sets it again for itself.
    m_stateEntryMs = NowMs();
    switch (state) {
    case TS::TransactionStartingMetering:
        if (!m_initialized && m_components.auth.IsEnabled()) {
            qInfo("[Connector%d] ChargingTransactionSM not fully initialized in state TransactionStartingMetering "
                  "while AuthCtrlr is enabled. Go back to state idle to prevent loosing transaction events.",
                  ConnectorId());
            SetState(TS::Idle);
            return;
        }
        // Without a fiscal meter the register is the backend's lifetime total plus the session.
        if (!m_hub.IsEichrechtEnabled())
            m_hub.RefreshTotalEnergy();
        m_startRequest = RequestMetering(MeteringType::TxStarted, static_cast<int>(Context::Transaction_Begin),
                                         numbers(m_components.sampled.TxStartedMeasurands.Value().selected));
        break;
    // A passing state that picks the ongoing state by the cable. With a vehicle plugged in the
    // Started event is sent here; otherwise nothing goes out yet, and OnV2GStateChanged sends it
    // with trigger CablePluggedIn once the cable is in.
    case TS::Started:
        // Both sampling intervals count from here, so the first periodic sample falls due one
        // interval after the start and not at once.
        m_lastSampledEndMs = m_lastSampledUpdateMs = NowMs();
        m_alignedEndCache.clear();
        if (v2g != static_cast<int>(V2G::Unplugged)) {
            SetState(TS::TransactionOngoingCarPluggedIn);
            SendTransactionEvent();
        } else {
            SetState(TS::TransactionOngoingWaitingForCarPlugIn);
        }
        break;
    case TS::TransactionStoppingWaitToStopCharging:
        // An active vehicle keeps the transaction in this state. OnV2GStateChanged moves it on
        // when the vehicle leaves Active; the tick has no case for it.
        if (v2g != static_cast<int>(V2G::Active))
            SetState(TS::TransactionStoppingMetering);
        break;
    case TS::TransactionStoppingMetering:
        // The end reading must not be taken while energy may still flow, so an active vehicle
        // sends the state back. A stop by the user first waits through m_endDelay, other stops
        // request the reading at once.
        if (v2g == static_cast<int>(V2G::Active))
            SetState(TS::TransactionStoppingWaitToStopCharging);
        else if (m_userStop)
            m_endDelay.start(kEndPollMs);
        else
            handlingTransactionEventEnded();
        break;
    case TS::TransactionStoppingMeteringEichrechtAfterPowerLoss:
        if (m_facade.GetMeterAvailability() == MeterAvailability::OcmfMeter)
            m_facade.SetMeterClockSynchronized();
        else
            qInfo("[Connector%d] Waiting for Energy Meter to get meter available to stop transaction", ConnectorId());
        // The token is put back before the request, because RequestMetering takes both the
        // identification and the token text from m_authorization, which is empty after a restart.
        if (m_restoredEndEvent.idToken)
            m_authorization.idToken = *m_restoredEndEvent.idToken;
        m_endRequest = RequestMetering(MeteringType::TxEnded, static_cast<int>(Context::Transaction_End),
                                   numbers(m_components.sampled.TxEndedMeasurands.Value().selected));
        qInfo("[Connector%d] Requested fiscal reading to stop transaction", ConnectorId());
        break;
    case TS::TransactionFinalize:
        // The vehicle may have become active while the reading was awaited. The Ended event is
        // then held back until it stops again.
        if (v2g == static_cast<int>(V2G::Active)) {
            SetState(TS::TransactionStoppingWaitToStopCharging);
            return;
        }
        m_event.eventType = EventType::Ended;
        m_event.timestamp = ocpp::type::DateTime(m_clocks.utc());
        // m_event already holds the end reading, if there was one; the sampled and then the
        // clock-aligned values follow it. For a transaction started in this run the sampled cache
        // begins with the start reading.
        m_event.meterValue.insert(m_event.meterValue.end(), m_sampledEndCache.begin(), m_sampledEndCache.end());
        m_event.meterValue.insert(m_event.meterValue.end(), m_alignedEndCache.begin(), m_alignedEndCache.end());
        m_sampledEndCache.clear();
        m_alignedEndCache.clear();
        // After a power loss m_event was built empty, so the identity of the old transaction is
        // filled in here. The timestamp is the time at which Init found it, not the time the late
        // reading arrived.
        if (m_restoredEnd) {
            m_event.transactionInfo.transactionId = m_restoredEndEvent.transactionInfo.transactionId;
            m_event.triggerReason = m_restoredEndEvent.triggerReason;
            m_event.timestamp = m_restoredEndEvent.timestamp;
        }
        // Sending also saves the event again. The removal in Finished therefore has to come after
        // it, or the ended transaction would stay in the store.
        SendTransactionEvent();
        SetState(TS::Finished);
        break;
    case TS::Finished:
        RemoveRunningTransaction();
        m_restoredEnd = false;
        SetState(TS::Idle);
        break;
    default:
        break;
    }
}

// Removes the saved event together with the cached meter values. If the event stayed behind, the
// next Init would take the transaction for unfinished and end it a second time.
void CChargingTransactionSM::RemoveRunningTransaction()
{
    m_persistency.RemoveSetting(kRunningTransaction);
    m_persistency.ClearMeterValues();
}

MeteringIdentification CChargingTransactionSM::CurrentIdentification() const
{
    return IdentificationFor(m_authorization.idToken.type.number(), m_hub.GetOcppConnectionDetails().TlsEnabled,
                             static_cast<AuthorizationKind>(m_hub.GetAuthorizationMethod()));
}

// Queues a reading and returns the id by which its result is collected later. Signing is asked for
// only with the readings at start and end of a transaction, and only if SignReadings is set.
int CChargingTransactionSM::RequestMetering(MeteringType type, int readingContext, const QList<int>& measurands)
{
    const auto& sampled = m_components.sampled;
    const bool signable = type == MeteringType::TxStarted || type == MeteringType::TxEnded;
    const bool wantSigned = signable && sampled.SignReadings.Value();
    const auto keyRule = m_components.comm.PublicKeyWithSignedMeterValue.Value().selected.value();
    using Key = ocpp2_enum_decl::PublicKeyWithSignedMeterValueOption;
    // With OncePerTransaction the key is asked for until a signed reading has been queued;
    // m_publicKeySent then turns it off until Start resets it. With EveryMeterValue the flag has
    // no influence.
    const bool includeKey =
        keyRule == Key::EveryMeterValue || (keyRule == Key::OncePerTransaction && !m_publicKeySent);
    const MeteringIdentification id = CurrentIdentification();
    bool signedReading = false;
    const int requestId =
        m_metering.AddMeteringRequest(type, wantSigned, id.flags, id.type, id.level, m_authorization.idToken.idToken,
                                      readingContext, includeKey, measurands, signedReading);
    // signedReading tells whether the reading is really signed. An unsigned one must not use up
    // the key of the transaction.
    m_publicKeySent = m_publicKeySent || signedReading;
    return requestId;
}

// From Idle this begins a new transaction. On a running one that has no authorization it only adds
// the token to it. Returns false, with the transaction unchanged, in the other cases.
bool CChargingTransactionSM::Start(const ocpp2::type::AuthorizationData& authorization,
                                   std::optional<int> reservationId, ocpp2::type::TriggerReasonEnum trigger,
                                   std::optional<int> remoteStartId)
{
    m_facade.RefreshEnergyImported();
    const int v2g = VehicleState();
    // A number outside the range up to Finished is treated like Error, so an unknown vehicle state
    // does not start a transaction.
    const bool v2gError = v2g == static_cast<int>(V2G::Error) || v2g < 0 || v2g > static_cast<int>(V2G::Finished);
    if (m_state == TS::Idle) {
        // Unplugged is not refused: the transaction then waits for the cable after its start
        // reading.
        if (v2gError || v2g == static_cast<int>(V2G::Idle) || v2g == static_cast<int>(V2G::Active)) {
            qInfo("[Connector%d] Cannot start new charging transaction during V2G state %s", ConnectorId(),
                  VehicleChargeStateText(v2g));
            return false;
        }
        qInfo("[Connector%d] Start new transaction, auth type %s, trigger reason %s", ConnectorId(),
              qUtf8Printable(authorization.idToken.type.toString()), qUtf8Printable(trigger.toString()));
        // Forgets the slot of the previous transaction, so the first slot seen in this one is only
        // recorded and gives no reading.
        m_alignedEnd.m_lastTimeslotIndex = utils::CClockAlignment::kNoTimeslot;
        m_publicKeySent = false;
        m_authorization = authorization;
        m_event = ocpp2::message::TransactionEventRequest();
        m_event.eventType = EventType::Started;
        m_event.timestamp = ocpp::type::DateTime(m_clocks.utc());
        m_event.triggerReason = trigger;
        m_event.reservationId = reservationId;
        m_event.transactionInfo.transactionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_event.transactionInfo.remoteStartId = remoteStartId;
        m_event.idToken = authorization.idToken;
        m_lastMessageId.clear();
        m_startedMessageId.clear();
        m_userStop = false;
        m_sampledEndCache.clear();
        m_alignedEndCache.clear();
        // Saved before the start reading is requested, so a restart during metering still finds
        // the transaction.
        SaveTransactionEvent();
        SetState(TS::TransactionStartingMetering);
        return true;
    }
    if (v2gError) {
        qInfo("[Connector%d] Cannot start new charging transaction during V2G state %s", ConnectorId(),
              VehicleChargeStateText(v2g));
        return false;
    }
    // A token can be added once, to a transaction that began without authorization. After that
    // m_authorization has another type and a further token is refused here.
    const int noAuthorization = static_cast<int>(ocpp2_enum_decl::IdTokenEnum::NoAuthorization);
    if (IsTransactionRunning(m_state) && m_authorization.idToken.type.number() == noAuthorization &&
        authorization.idToken.type.number() != noAuthorization) {
        PostAuthorize(authorization, trigger, remoteStartId);
        return true;
    }
    qInfo("[Connector%d] Cannot start transaction in state %s. (v2g chargingState=%s)", ConnectorId(),
          TransactionStateText(m_state), VehicleChargeStateText(v2g));
    return false;
}

// Gives the running transaction its owner. The event keeps its transaction id and type, and a
// remoteStartId already set stays when none is passed.
void CChargingTransactionSM::PostAuthorize(const ocpp2::type::AuthorizationData& authorization,
                                           ocpp2::type::TriggerReasonEnum trigger, std::optional<int> remoteStartId)
{
    qInfo("[Connector%d] Post authorize ongoing transaction", ConnectorId());
    m_event.timestamp = ocpp::type::DateTime(m_clocks.utc());
    m_authorization = authorization;
    m_event.idToken = authorization.idToken;
    // Readings left in the event were not taken for this authorization, so they are not sent with
    // it.
    m_event.meterValue.clear();
    if (remoteStartId)
        m_event.transactionInfo.remoteStartId = remoteStartId;
    // Saved before sending as well as after it, so the new owner is in the store even if the
    // process ends in between.
    SaveTransactionEvent();
    SendTransactionEvent(trigger);
}

// Turns the event into Ended and starts the way to the end reading. True means that the stop has
// begun, not that the transaction is over: the Ended event goes out in TransactionFinalize.
bool CChargingTransactionSM::Stop(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason,
                                  const std::optional<ocpp2::type::IdToken>& idToken)
{
    m_facade.RefreshEnergyImported();
    switch (m_state) {
    case TS::Idle:
        return false;
    case TS::TransactionStartingMetering:
        // No event has been sent before the start reading is in, so the CSMS knows nothing of this
        // transaction and gets no Ended event.
        SetState(TS::Finished);
        return true;
    case TS::Started:
    case TS::TransactionOngoingWaitingForCarPlugIn:
    case TS::TransactionOngoingCarPluggedIn:
        // From here on the event counts as Ended, though its reading is still to come.
        // IsEventAllowed relies on this to hold back periodic events in the meantime.
        m_event.eventType = EventType::Ended;
        m_event.timestamp = ocpp::type::DateTime(m_clocks.utc());
        m_event.triggerReason = trigger;
        m_event.reservationId.reset();
        m_event.transactionInfo.stoppedReason = reason;
        m_event.idToken = idToken;
        m_userStop = reason.number() == static_cast<int>(Reason::Local) ||
                     reason.number() == static_cast<int>(Reason::Remote);
        // Values still waiting for an Updated event do not belong in the Ended one, which collects
        // its own in TransactionFinalize.
        m_event.meterValue.clear();
        SetState(TS::TransactionStoppingWaitToStopCharging);
        return true;
    // A transaction that is already stopping keeps the trigger and reason of its first stop.
    default:
        qInfo("[Connector%d] Attempt to stop transaction in state %s will be rejected", ConnectorId(),
              TransactionStateText(m_state));
        return false;
    }
}

// Runs directly or from m_endDelay until the end reading can be requested. Example for a user
// stop: pilot 5 starts the poll again; pilot 3 clears m_userStop and starts the settling delay;
// the next call finds the flag cleared and requests the reading.
void CChargingTransactionSM::handlingTransactionEventEnded()
{
    if (m_userStop) {
        const int pilot = m_hub.GetEvseState();
        // C1 to C3: the vehicle still draws or may draw; poll until it left them.
        if (pilot >= 4 && pilot <= 6) {
            m_endDelay.start(kEndPollMs);
        } else {
            m_userStop = false;
            m_endDelay.start(kEndSettleMs);
        }
        return;
    }
    m_endRequest = RequestMetering(MeteringType::TxEnded, static_cast<int>(Context::Transaction_End),
                                   numbers(m_components.sampled.TxEndedMeasurands.Value().selected));
}

// Once the event is Ended, a periodic or charging-rate trigger would send it too early, without
// its end reading and with the wrong reason. Other triggers pass.
bool CChargingTransactionSM::IsEventAllowed(ocpp2::type::TriggerReasonEnum trigger) const
{
    if (!isEvent(m_event, EventType::Ended))
        return true;
    return trigger.number() != static_cast<int>(Trigger::MeterValuePeriodic) &&
           trigger.number() != static_cast<int>(Trigger::ChargingRateChanged);
}

void CChargingTransactionSM::Stamp(ocpp2::message::TransactionEventRequest& event)
{
    const auto& connector = m_components.connector;
    event.evse = ocpp2::type::EVSE{connector.GetEvseId(), connector.GetConnectorId()};
    event.transactionInfo.chargingState = ocpp2::type::ChargingStateEnum::fromNumber(m_hub.GetChargingState());
    // Each call draws a new sequence number, so an event should be stamped once and only when it
    // is really meant to go out.
    event.seqNo = m_sequence.NextSequenceNumber();
}

// Sends m_event as it stands. A trigger passed in stays in the event afterwards; use
// TriggerTransactionEventAndRestoreTriggerReason to keep the old one. The timestamp is left to the
// caller. A negative MessageAttemptsTransactionEvent is raised to 0, because -1 cast to unsigned
// would mean over four billion tries.
void CChargingTransactionSM::SendTransactionEvent(std::optional<ocpp2::type::TriggerReasonEnum> trigger)
{
    if (trigger)
        m_event.triggerReason = *trigger;
    // Tested before Stamp, so a blocked event does not use up a sequence number and leave a gap.
    if (!IsEventAllowed(m_event.triggerReason))
        return;
    Stamp(m_event);
    m_event.offline = !m_hub.IsOcppConnected();
    // Meter values without sampled values break the schema; they stay out of the event.
    auto& values = m_event.meterValue;
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](const ocpp2::type::MeterValue& v) { return v.sampledValue.empty(); }),
                 values.end());
    // It waits for its answer as long as any CALL does; the proxy waits MessageAttemptInterval
    // between its tries.
    m_proxy.Request(m_event, &m_lastMessageId, true, 0, true,
                    static_cast<uint32_t>(std::max(0, m_components.comm.MessageAttemptsTransactionEvent.Value())));
    // Cleared before saving, so that neither the next event nor one restored from the store
    // repeats values already handed over.
    m_event.meterValue.clear();
    // The Started event goes out once; what follows is Updated. Its message id is kept apart
    // because the next send overwrites m_lastMessageId.
    if (isEvent(m_event, EventType::Started)) {
        m_startedMessageId = m_lastMessageId;
        m_event.eventType = EventType::Updated;
    }
    SaveTransactionEvent();
}

void CChargingTransactionSM::TriggerTransactionEventAndRestoreTriggerReason(ocpp2::type::TriggerReasonEnum trigger)
{
    if (!IsEventAllowed(trigger)) {
        qWarning("[Connector%d] Blocking 'Ended' event with MeterValuePeriodic and ChargingRateChanged trigger reasons "
                 "in TriggerTransactionEventAndRestoreTriggerReason",
                 ConnectorId());
        return;
    }
    // The reason in m_event belongs to the transaction's own course. It is put back so that a
    // periodic or triggered event does not change what a later send reports.
    const auto previous = m_event.triggerReason;
    m_event.timestamp = ocpp::type::DateTime(m_clocks.utc());
    SendTransactionEvent(trigger);
    m_event.triggerReason = previous;
}

// Writes the event as JSON with its type number beside it. If serialization fails, the text stored
// before stays in place.
void CChargingTransactionSM::SaveTransactionEvent()
{
    QByteArray text;
    try {
        const std::string dumped = nlohmann::json(m_event).dump();
        text = QByteArray(dumped.data(), static_cast<int>(dumped.size()));
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Connector%d] Error while saving transaction event. Failed to serialize to JSON: %s. In %s",
                  ConnectorId(), e.what(), "void CChargingTransactionSM::SaveTransactionEvent()");
        return;
    }
    m_persistency.StoreSetting(kRunningTransaction, text, m_event.eventType.number());
}

// Passes the verdict in an answer to the cache and stops the transaction if the token was refused.
// Returns false for a foreign message and for one that arrives while the transaction is starting
// or stopping.
bool CChargingTransactionSM::OnTransactionEventResponse(const QString& messageId,
                                                        const ocpp2::message::TransactionEventResponse& response,
                                                        ocpp2::CAuthorizationCache& cache)
{
    if (!IsOwnMessage(messageId))
        return false;
    // Idle is included, so a late answer after the end still counts as handled. Stop does nothing
    // in that state.
    const bool ongoing = m_state == TS::Idle || m_state == TS::TransactionOngoingWaitingForCarPlugIn ||
                         m_state == TS::TransactionOngoingCarPluggedIn;
    if (!response.idTokenInfo)
        return ongoing;
    // Comes before the check of the state: the verdict is worth keeping for the next use of the
    // token even if this transaction is already stopping.
    cache.Update(ocpp2::type::AuthorizationData{m_authorization.idToken, response.idTokenInfo});
    if (!ongoing)
        return false;
    if (response.idTokenInfo->status.number() == static_cast<int>(ocpp2_enum_decl::AuthorizationStatusEnum::Accepted))
        return true;
    // The refusal is recorded before the stop. No token is passed to Stop, since nobody presented
    // one to end the transaction.
    m_authorization.idTokenInfo = response.idTokenInfo;
    Stop(Trigger::Deauthorized, Reason::DeAuthorized, std::nullopt);
    return true;
}

// Follows the vehicle: the cable plugged in ends the waiting, the cable pulled ends the
// transaction, and leaving Active ends the wait before the end reading.
void CChargingTransactionSM::OnV2GStateChanged(int v2g)
{
    switch (m_state) {
    case TS::TransactionOngoingWaitingForCarPlugIn:
        if (v2g == static_cast<int>(V2G::Connecting) || v2g == static_cast<int>(V2G::Established) ||
            v2g == static_cast<int>(V2G::Active)) {
            // The state changes first and its signal goes out; the event with CablePluggedIn
            // follows. For a transaction that waited for the cable this is its Started event.
            SetState(TS::TransactionOngoingCarPluggedIn);
            SendTransactionEvent(Trigger::CablePluggedIn);
        }
        break;
    case TS::Started:
    case TS::TransactionOngoingCarPluggedIn:
        if (v2g == static_cast<int>(V2G::Unplugged)) {
            if (m_hub.IsEichrechtEnabled()) {
                m_event.triggerReason = Trigger::EVCommunicationLost;
                SetState(TS::TransactionStoppingMetering);
            } else {
                Stop(Trigger::EVCommunicationLost, Reason::EVDisconnected, std::nullopt);
            }
        } else if (!m_event.transactionInfo.chargingState ||
                   (m_event.transactionInfo.chargingState->number() != m_hub.GetChargingState() &&
                    !m_hub.IsServiceRestarted())) {
            // Reached when the charging state differs from the one Stamp put into the last event,
            // or when none was stamped yet. While the restart flag is set, a mere difference is
            // not reported.
            TriggerTransactionEventAndRestoreTriggerReason(Trigger::ChargingStateChanged);
        }
        break;
    case TS::TransactionStoppingWaitToStopCharging:
        if (v2g != static_cast<int>(V2G::Active)) {
            qInfo("[Connector%d] V2G state changed to %s during %s", ConnectorId(), VehicleChargeStateText(v2g),
                  TransactionStateText(m_state));
            SetState(TS::TransactionStoppingMetering);
        }
        break;
    default:
        break;
    }
}

// Checks the time-out of the current state, samples during charging, then looks at clock alignment
// in any state, and pauses the tick when nothing is left to do.
void CChargingTransactionSM::onTimer()
{
    // The clock is read only where a time-out can fall: the idle tick stays a few comparisons.
    switch (m_state) {
    case TS::TransactionStartingMetering:
        // A missing start reading ends the transaction without an event, as the Started event was
        // not sent yet.
        if (ElapsedMs() >= kMeteringTimeoutMs) {
            qCritical("[Connector%d] Metering response for StartTransaction measurement timed out", ConnectorId());
            SetState(TS::Finished);
        }
        break;
    case TS::TransactionOngoingWaitingForCarPlugIn:
        // Seconds to milliseconds: 60 becomes 60000. The cast comes before the multiplication,
        // which as int would overflow above 2147483 seconds.
        if (ElapsedMs() >= qint64(m_components.tx.EVConnectionTimeOut.Value()) * 1000) {
            qCritical("[Connector%d] Transaction will stop. Timed out waiting for the user to plug in the car cable.",
                      ConnectorId());
            Stop(Trigger::EVConnectTimeout, Reason::Timeout, std::nullopt);
        }
        break;
    case TS::TransactionStoppingMeteringEichrechtAfterPowerLoss:
        if (ElapsedMs() >= kMeteringTimeoutMs && m_hub.IsEichrechtEnabled()) {
            qCritical("[Connector%d] Metering response to stop OCMF transaction timed out. The transaction will end "
                      "without final measurement",
                      ConnectorId());
            SetState(TS::TransactionFinalize);
            break;
        }
        [[fallthrough]];
    case TS::TransactionStoppingMetering:
        if (ElapsedMs() >= kMeteringTimeoutMs) {
            qCritical("[Connector%d] Metering response to stop transaction timed out. The transaction will end "
                      "without final measurement",
                      ConnectorId());
            SetState(TS::TransactionFinalize);
        }
        break;
    case TS::TransactionOngoingCarPluggedIn:
        SampleOnTick();
        break;
    default:
        break;
    }
    // Runs after the switch, so a state change made there already decides which alignments apply
    // in this tick.
    AlignOnTick();
    if (m_tickCanPause && !TickHasWork())
        m_tick.stop();
}

// The listed states are the ones onTimer acts on. A state that gets a case there must be added
// here too, or the tick may pause and its time-out would not fire.
bool CChargingTransactionSM::TickHasWork() const
{
    switch (m_state) {
    case TS::TransactionStartingMetering:
    case TS::TransactionOngoingWaitingForCarPlugIn:
    case TS::TransactionStoppingMeteringEichrechtAfterPowerLoss:
    case TS::TransactionStoppingMetering:
    case TS::TransactionOngoingCarPluggedIn:
        return true;
    default:
        return PeriodicAlignmentWanted();
    }
}

// Called before the event loop sleeps and on state changes. It polls the settings that way, so a
// newly set Interval takes effect without a signal; with the tick running it costs one comparison.
void CChargingTransactionSM::ResumeTick()
{
    if (!m_tick.isActive() && TickHasWork())
        m_tick.start(kTickMs);
}

bool CChargingTransactionSM::PeriodicAlignmentWanted() const
{
    const auto& aligned = m_components.aligned;
    // SendDuringIdle limits these readings to the time without a transaction: with it set they
    // stop in each state but Idle, without it they go on through the transaction.
    const bool quietDuringTransaction = m_state != TS::Idle && aligned.SendDuringIdle.Value();
    return aligned.Available.Value() && aligned.Enabled.Value() && aligned.Interval.Value() > 0 &&
           !aligned.Measurands.Value().selected.isEmpty() && !quietDuringTransaction;
}

// True once for each new time slot. Example: after a reset slot 40 is recorded and gives false,
// further ticks in slot 40 give false, and the first tick in slot 41 gives true.
bool CChargingTransactionSM::NextSlot(utils::CClockAlignment& alignment, bool conditions, int interval)
{
    // Switching the readings off forgets the slot, so switching them on again does not report the
    // slot they come back in.
    if (!conditions) {
        alignment.m_lastTimeslotIndex = utils::CClockAlignment::kNoTimeslot;
        return false;
    }
    // A new interval is a change of conditions: the alignment forgets its last slot.
    if (alignment.interval() != unsigned(interval))
        alignment.ResetInterval(unsigned(interval));
    const int slot = alignment.GetCurrentTimeslotIndex();
    if (slot == alignment.m_lastTimeslotIndex)
        return false;
    const int previous = alignment.m_lastTimeslotIndex;
    alignment.m_lastTimeslotIndex = slot;
    // The first slot after a reset is only recorded.
    return previous < 86400;
}

// Serves two independent alignments, each with its own last slot and interval: values for the
// Ended event, only while the vehicle is plugged in, and the periodic MeterValues.
void CChargingTransactionSM::AlignOnTick()
{
    const auto& aligned = m_components.aligned;
    const bool usable = aligned.Available.Value() && aligned.Enabled.Value();
    // In other states m_alignedEnd is not touched, so it keeps its last slot. Start resets it for
    // the next transaction.
    if (m_state == TS::TransactionOngoingCarPluggedIn) {
        const int interval = aligned.TxEndedInterval.Value();
        const auto& measurands = aligned.TxEndedMeasurands.Value().selected;
        if (NextSlot(m_alignedEnd, usable && interval > 0 && !measurands.isEmpty(), interval))
            m_alignedEndRequest = RequestMetering(MeteringType::ClockAlignedExEnded,
                                                  static_cast<int>(Context::Sample_Clock), numbers(measurands));
    }
    if (NextSlot(m_alignedPeriodic, PeriodicAlignmentWanted(), aligned.Interval.Value()))
        m_alignedPeriodicRequest = RequestMetering(MeteringType::ClockAlignedPeriodic,
                                                   static_cast<int>(Context::Sample_Clock),
                                                   numbers(aligned.Measurands.Value().selected));
}

int CChargingTransactionSM::RequestClockAlignedMeterValues()
{
    // While a triggered reading is outstanding, a further trigger gets the same id and shares its
    // result. CollectSampled sets the id back to -1 when it arrives.
    if (m_triggeredAlignedRequest == -1)
        m_triggeredAlignedRequest = RequestMetering(MeteringType::ClockAlignedPeriodic,
                                                    static_cast<int>(Context::Trigger),
                                                    numbers(m_components.aligned.Measurands.Value().selected));
    return m_triggeredAlignedRequest;
}

// Sends a finished reading outside the transaction events. After a time-out the request is taken
// with a null target, and nothing is sent. evenWithoutReading decides only whether that is logged.
void CChargingTransactionSM::SendMeterValues(int requestId, bool timedOut, bool evenWithoutReading)
{
    ocpp2::message::MeterValuesRequest request;
    request.evseId = 1;
    if (!timedOut)
        m_hub.RefreshTotalEnergy();
    m_metering.TakeMeterValues(requestId, timedOut ? nullptr : &request.meterValue);
    // The schema wants at least one meter value in the request.
    if (request.meterValue.empty()) {
        if (evenWithoutReading)
            qWarning("[Connector%d] No meter value for a MeterValues request, nothing sent", ConnectorId());
        return;
    }
    // One try; whether the message may wait in the queue follows QueueAllMessages, unlike
    // transaction events, which are always guaranteed.
    m_proxy.Request(request, nullptr, m_components.comm.QueueAllMessages.Value(), 0, true, 1);
}

void CChargingTransactionSM::SampleOnTick()
{
    const auto& sampled = m_components.sampled;
    if (!sampled.Available.Value() || !sampled.Enabled.Value())
        return;
    const qint64 now = NowMs();
    const int endInterval = sampled.TxEndedInterval.Value();
    const auto& endMeasurands = sampled.TxEndedMeasurands.Value().selected;
    // Whole seconds; the end-of-transaction sample only once the interval is exceeded.
    if (endInterval > 0 && std::max<qint64>(0, now - m_lastSampledEndMs) / 1000 > endInterval &&
        !endMeasurands.isEmpty()) {
        m_sampledEndRequest = RequestMetering(MeteringType::SampledDataTxEnded,
                                              static_cast<int>(Context::Sample_Periodic), numbers(endMeasurands));
        // The next interval counts from this tick and not from the due time, so a late tick leads
        // to one sample and not to several in a row.
        m_lastSampledEndMs = now;
    }
    const int updateInterval = sampled.TxUpdatedInterval.Value();
    const auto& updateMeasurands = sampled.TxUpdatedMeasurands.Value().selected;
    // Due as soon as the interval is reached: with 60 seconds an update falls due at 60000 ms,
    // while the end sample above waits until 61000 ms.
    if (updateInterval > 0 && std::max<qint64>(0, now - m_lastSampledUpdateMs) / 1000 >= updateInterval &&
        !updateMeasurands.isEmpty()) {
        m_sampledUpdateRequest = RequestMetering(MeteringType::SampledDataTxUpdated,
                                                 static_cast<int>(Context::Sample_Periodic), numbers(updateMeasurands));
        m_lastSampledUpdateMs = now;
    }
}

int CChargingTransactionSM::RequestSampledMeterValues()
{
    if (m_triggeredSampledRequest == -1)
        m_triggeredSampledRequest =
            RequestMetering(MeteringType::SampledDataTxUpdated, static_cast<int>(Context::Trigger),
                            numbers(m_components.sampled.TxUpdatedMeasurands.Value().selected));
    return m_triggeredSampledRequest;
}

// Collects the reading if its id is one of the sampled, aligned or triggered requests and returns
// whether it was. A matched id is set to -1 first, so that a new request can be made.
bool CChargingTransactionSM::CollectSampled(int requestId, bool timedOut)
{
    // Relies on the order of the TransactionState values. Outside this range the three
    // transaction-bound readings are not collected here; onMeteringRequestFinished drops them.
    const bool kept = m_state >= TS::TransactionOngoingWaitingForCarPlugIn && m_state <= TS::TransactionFinalize;
    if (kept && requestId == m_sampledEndRequest) {
        m_sampledEndRequest = -1;
        if (timedOut) {
            m_metering.TakeMeterValues(requestId, nullptr);
            qCritical("[Connector%d] Timed out waiting for sampled data measurement.", ConnectorId());
            return true;
        }
        // Remembers where the new values begin: with 3 entries before and 5 after, only indexes 3
        // and 4 are written to the store, not the whole cache again.
        const std::size_t before = m_sampledEndCache.size();
        m_hub.RefreshTotalEnergy();
        // A reading without sampled values is taken but adds nothing: only a missing one is reported.
        if (!m_metering.TakeMeterValues(requestId, &m_sampledEndCache))
            qCritical("[Connector%d] No measurement available for SampledDataTxEnded", ConnectorId());
        for (std::size_t i = before; i < m_sampledEndCache.size(); ++i)
            m_persistency.CacheMeterValue(m_sampledEndCache[i], m_event.transactionInfo.transactionId, 0);
        return true;
    }
    if (kept && requestId == m_sampledUpdateRequest) {
        m_sampledUpdateRequest = -1;
        // A periodic reading that arrives after the stop comes too late for an Updated event, so
        // it is taken and dropped.
        if (isEvent(m_event, EventType::Ended)) {
            m_metering.TakeMeterValues(requestId, nullptr);
            return true;
        }
        if (!timedOut) {
            m_hub.RefreshTotalEnergy();
            m_metering.TakeMeterValues(requestId, &m_event.meterValue);
            // Without an end sampling interval these update readings are what FinishRecovered
            // later uses as the last known value. They must be stored here, since sending clears
            // the event's meter values.
            if (m_components.sampled.TxEndedInterval.Value() == 0 && !m_event.meterValue.empty())
                m_persistency.CacheMeterValue(m_event.meterValue.front(), m_event.transactionInfo.transactionId, 0);
        } else {
            m_metering.TakeMeterValues(requestId, nullptr);
        }
        // Sent after a time-out too, then without a new reading.
        TriggerTransactionEventAndRestoreTriggerReason(Trigger::MeterValuePeriodic);
        return true;
    }
    if (kept && requestId == m_alignedEndRequest) {
        m_alignedEndRequest = -1;
        if (timedOut) {
            m_metering.TakeMeterValues(requestId, nullptr);
            qCritical("[Connector%d] Timed out waiting for transaction related aligned data measurement.",
                      ConnectorId());
            return true;
        }
        const std::size_t before = m_alignedEndCache.size();
        m_hub.RefreshTotalEnergy();
        if (!m_metering.TakeMeterValues(requestId, &m_alignedEndCache))
            qCritical("[Connector%d] No measurement available for AlignedDataTxEnded", ConnectorId());
        for (std::size_t i = before; i < m_alignedEndCache.size(); ++i)
            m_persistency.CacheMeterValue(m_alignedEndCache[i], m_event.transactionInfo.transactionId, 1);
        return true;
    }
    // No check of the state here or for the triggered aligned request: both also work without a
    // transaction.
    if (requestId == m_alignedPeriodicRequest) {
        m_alignedPeriodicRequest = -1;
        SendMeterValues(requestId, timedOut, false);
        return true;
    }
    if (requestId == m_triggeredAlignedRequest) {
        m_triggeredAlignedRequest = -1;
        SendMeterValues(requestId, timedOut, true);
        return true;
    }
    if (requestId == m_triggeredSampledRequest) {
        m_triggeredSampledRequest = -1;
        if (!timedOut)
            m_hub.RefreshTotalEnergy();
        m_metering.TakeMeterValues(requestId, timedOut ? nullptr : &m_event.meterValue);
        // With an Ended event nothing is sent at this point; the values taken stay in m_event for
        // the final send.
        if (!isEvent(m_event, EventType::Ended))
            TriggerTransactionEventAndRestoreTriggerReason(Trigger::Trigger);
        return true;
    }
    return false;
}

// Sorts a finished reading by its id: start, end, then the ones CollectSampled knows. The state is
// checked with the id, so a reading that comes after its state timed out does not drive the
// transaction any more.
void CChargingTransactionSM::onMeteringRequestFinished(int requestId, bool timedOut, MeteringType)
{
    if (requestId == m_startRequest && m_state == TS::TransactionStartingMetering) {
        m_startRequest = -1;
        m_event.meterValue.clear();
        m_hub.RefreshTotalEnergy();
        if (timedOut) {
            m_metering.TakeMeterValues(requestId, nullptr);
            qWarning("[Connector%d] Timed out waiting for measurement to start transaction.", ConnectorId());
            SetState(TS::Finished);
            return;
        }
        // A reading without sampled values still starts the transaction, only without a start value.
        if (m_metering.TakeMeterValues(requestId, &m_event.meterValue)) {
            // The start reading is used twice: it stays in m_event for the Started event and goes
            // into the end cache for the Ended one. The stored copy serves as the first value if
            // the transaction has to be recovered.
            m_sampledEndCache.insert(m_sampledEndCache.end(), m_event.meterValue.begin(), m_event.meterValue.end());
            if (!m_event.meterValue.empty())
                m_persistency.CacheMeterValue(m_event.meterValue.front(), m_event.transactionInfo.transactionId, 0);
            SetState(TS::Started);
        } else {
            qWarning("[Connector%d] No measurement available for start transaction.", ConnectorId());
            SetState(TS::Finished);
        }
        return;
    }
    if (requestId == m_endRequest && (m_state == TS::TransactionStoppingMetering ||
                                      m_state == TS::TransactionStoppingMeteringEichrechtAfterPowerLoss)) {
        m_endRequest = -1;
        if (timedOut) {
            m_metering.TakeMeterValues(requestId, nullptr);
            qWarning("[Connector%d] Timed out waiting for measurement at transaction end.", ConnectorId());
        } else if (!m_metering.TakeMeterValues(requestId, &m_event.meterValue)) {
            qWarning("[Connector%d] No measurement available for end of transaction.", ConnectorId());
        }
        // A missing or timed-out end reading is only logged. The transaction still has to end,
        // with whatever values the caches hold.
        SetState(TS::TransactionFinalize);
        return;
    }
    if (CollectSampled(requestId, timedOut))
        return;
    // What arrives here came in a state that has no use for it. Its id is forgotten, so that a
    // later reading is not mistaken for it, and the result is taken with a null target.
    if (requestId == m_sampledEndRequest)
        m_sampledEndRequest = -1;
    if (requestId == m_sampledUpdateRequest)
        m_sampledUpdateRequest = -1;
    if (requestId == m_alignedEndRequest)
        m_alignedEndRequest = -1;
    if (requestId == m_startRequest)
        m_startRequest = -1;
    if (requestId == m_endRequest)
        m_endRequest = -1;
    m_metering.TakeMeterValues(requestId, nullptr);
}

// Takes up what the store holds. Without a saved event nothing is done; after a mere service
// restart the transaction goes on; otherwise it is finished, either after a late fiscal reading or
// at once from the cached values. m_initialized is set on each way out, since Start depends on it
// when authorization is enabled.
void CChargingTransactionSM::Init()
{
    qInfo("[Connector%d] Initialize transaction state machine", ConnectorId());
    QByteArray text;
    std::int64_t number = 0;
    if (!m_persistency.ReadSetting(kRunningTransaction, text, number)) {
        m_initialized = true;
        return;
    }
    ocpp2::message::TransactionEventRequest saved;
    try {
        nlohmann::json::parse(text.constData(), text.constData() + text.size()).get_to(saved);
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Connector%d] A previous transaction didn't finish and its deserialization failed: %s",
                  ConnectorId(), e.what());
        // Text that cannot be parsed must not keep the connector from charging, so the
        // initialization counts as done.
        m_initialized = true;
        return;
    }
    const QString id = saved.transactionInfo.transactionId;
    qInfo("[Connector%d] Found previous transaction id=%s during initialization which didn't finish.", ConnectorId(),
          qUtf8Printable(id));
    if (!id.isEmpty() && m_hub.IsServiceRestarted()) {
        qInfo("[Connector%d] Continue previous transaction with id=%s. Don't stop transaction because of service "
              "crash",
              ConnectorId(), qUtf8Printable(id));
        // Set before SetState, whose signal carries the transaction id from m_event. Entering this
        // state sends no event by itself.
        m_event = saved;
        // The owner's card must still stop the transaction, and the fiscal end reading needs its identification.
        m_authorization = ocpp2::type::AuthorizationData();
        if (saved.idToken)
            m_authorization.idToken = *saved.idToken;
        SetState(TS::TransactionOngoingCarPluggedIn);
        // The flag is used up here. Left set, it would hold back later ChargingStateChanged events
        // and let another Init continue the transaction again.
        m_hub.SetServiceRestarted(false);
        m_initialized = true;
        return;
    }
    qInfo("[Connector%d] The previous transaction id=%s didn't finish. Finishing now!", ConnectorId(),
          qUtf8Printable(id));
    Q_EMIT sigDetectedUnifinishedTransaction();
    // With a fiscal meter the end needs a reading that may take a while, so the values of the
    // Ended event are kept in m_restoredEndEvent until TransactionFinalize copies them over.
    if (m_hub.IsEichrechtEnabled()) {
        m_restoredEndEvent = ocpp2::message::TransactionEventRequest();
        Stamp(m_restoredEndEvent);
        m_restoredEndEvent.offline = true;
        m_restoredEndEvent.eventType = EventType::Ended;
        m_restoredEndEvent.triggerReason = Trigger::AbnormalCondition;
        m_restoredEndEvent.timestamp = ocpp::type::DateTime(m_clocks.utc());
        m_restoredEndEvent.idToken = saved.idToken;
        m_restoredEndEvent.transactionInfo.transactionId = saved.transactionInfo.transactionId;
        m_restoredEnd = true;
        // The end event is built afresh: only the restored values and the end reading travel in it.
        m_event = ocpp2::message::TransactionEventRequest();
        m_event.eventType.setNumber(-1);
        qInfo("[Connector%d] The previous OCMF transaction id=%s didn't finish. Finishing now!", ConnectorId(),
              qUtf8Printable(id));
        m_initialized = true;
        SetState(TS::TransactionStoppingMeteringEichrechtAfterPowerLoss);
        return;
    }
    FinishRecovered(saved);
    m_initialized = true;
}

// Ends a recovered transaction in one step, without metering. What belonged to the event last
// saved, its values, reservation and token, is taken out first.
void CChargingTransactionSM::FinishRecovered(ocpp2::message::TransactionEventRequest& event)
{
    Stamp(event);
    event.offline = true;
    event.eventType = EventType::Ended;
    event.triggerReason = Trigger::AbnormalCondition;
    event.timestamp = ocpp::type::DateTime(m_clocks.utc());
    event.meterValue.clear();
    event.reservationId.reset();
    event.idToken.reset();
    // The first and the last cached reading stand for start and end: of 5 entries the first and
    // the fifth are sent, and a single entry is sent once. The last one gets the context
    // Transaction_End, as no real end reading exists.
    if (m_components.sampled.TxEndedInterval.Value() == 0) {
        QList<ocpp2::type::MeterValue> cached;
        m_persistency.LoadMeterValues(cached, event.transactionInfo.transactionId);
        if (!cached.isEmpty()) {
            for (auto& value : cached.last().sampledValue)
                value.context = Context::Transaction_End;
            if (!cached.first().sampledValue.empty())
                event.meterValue.push_back(cached.first());
            if (cached.size() > 1 && !cached.last().sampledValue.empty())
                event.meterValue.push_back(cached.last());
        }
    }
    m_proxy.Request(event, nullptr, true, 0, true, 1);
    // Removed after the event is handed to the proxy, so that the next Init does not finish the
    // same transaction again.
    RemoveRunningTransaction();
}
