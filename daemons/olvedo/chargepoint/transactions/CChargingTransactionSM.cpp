/*
 * Runs one connector's charging transaction as a state machine, from the optional signed start
 * reading through StartTransaction, charging and the end reading to StopTransaction and back to
 * Idle. Public calls, CSMS answers, meter events and a periodic timer choose the next state; GoTo
 * records it and runs its entry action, which often moves straight on to a further state. One
 * entry action may therefore run inside another, so the members it needs have to be filled in
 * before GoTo is called. Tag, session, identification, start time and transaction id are also kept
 * in the vault, from which RestoreTransaction picks up a transaction cut off by a restart.
 * Problems while starting end the attempt if no StartTransaction has gone out yet; after that the
 * normal stop path is taken, without a signed reading if need be.
 */
#include "transactions/CChargingTransactionSM.h"

#include "auth/CAuthorizationCache.h"
#include "config/IChargePointConfiguration.h"
#include "csms/ICentralSystemProxy.h"
#include "metering/MeterValueHelpers.h"
#include "ocpp/VehicleChargeState.h"
#include "setup/CProductSetup.h"
#include "store/IDatabase.h"
#include "types/emm/OCMFRecord.h"
#include "vaultclient/iVaultClient.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

namespace {

// RestoreTransaction looks for an interrupted transaction under exactly these names, so renaming
// one makes a transaction stored under the old name unreadable after the restart.
const QString kTransactionIdKey = QStringLiteral("ongoingTransactionId");
const QString kSessionKey = QStringLiteral("ongoingEMSession");
const QString kTagKey = QStringLiteral("ongoingTagId");
const QString kStartTimeKey = QStringLiteral("transactionStartTime");
const QString kIdTypeKey = QStringLiteral("idType");
const QString kIdStatusKey = QStringLiteral("idStatus");
const QString kIdFlagsKey = QStringLiteral("idFlags");
// Not one of the keys ForgetTransaction deletes: EnterPowerLossStop reads this flag once and
// removes it itself.
const QString kHardResetKey = QStringLiteral("isHardReset");

// Limits are counted from the entry into the current state, not from the start of the transaction,
// and are checked by onTimer. The meter limit also bounds the wait for the answer to
// StopTransaction.
constexpr qint64 kMeterLimitMs = 60000;
constexpr qint64 kServerLimitMs = 40000;
constexpr qint64 kStaleSeconds = 10;
// Below this on every phase the vehicle draws nothing; and how long a stop waits for that after
// the SECC has ended the charge.
constexpr double kNoCurrentA = 0.5;
constexpr qint64 kCurrentEndLimitMs = 10000;
constexpr int kFeatureStartTransactionExt = 14;
// Tells the meter which end of the transaction a signed reading belongs to; passed as the first
// argument of RequestOCMFRecord.
constexpr int kReadingStart = 1;
constexpr int kReadingEnd = 2;

// Reason indexes beyond those of the authorization.
constexpr qint32 kHardReset = 3;
// Besides being reported, this reason makes EnterStopSent finish at once instead of waiting for
// the CSMS. A restored transaction stopped with kHardReset does not get that shortcut from its
// reason.
constexpr qint32 kPowerLoss = 6;
// A stop with this reason leaves the machine in Finished rather than Idle, see EnterFinished.
constexpr qint32 kSoftReset = 9;

// ReadingContext indexes.
constexpr int kTransactionBegin = 5;
constexpr int kTransactionEnd = 6;

// Held as int because V2GStatus::ChargeState is compared as a plain number.
const int kActive = int(VehicleChargeState::Active);

// UTC text in whole seconds: 10:15:30.900 becomes 10:15:30 followed by Z. RestoreTransaction
// parses the same format, so a restored start time has lost its milliseconds.
QString isoText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Rounds to the nearest whole number and turns zero, negative values and NaN into 0: 1234.5 gives
// 1235, -3 gives 0.
int roundedEnergy(double wh)
{
    return wh > 0 ? int(std::lround(wh)) : 0;
}

// rfind with position 0 can match only at the very start, which makes this a prefix test. It is
// case-sensitive, and an empty address counts as not using TLS.
bool linkUsesTls(const std::string& url)
{
    return url.rfind("wss", 0) == 0 || url.rfind("https", 0) == 0;
}

using Record = emm::OCMFRecord;

} // namespace

// Each clock can be supplied on its own, and a missing one falls back to the system's. The UTC
// clock stamps messages and stored times; the monotonic one measures durations, so that setting
// the wall clock neither shortens nor stretches a time limit.
CChargingTransactionSM::CChargingTransactionSM(ocpp16::ICentralSystemProxy& proxy, int connectorId,
                                               ocpp::IChargePointConfiguration& configuration, IDatabase& database,
                                               IEnergyMeterFacade& meter, PersClient::iVaultClient& vault,
                                               ITransactionShell& shell, ocpp::CAuthorizationCache& cache,
                                               TransactionClocks clocks, QObject* parent)
    : QObject(parent), m_proxy(proxy), m_connectorId(connectorId), m_configuration(configuration),
      m_database(database), m_meter(meter), m_vault(vault), m_shell(shell), m_cache(cache),
      m_clocks{clocks.utc ? clocks.utc : [] { return QDateTime::currentDateTimeUtc(); },
               clocks.monotonicMs ? clocks.monotonicMs : [] { return QDeadlineTimer::current().deadline(); }}
{
    // Needs m_clocks to be initialised already. Without an entry time, the first limits would be
    // measured from an arbitrary point.
    m_stateEntryMs = NowMs();
    connect(&m_tick, &QTimer::timeout, this, &CChargingTransactionSM::onTimer);
    m_tick.setInterval(kTickMs);
    m_tick.start();
}

CChargingTransactionSM::~CChargingTransactionSM() = default;

// ---------------------------------------------------------------------------------------------
// States

void CChargingTransactionSM::GoTo(TxState state)
{
    if (state == m_state)
        return;
    qInfo("[Connector%d] Go to transaction state %s", m_connectorId, TransactionStateName(int(state)));
    m_state = state;
    m_stateEntryMs = NowMs();
    Enter(state);
    // If the entry action has moved on, the nested GoTo has already reported the later state, so
    // this one stays silent. With an offline authorization, for example,
    // StartingAwaitServerResponse passes into Ongoing inside Enter, and listeners are told of
    // Ongoing only.
    if (m_state == state)
        emit sigStateChanged();
}

void CChargingTransactionSM::Enter(TxState state)
{
    switch (state) {
    case TxState::StartingAwaitFiscalMeter:
        EnterStartReading();
        break;
    case TxState::StartingAwaitServerResponse:
        EnterStartSent();
        break;
    case TxState::Ongoing:
        EnterOngoing();
        break;
    case TxState::StoppingPowerLoss:
        EnterPowerLossStop();
        break;
    case TxState::StoppingWaitToStopCharging:
        EnterWaitToStopCharging();
        break;
    case TxState::StoppingAwaitFiscalMeter:
        EnterStopReading();
        break;
    case TxState::StoppingWaitForServerResponse:
        EnterStopSent();
        break;
    case TxState::Finished:
        EnterFinished();
        break;
    // The remaining states have no entry action: they wait for a call, an event or the timer.
    default:
        break;
    }
}

// Asks the meter for its present condition. m_availability, in contrast, is the value last handed
// in by StartTransaction, RestoreTransaction or SetMeterAvailability, so the two can differ during
// a transaction.
bool CChargingTransactionSM::IsFiscal()
{
    return m_database.IsEichrechtEnabled() && m_meter.GetMeterAvailability() == MeterAvailability::OcmfMeter;
}

// Guards the steps of a normal stop against an end reading taken while energy still flows. A
// persistence overflow lifts the guard, so that the stop goes ahead even with the vehicle active.
bool CChargingTransactionSM::VehicleKeepsCharging()
{
    return m_database.GetV2GStatus().ChargeState == kActive && !m_database.IsPersistenceOverflow();
}

// Authorization types for which the transaction begins without waiting for the CSMS's answer;
// EnterStartSent then makes up the confirmation itself.
bool CChargingTransactionSM::IsOfflineAuthorization() const
{
    const auto type = AuthorizationType(m_database.GetAuthType());
    return type == AuthorizationType::Cached || type == AuthorizationType::LocalAuthList
        || type == AuthorizationType::UnknowOfflineAuth || type == AuthorizationType::FreeCharging;
}

// Also runs again when StartingAwaitFiscalMeterReady ends because the meter has become ready, so
// it has to tolerate being repeated within one transaction.
void CChargingTransactionSM::EnterStartReading()
{
    if (!IsFiscal()) {
        qCritical("[Connector%d] Transaction will NOT start - NO fiscal energy meter or Eichrecht not enabled!",
                  m_connectorId);
        // No StartTransaction has been sent yet, so there is nothing to stop at the CSMS and the
        // attempt can simply end.
        GoTo(TxState::Finished);
        return;
    }
    SetStartIdentification();
    const OcmfIdentification& id = m_startIdentification;
    if (m_meter.RequestOCMFRecord(kReadingStart, m_idTag, id.associations, id.identType, m_sessionId,
                                  id.identStatus)) {
        qInfo("[Connector%d] Requested fiscal reading to start transaction", m_connectorId);
    } else {
        qWarning("[Connector%d] Waiting for energy meter to get ready for fiscal reading before we can start "
                 "transaction",
                 m_connectorId);
        // The meter refused the request for now. onEMAvailabilityChanged or onEMIsTimeSynchronized
        // leads back here for another try, and onTimer gives up after 60 s in the waiting state.
        GoTo(TxState::StartingAwaitFiscalMeterReady);
    }
    // A negative id marks a transaction the CSMS has not been told about. After a restart at this
    // point RestoreTransaction finds -1 and restores nothing, although session and tag are stored.
    StoreTransactionId(-1);
    m_vault.storeValue(kSessionKey, uint(m_sessionId), true, true, PersClient::SurviveFlagUnchanged);
    StoreText(kTagKey, m_idTag);
}

// Works out how the user was identified, for the signed readings, and stores the result as text
// that RestoreTransaction can parse. The end reading uses the same m_startIdentification, so both
// readings carry the same identification.
void CChargingTransactionSM::SetStartIdentification()
{
    const int type = m_database.GetAuthType();
    const CProductSetup* setup = m_database.GetProductSetup();
    // Without a product setup the link counts as not using TLS.
    const bool tls = setup && linkUsesTls(setup->getServerUrl());
    static const char* const kTypeNames[] = {"CSMS", "Cached", "LocalAuthList", "UnknowOfflineAuth",
                                             "PlugAndCharge", "Remotely"};
    // Keeps the index inside the six names above; other types are left out of the log but still go
    // through IdentificationFor.
    if (type >= 0 && type <= 5)
        qInfo("[Connector%d] got auth type %s", m_connectorId, kTypeNames[type]);
    switch (IdentificationFor(type, m_idTag, tls, m_startIdentification)) {
    case IdentificationRow::UnknownCsmsTag:
        qWarning("[Connector%d] got auth type CSMS but could not set OCMF Keys! No authorization type association "
                 "found!",
                 m_connectorId);
        break;
    case IdentificationRow::NoAuthType:
        qWarning("[Connector%d] got no auth type", m_connectorId);
        break;
    case IdentificationRow::Found:
        break;
    }
    StoreText(kIdTypeKey, QLatin1String(Record::ToString(Record::IdentType(m_startIdentification.identType))));
    StoreText(kIdStatusKey, QLatin1String(Record::ToString(Record::IdentStatus(m_startIdentification.identStatus))));
    StoreText(kIdFlagsKey, AssociationsText(m_startIdentification.associations));
}

// Sends StartTransaction, then either goes on at once for an offline authorization or stays in
// this state until OnStartTransactionConf, OnRequestFailed, a stop or the 40 s limit.
void CChargingTransactionSM::EnterStartSent()
{
    m_startRequestId = m_proxy.StartTransaction(m_startRequest, kTransactionRequestTimeoutSeconds);
    m_startSentAt = NowUtc();
    if (IsOfflineAuthorization()) {
        ocpp::StartTransaction_Conf conf;
        conf.idTagInfo.status = ocpp::type::status::Accepted;
        conf.transactionId = ocpp::type::OptionalInt::of(m_shell.NextLocalTransactionId());
        // Request id 0 marks a confirmation made by the station itself. It passes the id check and
        // leaves m_startRequestId pending, so the CSMS's real answer is still accepted later, in
        // Ongoing, and replaces the local id: 17 might become 90321.
        OnStartTransactionConf(0, conf, m_cache);
        emit sigStartOfflineTransaction(m_startRequestId, conf);
        return;
    }
    // Until the CSMS answers, the transaction is kept under an id of the station's own: a
    // restart then still stops it, and the proxy gives that StopTransaction the CSMS's id.
    StoreTransactionId(m_shell.NextLocalTransactionId());
}

// The signed start reading goes out from here because the MeterValues message needs a transaction
// id, which is set just before this state is entered. Without an OCMF meter, or if the reading
// cannot be serialized, nothing is sent and the transaction goes on.
void CChargingTransactionSM::EnterOngoing()
{
    if (m_availability != MeterAvailability::OcmfMeter)
        return;
    QByteArray ocmf;
    if (!m_startReading.SerializeToOCMF(ocmf))
        return;
    ocpp::MeterValues_Req request;
    request.connectorId = ocpp::type::OptionalInt::of(m_connectorId);
    request.transactionId = m_transactionId;
    ocpp::type::MeterValue value;
    metering::setSignedEnergyValue(value, ocmf, kTransactionBegin, ocpp::type::DateTime(m_startReading.timestamp));
    request.meterValue << value;
    m_proxy.MeterValues(request, kTransactionRequestTimeoutSeconds);
}

// Clears what an earlier wait left behind, then tests at once: if the vehicle has already stopped
// and its current has settled, this state is left without waiting for a timer tick.
void CChargingTransactionSM::EnterWaitToStopCharging()
{
    m_currentEndedAt = QDateTime();
    m_chargeEndLogged = false;
    LeaveWaitForVehicle();
}

// The SECC ends its charge (a stop the CSMS or a card asks for) a second or two before the
// vehicle, told in its next status, stops drawing: the end reading waits for the current to
// end and for a meter sample from after that, so that it counts the whole charge.
void CChargingTransactionSM::LeaveWaitForVehicle()
{
    // This wait has no time limit of its own: as long as the vehicle is active and persistence has
    // not overflowed, each tick ends here.
    if (VehicleKeepsCharging())
        return;
    // The 10 s count from the entry into the state, not from the end of the charge. If the vehicle
    // stays active for 12 s, the limit has already passed when it stops and the end reading is
    // taken without a further wait. CurrentSettled comes first because it also notes when the
    // current ended.
    if (!CurrentSettled() && NowMs() - m_stateEntryMs < kCurrentEndLimitMs)
        return;
    GoTo(m_availability == MeterAvailability::OcmfMeter ? TxState::StoppingAwaitFiscalMeter
                                                        : TxState::StoppingWaitForServerResponse);
}

// True once no phase draws more than 0.5 A and the energy meter has a sample from that moment or
// later. It keeps state between calls in m_currentEndedAt, so it must be called repeatedly during
// one wait.
bool CChargingTransactionSM::CurrentSettled()
{
    const IcanMeterValues readings = m_database.GetIcanMeterValues();
    // The largest magnitude decides, and current in either direction counts: 0.1, -0.6 and 0 A
    // give 0.6, which is still a flowing current, while exactly 0.5 counts as none.
    const double drawn =
        std::max({std::abs(readings.currentL1), std::abs(readings.currentL2), std::abs(readings.currentL3)});
    if (drawn > kNoCurrentA) {
        // Current that returns makes the noted end worthless; the next quiet reading sets a new
        // one.
        m_currentEndedAt = QDateTime();
        return false;
    }
    // Only the first quiet reading sets the time. Moving it forward on each call would let the
    // meter sample chase a target that keeps advancing.
    if (!m_currentEndedAt.isValid())
        m_currentEndedAt = readings.timestamp.isValid() ? readings.timestamp : NowUtc();
    // With no energy meter there is no later sample to wait for.
    if (m_availability == MeterAvailability::NoMeter)
        return true;
    m_meter.RefreshEnergyImported();
    const QDateTime sample = m_meter.GetEnergyImportedTime();
    // With the current ended at 12:00:05, a sample from 12:00:04 keeps the wait going and one from
    // 12:00:06 ends it. A meter that gives no sample time cannot be compared, so it does not hold
    // up the stop.
    return !sample.isValid() || sample >= m_currentEndedAt;
}

void CChargingTransactionSM::EnterStopReading()
{
    // The vehicle may have become active again while the meter was getting ready. The waiting
    // state makes the same test first, so the two states do not call each other in circles.
    if (VehicleKeepsCharging()) {
        GoTo(TxState::StoppingWaitToStopCharging);
        return;
    }
    if (!IsFiscal()) {
        qCritical("[Connector%d] Stopping transaction without fiscal reading - No fiscal enery meter or Eichrecht "
                  "not enabled!",
                  m_connectorId);
        // A stop has to reach the CSMS even without a signed reading, unlike a start, which
        // EnterStartReading abandons in the same case.
        GoTo(TxState::StoppingWaitForServerResponse);
        return;
    }
    const OcmfIdentification& id = m_startIdentification;
    if (m_meter.RequestOCMFRecord(kReadingEnd, m_idTag, id.associations, id.identType, m_sessionId,
                                  id.identStatus)) {
        qInfo("[Connector%d] Requested fiscal reading to stop transaction", m_connectorId);
    } else {
        qInfo("[Connector%d] Waiting for Energy Meter to get ready for a signed reading to stop transaction",
              m_connectorId);
        // Once the meter is ready, StoppingAwaitFiscalMeter is entered again and the reading is
        // requested anew.
        GoTo(TxState::StoppingAwaitFiscalMeterReady);
    }
}

// Ends a transaction that RestoreTransaction found in the vault. VehicleKeepsCharging is not asked
// here, but EnterStopSent still asks it before sending.
void CChargingTransactionSM::EnterPowerLossStop()
{
    int hardReset = 0;
    m_vault.read(kHardResetKey, hardReset, 0);
    // Removed as soon as it is read, so that a later power loss is not reported as a hard reset.
    m_vault.deleteRecord(kHardResetKey);
    // Remembered apart from the state, because the machine may pass through the meter-waiting
    // states before EnterStopSent picks the timestamp.
    m_powerLossStop = true;
    m_stopRequest.reason = hardReset == 1 ? kHardReset : kPowerLoss;
    m_stopRequest.transactionId = m_transactionId;
    if (!IsFiscal()) {
        GoTo(TxState::StoppingWaitForServerResponse);
        return;
    }
    // If the meter is not ready, the later attempt runs through EnterStopReading, which uses
    // m_startIdentification. RestoreTransaction has made the two equal.
    const OcmfIdentification& id = m_restoredIdentification;
    if (m_meter.RequestOCMFRecord(kReadingEnd, m_idTag, id.associations, id.identType, m_sessionId,
                                  id.identStatus)) {
        qInfo("[Connector%d] Requested fiscal reading to stop transaction", m_connectorId);
    } else {
        qInfo("[Connector%d] Waiting for Energy Meter to get ready for a signed reading to stop transaction",
              m_connectorId);
        GoTo(TxState::StoppingAwaitFiscalMeterReady);
    }
}

// Cuts off the fraction, so 1234.9 becomes 1234, and reports through stale whether the sample is
// too old. The sample's seconds have to be on the same clock as NowMs(): with a sample at 100 s,
// 110.9 s is still recent and 111 s is stale.
int CChargingTransactionSM::MeterEnergy(bool& stale) const
{
    qint64 sampleSeconds = 0;
    const double energy = m_meter.GetEnergyImported(sampleSeconds);
    stale = NowMs() / 1000 - sampleSeconds > kStaleSeconds;
    return int(energy);
}

// Completes the StopTransaction and hands it to the proxy. The order counts: energy and timestamp
// first, then the transaction data built from them, then sending, and only then deleting the
// vault's records.
void CChargingTransactionSM::EnterStopSent()
{
    // Last check before the meter value is fixed; StoppingWaitForServerResponse can be reached
    // from several states after time has passed.
    if (VehicleKeepsCharging()) {
        GoTo(TxState::StoppingWaitToStopCharging);
        return;
    }
    m_meter.RefreshEnergyImported();
    // One end reading for meterStop and the Transaction.End register, with the time it was taken.
    if (m_availability != MeterAvailability::NoMeter) {
        qint64 sampleSeconds = 0;
        m_stopEnergy = std::max(m_meter.GetEnergyImported(sampleSeconds), 0.0);
        m_stopEnergyTime = ReadingTime(m_meter.GetEnergyImportedTime(), m_startTime, NowUtc());
        // Cut off like meterStart in MeterEnergy, so both ends are treated alike: 1000.7 and
        // 6000.9 give 1000 and 6000.
        m_stopRequest.meterStop = ocpp::type::OptionalInt::of(int(m_stopEnergy));
        // A stale sample prevents a start, but here it is only logged, since the transaction has
        // to be closed anyway.
        if (NowMs() / 1000 - sampleSeconds > kStaleSeconds)
            qWarning("[Connector%d] The energy meter is not working properly. No recent sample.", m_connectorId);
    } else {
        // Without a meter, meterStart was the cumulative energy alone, so adding the session's
        // energy gives the matching end value: 50000 at the start and a session of 7200.4 give
        // 57200.
        m_stopEnergy = std::max(m_database.GetCumulativeEnergy() + m_database.GetV2GStatus().SessionEnergy, 0.0);
        m_stopEnergyTime = NowUtc();
        m_stopRequest.meterStop = ocpp::type::OptionalInt::of(roundedEnergy(m_stopEnergy));
    }
    if (m_powerLossStop) {
        QString last;
        m_vault.read(txkeys::LastOnline, last, QString());
        // The end of a transaction cut off by a power loss is estimated as one minute after the
        // last stored time: 14:00:00 gives 14:01:00. StartTransaction writes the first such time.
        // If it is missing or unreadable, the present time is used.
        const QDateTime lastOnline = QDateTime::fromString(last, Qt::ISODate);
        // A StopTransaction without a valid timestamp is refused by the CSMS: lost for good.
        m_stopRequest.timestamp =
            ocpp::type::DateTime(lastOnline.isValid() ? lastOnline.toUTC().addSecs(60) : NowUtc());
        m_stopRequest.transactionData.clear();
        // Applies to one stop only; the next transaction's StopTransaction is stamped with the
        // current time again.
        m_powerLossStop = false;
    } else {
        m_stopRequest.timestamp = ocpp::type::DateTime(NowUtc());
    }
    BuildTransactionData();
    // The power-loss stop and a StartTransaction that failed before any cancel leave the request
    // without a tag, so it has to be set here.
    m_stopRequest.idTag = m_idTag;
    m_stopRequestId = m_proxy.StopTransaction(m_stopRequest, kTransactionRequestTimeoutSeconds);
    m_stopSentAt = NowUtc();
    // The StopTransaction is in the proxy's persisted queue now, which delivers it after a
    // restart as well: restoring the transaction again would stop it twice.
    ForgetTransaction();
    const auto type = AuthorizationType(m_database.GetAuthType());
    if (m_stopRequest.reason == kPowerLoss || type == AuthorizationType::Cached
        || type == AuthorizationType::LocalAuthList || type == AuthorizationType::FreeCharging) {
        // In these cases the machine does not wait for the CSMS: an empty confirmation with the id
        // just assigned leads to Finished. This has to come last, because EnterFinished clears the
        // request and its id unless the reason is a soft reset. The types listed are not quite
        // those of IsOfflineAuthorization.
        OnStopTransactionConf(m_stopRequestId, ocpp::StopTransaction_Conf(), m_cache);
    }
}

// Collects the optional signed end reading and the sampled values the configuration asks for at
// the end of a transaction. It depends on m_stopEnergy and m_stopEnergyTime, which EnterStopSent
// must have set before.
void CChargingTransactionSM::BuildTransactionData()
{
    m_stopRequest.transactionData.clear();
    const auto energyImport = ocpp::type::Measurand::EnergyActiveImportRegister;
    // The signed reading is sent only if the aligned-data list names the energy import register,
    // even when the meter has delivered one.
    if (m_availability != MeterAvailability::NoMeter && m_configuration.GetStopTxnAlignedData().contains(energyImport)) {
        QByteArray ocmf;
        if (m_stopReading.SerializeToOCMF(ocmf)) {
            ocpp::type::MeterValue value;
            metering::setSignedEnergyValue(value, ocmf, kTransactionEnd, ocpp::type::DateTime(m_stopReading.timestamp));
            m_stopRequest.transactionData << value;
        } else {
            qInfo("[Connector%d] Could not serialize ocmf %s", m_connectorId, m_stopReading.ocmf.toHex().constData());
        }
    } else {
        qInfo("[Connector%d] Internal Meter only", m_connectorId);
    }
    const IcanMeterValues readings = m_database.GetIcanMeterValues();
    V2GStatus vehicle = m_database.GetV2GStatus();
    // With no state of charge in the current status, the last stored one is used, or -1 if none
    // was stored. Only the local copy is changed.
    if (vehicle.Soc <= 0)
        m_vault.read(txkeys::LastSoc, vehicle.Soc, -1);
    // The register is the end reading of meterStop, stamped with its time; the co-processor's
    // readings carry theirs.
    ocpp::type::MeterValue energy;
    energy.timestamp = ocpp::type::DateTime(m_stopEnergyTime.isValid() ? m_stopEnergyTime : NowUtc());
    ocpp::type::MeterValue value;
    value.timestamp = ocpp::type::DateTime(ReadingTime(readings.timestamp, m_startTime, NowUtc()));
    const bool fromZero = m_database.GetMeterValuesStartFromZero();
    for (const ocpp::type::Measurand measurand : m_configuration.GetStopTxnSampledData()) {
        if (measurand == energyImport) {
            // When values are to start from zero, the register shows the session's energy alone.
            // meterStop is not affected and keeps the absolute reading: with 57200 in total and
            // 7200 in the session, the register says 7200 and meterStop 57200.
            metering::appendEnergyActiveImportRegister(energy, kTransactionEnd,
                                                       fromZero ? std::max(vehicle.SessionEnergy, 0.0) : m_stopEnergy);
        } else if (measurand == ocpp::type::Measurand::EnergyActiveExportRegister) {
            metering::appendEnergyActiveExportRegister(energy, kTransactionEnd, vehicle.SessionEnergyV2G);
        } else {
            metering::appendMeasurandSampledValues(value, kTransactionEnd, int(measurand), readings, vehicle);
        }
    }
    QList<ocpp::type::MeterValue> plain;
    AppendMeterValue(plain, energy);
    AppendMeterValue(plain, value);
    m_stopRequest.transactionData << plain;
}

// Every path of a transaction ends here, including starts given up before the CSMS heard of them.
// The readings are cleared so that the next transaction cannot send an old signed value.
void CChargingTransactionSM::EnterFinished()
{
    m_transactionId = {};
    m_idTag.clear();
    m_startReading = {};
    m_stopReading = {};
    ForgetTransaction();
    // After a soft-reset stop the machine stays in Finished. StartTransaction accepts only Idle,
    // so no new transaction begins. The reason has to be tested before the request is cleared
    // below.
    if (m_stopRequest.reason == kSoftReset)
        return;
    m_stopRequest = {};
    m_startRequest = {};
    // With both ids at 0, a late answer to the finished transaction no longer matches and is
    // ignored.
    m_startRequestId = 0;
    m_stopRequestId = 0;
    GoTo(TxState::Idle);
    // Despite its name, this is sent after each transaction that returns to Idle, whether or not
    // there was a power loss. Listeners already see the Idle state.
    emit sigTransactionFinishedAfterPowerLoss();
}

// The transaction id goes first: without it RestoreTransaction ignores the rest, even if deleting
// is interrupted halfway. The last online time and the last state of charge are not removed.
void CChargingTransactionSM::ForgetTransaction()
{
    for (const QString& key : {kTransactionIdKey, kTagKey, kSessionKey, kStartTimeKey, kIdFlagsKey, kIdStatusKey,
                               kIdTypeKey})
        m_vault.deleteRecord(key);
}

// ---------------------------------------------------------------------------------------------
// Operations

void CChargingTransactionSM::RestoreTransaction(MeterAvailability availability)
{
    QString idType, idStatus, idFlags, tag, startTime;
    int session = -1, transactionId = -1;
    m_vault.read(kIdTypeKey, idType, QString());
    m_vault.read(kIdStatusKey, idStatus, QString());
    m_vault.read(kIdFlagsKey, idFlags, QString());
    m_vault.read(kTagKey, tag, QString());
    m_vault.read(kStartTimeKey, startTime, QString());
    m_vault.read(kSessionKey, session, -1);
    m_vault.read(kTransactionIdKey, transactionId, -1);
    m_availability = availability;
    if (transactionId >= 0) {
        m_sessionId = unsigned(session);
        m_idTag = tag;
        m_transactionId = ocpp::type::OptionalInt::of(transactionId);
        m_startTime = QDateTime::fromString(startTime, Qt::ISODate).toUTC();
        // The present value serves as the starting point and is replaced only if the stored text
        // can be parsed, so unknown text leaves the identification as it was.
        Record::IdentType type = Record::IdentType(m_restoredIdentification.identType);
        if (Record::FromString(idType, type))
            m_restoredIdentification.identType = int(type);
        Record::IdentStatus status = Record::IdentStatus(m_restoredIdentification.identStatus);
        if (Record::FromString(idStatus, status))
            m_restoredIdentification.identStatus = int(status);
        if (!idFlags.isEmpty()) {
            int unknown = 0;
            if (!ReadAssociations(idFlags, m_restoredIdentification.associations, unknown))
                qWarning("[Connector%d] could not convert string to JsonArray to set identification flags!",
                         m_connectorId);
            for (int i = 0; i < unknown; ++i)
                qWarning("[Connector%d] could not find association for OCMFRecord in QJsonArray!", m_connectorId);
            qInfo("[Connector%d] setted identification flags", m_connectorId);
        } else {
            qWarning("[Connector%d] id flags from persistency are empty!", m_connectorId);
        }
        // A resumed transaction stops with the identification it started with.
        m_startIdentification = m_restoredIdentification;
        // With the abnormal-exit flag set, charging is taken to go on and the transaction
        // continues. Otherwise it is to be ended, but not before SetMeterAvailability is called:
        // onTimer sets no limit for that waiting state, and onEMAvailabilityChanged does not leave
        // it.
        GoTo(m_shell.GetAbnormalExitFlag() ? TxState::Ongoing : TxState::PowerLossAwaitFiscalMeterReady);
    }
    m_shell.LoadLocalTransactionId();
}

// Empty when no start time is known, for instance when the stored text could not be parsed.
QString CChargingTransactionSM::GetTransactionStartTime() const
{
    return m_startTime.isValid() ? isoText(m_startTime) : QString();
}

// Besides storing the value, this is the trigger that lets a restored transaction be closed. The
// value is set first, because the stop that begins inside GoTo depends on it.
void CChargingTransactionSM::SetMeterAvailability(MeterAvailability availability)
{
    m_availability = availability;
    if (m_state == TxState::PowerLossAwaitFiscalMeterReady) {
        qInfo("[Connector%d] Transaction will Try to finish an unfinished session", m_connectorId);
        GoTo(TxState::StoppingPowerLoss);
    }
}

void CChargingTransactionSM::ResetLocalTransactionId()
{
    m_shell.ResetLocalTransactionId();
}

// Checks vehicle and state, fills the request, stores what a restart would need and enters the
// first state. The checks for vehicle and state come before any member is changed, so a refused
// call does not disturb a running transaction.
bool CChargingTransactionSM::StartTransaction(const ocpp::type::IdTokenType& idToken,
                                              const ocpp::type::OptionalInt& reservationId,
                                              MeterAvailability availability, bool remoteStart)
{
    const bool withTokenType = m_database.CheckBrandingFeature(kFeatureStartTransactionExt);
    const V2GStatus vehicle = m_database.GetV2GStatus();
    // Both refreshes must precede the reading of meterStart below: the first serves the energy
    // meter, the second the cumulative energy used without one.
    m_meter.RefreshEnergyImported();
    m_database.UpdateCumulativeEnergy();

    const auto charge = VehicleChargeState(vehicle.ChargeState);
    if (charge == VehicleChargeState::Unplugged) {
        if (remoteStart)
            qInfo("[Connector%d] can not start new remote charging transaction during %s", m_connectorId,
                  VehicleChargeStateText(vehicle.ChargeState));
        else
            qInfo("[Connector%d] Can not start transaction while car is UNPLUGGED", m_connectorId);
        return false;
    }
    // Only a plugged-in vehicle that is not yet charging is accepted, that is, one in Connecting
    // or Established.
    if (charge != VehicleChargeState::Connecting && charge != VehicleChargeState::Established) {
        qInfo("[Connector%d] Cannot start new charging transaction during %s", m_connectorId,
              VehicleChargeStateText(vehicle.ChargeState));
        return false;
    }
    if (m_state != TxState::Idle) {
        qInfo("[Connector%d] Cannot start transaction in state %s", m_connectorId, TransactionStateName(int(m_state)));
        return false;
    }

    m_idTag = idToken.idToken;
    m_transactionId = {};
    // An answer still outstanding for an earlier StopTransaction must not finish the new
    // transaction.
    m_stopRequestId = 0;
    m_startRequest = {};
    m_startRequest.connectorId = ocpp::type::OptionalInt::of(m_connectorId);
    m_startRequest.idTag = m_idTag;
    if (withTokenType)
        m_startRequest.idTokenType = idToken.type;

    m_availability = availability;
    if (availability != MeterAvailability::NoMeter) {
        bool stale = false;
        m_startRequest.meterStart = ocpp::type::OptionalInt::of(MeterEnergy(stale));
        // A start on an old meter value would bill the wrong amount, so it is refused while the
        // machine is still Idle.
        if (stale) {
            qCritical("[Connector%d] The energy meter is not working properly. No recent sample.", m_connectorId);
            return false;
        }
    } else {
        m_startRequest.meterStart = ocpp::type::OptionalInt::of(roundedEnergy(m_database.GetCumulativeEnergy()));
    }

    m_startRequest.reservationId = reservationId;
    const QDateTime now = NowUtc();
    m_startRequest.timestamp = ocpp::type::DateTime(now);
    m_startTime = now;
    qInfo().noquote() << QStringLiteral("[Connector%1] Store time at").arg(m_connectorId) << isoText(now);
    // Written before GoTo, since the entry actions may run through to Ongoing before it returns.
    // Without a transaction id these entries alone do not restore anything.
    StoreText(kStartTimeKey, isoText(now));
    StoreText(txkeys::LastOnline, isoText(now));
    // Kept for every transaction, so that one restored after a restart stops with its tag.
    StoreText(kTagKey, m_idTag);

    if (availability == MeterAvailability::OcmfMeter && m_database.IsEichrechtEnabled()) {
        // The caller's value says an OCMF meter is expected; the meter itself is asked what is
        // really connected.
        if (m_meter.GetMeterAvailability() == MeterAvailability::SimpleMeter) {
            qCritical("[Connector%d] FATAL ERROR - Transaction will not start. Product variant requires Eichrecht "
                      "energy meter, but an MID energy meter is detected.",
                      m_connectorId);
            return false;
        }
        GoTo(TxState::StartingAwaitFiscalMeter);
    } else {
        GoTo(TxState::StartingAwaitServerResponse);
    }
    // Means that the state machine has taken on the request. The entry action may already have
    // ended the attempt, so the state tells whether it is still running.
    return true;
}

// What a stop does depends on how far the start has come. True means the stop has been taken up or
// was already noted; false means there is nothing to stop in this state or that it is stopping
// already.
bool CChargingTransactionSM::StopTransaction(ocpp::type::Reason reason, const ocpp::type::IdTokenType& idToken)
{
    m_meter.RefreshEnergyImported();
    const bool withTokenType = m_database.CheckBrandingFeature(kFeatureStartTransactionExt);
    // Must run before GoTo, because leaving Ongoing can lead to the sending of the request within
    // the same call.
    auto fill = [&] {
        m_stopRequest.idTokenType = withTokenType ? idToken.type : -1;
        m_stopRequest.idTag = idToken.idToken;
        m_stopRequest.transactionId = m_transactionId;
        m_stopRequest.reason = reason.value;
    };
    switch (m_state) {
    case TxState::StartingAwaitFiscalMeter:
    case TxState::StartingAwaitFiscalMeterReady:
        // StartTransaction has not been sent, so the CSMS needs no StopTransaction.
        GoTo(TxState::Finished);
        return true;
    case TxState::StartingAwaitServerResponse:
        fill();
        // The CSMS may still open the transaction, so its answer is awaited.
        // OnStartTransactionConf then puts the id it assigned into the stop request, which is not
        // known yet here.
        GoTo(TxState::CanceledWhileWaitingForServerResponse);
        return true;
    case TxState::CanceledWhileWaitingForServerResponse:
        // A second stop changes nothing: tag and reason of the first one are kept.
        return true;
    case TxState::Ongoing:
        fill();
        GoTo(TxState::StoppingWaitToStopCharging);
        return true;
    default:
        return false;
    }
}

// Handles a failed or unanswered request by comparing its id with the two pending ones. Id 0 means
// no request and must be turned away first, since it would match a cleared id.
void CChargingTransactionSM::OnRequestFailed(quint64 requestId, bool timedOut)
{
    if (requestId == 0)
        return;
    if (requestId == m_startRequestId) {
        m_startRequestId = 0;
        // A transaction begun on an offline authorization is already in Ongoing and carries on
        // despite the failure.
        if (m_state != TxState::StartingAwaitServerResponse && m_state != TxState::CanceledWhileWaitingForServerResponse)
            return;
        if (timedOut)
            qWarning("[Connector%d] Timed out waiting for server response to StartTransaction", m_connectorId);
        else
            qWarning("[Connector%d] Server responded with failure to StartTransaction", m_connectorId);
        // If the user has already cancelled, the reason given by StopTransaction is kept.
        if (m_state == TxState::StartingAwaitServerResponse)
            m_stopRequest.reason = ocpp::type::reason::Other;
        GoTo(TxState::StoppingWaitToStopCharging);
    } else if (requestId == m_stopRequestId) {
        m_stopRequestId = 0;
        if (timedOut)
            qInfo("[Connector%d] Timed out waiting for server response to StopTransaction", m_connectorId);
        else
            qWarning("[Connector%d] Server responded with failure to StopTransaction", m_connectorId);
        // Only the local waiting ends; the connector becomes free although the CSMS did not
        // confirm the stop.
        GoTo(TxState::Finished);
    }
}

void CChargingTransactionSM::UpdateCache(ocpp::CAuthorizationCache& cache, const QString& idTag,
                                         const ocpp::type::IdTagInfo& info)
{
    // The cache itself leaves this rule to those who write into it.
    if (m_configuration.GetAuthorizationCacheEnabled())
        cache.Update(idTag, info);
}

// Takes both the CSMS's answer and the station's own one with id 0; other ids that are not pending
// are dropped. The status in conf goes only to the cache, while the next state depends on m_state
// alone. The range test below relies on the order of the TxState values, so a new state has to be
// placed with care.
void CChargingTransactionSM::OnStartTransactionConf(quint64 requestId, const ocpp::StartTransaction_Conf& conf,
                                                    ocpp::CAuthorizationCache& cache)
{
    if (requestId != 0 && requestId == m_startRequestId)
        m_startRequestId = 0;
    else if (requestId != 0)
        return;
    if (AuthorizationType(m_database.GetAuthType()) != AuthorizationType::FreeCharging)
        UpdateCache(cache, m_startRequest.idTag, conf.idTagInfo);
    TxState next = m_state;
    switch (m_state) {
    case TxState::StartingAwaitServerResponse:
        m_transactionId = conf.transactionId;
        next = TxState::Ongoing;
        break;
    case TxState::CanceledWhileWaitingForServerResponse:
        m_transactionId = conf.transactionId;
        // The stop request was filled before the id was known, so it is added here.
        m_stopRequest.transactionId = conf.transactionId;
        next = TxState::StoppingWaitToStopCharging;
        break;
    case TxState::Ongoing:
        // The CSMS's id replaces the local one of a transaction started offline; the state stays
        // the same.
        m_transactionId = conf.transactionId;
        break;
    default:
        break;
    }
    // Stored before moving on, and only while the transaction is kept: once its StopTransaction
    // is queued it must stay forgotten.
    if (m_state >= TxState::StartingAwaitFiscalMeter && m_state <= TxState::StoppingAwaitFiscalMeterReady)
        StoreTransactionId(m_transactionId.set ? m_transactionId.value : -1);
    // Does nothing if next is still the current state, as in Ongoing.
    GoTo(next);
}

void CChargingTransactionSM::OnStopTransactionConf(quint64 requestId, const ocpp::StopTransaction_Conf& conf,
                                                   ocpp::CAuthorizationCache& cache)
{
    if (requestId == 0 || requestId != m_stopRequestId)
        return;
    m_stopRequestId = 0;
    // A negative status means the answer holds no tag information. The cache has to be updated
    // before GoTo, which may clear the request and its tag.
    if (conf.idTagInfo.status >= 0 && !m_stopRequest.idTag.isEmpty())
        UpdateCache(cache, m_stopRequest.idTag, conf.idTagInfo);
    GoTo(TxState::Finished);
}

// Reacts to a new vehicle status sooner than the next tick would. The data passed in only decides
// whether to look: LeaveWaitForVehicle reads the status from the database, and if that still says
// active, a later tick tries again.
void CChargingTransactionSM::OnV2GDataChanged(const V2GStatus& data)
{
    if (m_state != TxState::StoppingWaitToStopCharging || data.ChargeState == kActive)
        return;
    // Logged once per wait; EnterWaitToStopCharging resets the flag.
    if (!m_chargeEndLogged)
        qInfo("[Connector%d] V2G state changed to %s during %s", m_connectorId, VehicleChargeStateText(data.ChargeState),
              TransactionStateName(int(m_state)));
    m_chargeEndLogged = true;
    LeaveWaitForVehicle();
}

// ---------------------------------------------------------------------------------------------
// Time limits and the energy meter

void CChargingTransactionSM::onTimer()
{
    const qint64 elapsed = NowMs() - m_stateEntryMs;
    switch (m_state) {
    case TxState::StoppingWaitToStopCharging:
        // The current and the meter's sample time change without any event reaching this class, so
        // they have to be polled.
        LeaveWaitForVehicle();
        break;
    case TxState::StartingAwaitFiscalMeter:
        if (elapsed >= kMeterLimitMs) {
            qCritical("[Connector%d] Energy Meter response for StartTransaction measurement timed out", m_connectorId);
            GoTo(TxState::Finished);
        }
        break;
    case TxState::StartingAwaitFiscalMeterReady:
        if (elapsed >= kMeterLimitMs) {
            qCritical("[Connector%d] Energy Meter is not getting ready. Transaction will not start.", m_connectorId);
            GoTo(TxState::Finished);
        }
        break;
    case TxState::StartingAwaitServerResponse:
    case TxState::CanceledWhileWaitingForServerResponse:
        // Cancelling enters a new state and restarts the count: a stop 30 s after sending leaves
        // another 40 s, so the wait can last 70 s in all.
        if (elapsed >= kServerLimitMs) {
            qCritical("[Connector%d] Timeout waiting for StartTransaction.Conf. Canceling transaction (in state %s)",
                      m_connectorId, TransactionStateName(int(m_state)));
            m_stopRequest.idTag = m_idTag;
            m_stopRequest.reason = ocpp::type::reason::Other;
            m_stopRequest.transactionId = m_transactionId;
            // The CSMS may have recorded the start although its answer never came, so a
            // StopTransaction is sent rather than the attempt being dropped.
            GoTo(TxState::StoppingWaitToStopCharging);
        }
        break;
    // The power-loss stop waits for its signed reading no longer than a normal stop does.
    case TxState::StoppingPowerLoss:
    case TxState::StoppingAwaitFiscalMeter:
        if (elapsed >= kMeterLimitMs) {
            qCritical("[Connector%d] Energy Meter is not responding. Transaction will stop without signed "
                      "measurement.",
                      m_connectorId);
            GoTo(TxState::StoppingWaitForServerResponse);
        }
        break;
    case TxState::StoppingAwaitFiscalMeterReady:
        if (elapsed >= kMeterLimitMs) {
            qCritical("[Connector%d] Energy Meter is not getting ready. Transaction will stop without signed "
                      "measurement.",
                      m_connectorId);
            GoTo(TxState::StoppingWaitForServerResponse);
        }
        break;
    case TxState::StoppingWaitForServerResponse:
        if (elapsed >= kMeterLimitMs) {
            qWarning("[Connector%d] Timed out waiting for server response to StopTransaction.", m_connectorId);
            // By the time the signal below is sent, EnterFinished has run and the machine is
            // normally back in Idle.
            GoTo(TxState::Finished);
            emit sigStopTransTimeout();
        }
        break;
    default:
        break;
    }
}

// Stores the meter's public key on every change, then lets a start or stop that was waiting for
// the meter continue. Re-entering the reading state repeats the request and begins a new 60 s
// limit.
void CChargingTransactionSM::onEMAvailabilityChanged(MeterAvailability availability)
{
    qInfo("[Connector%d] Energy meter availability changed to %s", m_connectorId, MeterAvailabilityName(availability));
    m_configuration.SetEvsePublicKey01(m_meter.GetMeterPublicKey());
    if (availability == MeterAvailability::OcmfMeter) {
        m_database.SetMeterAvailability(MeterAvailability::OcmfMeter);
        if (m_state == TxState::StartingAwaitFiscalMeterReady)
            GoTo(TxState::StartingAwaitFiscalMeter);
        else if (m_state == TxState::StoppingAwaitFiscalMeterReady)
            GoTo(TxState::StoppingAwaitFiscalMeter);
    } else if (availability == MeterAvailability::SimpleMeter) {
        m_database.SetMeterAvailability(MeterAvailability::SimpleMeter);
        if (m_state == TxState::StartingAwaitFiscalMeterReady) {
            qWarning("[Connector%d] Detected energy meter without Eichrecht. Transaction won't start.", m_connectorId);
            // A meter without signed readings cannot serve a fiscal transaction: a waiting start
            // is given up, while a waiting stop goes on unsigned.
            GoTo(TxState::Finished);
        } else if (m_state == TxState::StoppingAwaitFiscalMeterReady) {
            qCritical("[Connector%d] Detected energy meter without Eichrecht. Transaction will stop without signed "
                      "measurement.",
                      m_connectorId);
            GoTo(TxState::StoppingWaitForServerResponse);
        }
    }
}

// Second trigger for a meter that refused a reading earlier: its availability may already be OCMF
// and so give no further change to react to.
void CChargingTransactionSM::onEMIsTimeSynchronized()
{
    const MeterAvailability availability = m_meter.GetMeterAvailability();
    qInfo("[Connector%d] Energy meter %s is now time synchronized", m_connectorId, MeterAvailabilityName(availability));
    if (availability != MeterAvailability::OcmfMeter)
        return;
    if (m_state == TxState::StartingAwaitFiscalMeterReady)
        GoTo(TxState::StartingAwaitFiscalMeter);
    else if (m_state == TxState::StoppingAwaitFiscalMeterReady)
        GoTo(TxState::StoppingAwaitFiscalMeter);
}

// The error is raised or cleared for each result, even one of another session. Beyond that, a
// result counts only if the session matches and a reading is being awaited; one that comes after
// the time limit finds a later state and is dropped.
void CChargingTransactionSM::onOCMFReadingResult(bool success, uint sessionId, emm::CEnergyMeterSignedSample sample)
{
    emit sigNewError(ocpp16::TransactionError, !success);
    if (sessionId != m_sessionId)
        return;
    qInfo("[Connector%d] Received OCMF result %s in state %s", m_connectorId, success ? "SUCCESS" : "FAIL",
          TransactionStateName(int(m_state)));
    const bool starting = m_state == TxState::StartingAwaitFiscalMeter;
    // StoppingPowerLoss requests its reading without changing state, so it has to be accepted here
    // as well.
    const bool stopping = m_state == TxState::StoppingAwaitFiscalMeter || m_state == TxState::StoppingPowerLoss;
    if (success) {
        if (starting) {
            m_startReading = sample;
            GoTo(TxState::StartingAwaitServerResponse);
        } else if (stopping) {
            // Stored before GoTo, because EnterStopSent builds the transaction data from it during
            // that call.
            m_stopReading = sample;
            GoTo(TxState::StoppingWaitForServerResponse);
        }
    } else if (starting) {
        qCritical("[Connector%d] Energy Meter failed to generate signed measurement for StartTransaction", m_connectorId);
        GoTo(TxState::Finished);
    } else if (stopping) {
        qCritical("[Connector%d] Energy Meter failed to generate signed measurement for StopTransaction", m_connectorId);
        GoTo(TxState::StoppingWaitForServerResponse);
    }
}

// ---------------------------------------------------------------------------------------------
// Persistence

void CChargingTransactionSM::StoreText(const QString& key, const QString& value)
{
    m_vault.storeValue(key, value, true, true, PersClient::SurviveFlagUnchanged);
}

void CChargingTransactionSM::StoreInt(const QString& key, int value)
{
    m_vault.storeValue(key, value, true, true, PersClient::SurviveFlagUnchanged);
}

// Any negative value means that there is no transaction to restore; 0 is a valid id.
void CChargingTransactionSM::StoreTransactionId(int value)
{
    StoreInt(kTransactionIdKey, value);
}
