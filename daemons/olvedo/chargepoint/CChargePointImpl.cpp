// The charge point's registration: construction, start-up with the status file, the tick,
// BootNotification and Heartbeat with their confirmations, the gateway's connection states
// and the CSMS's calls while booting.

#include "CChargePointImpl.h"

#include "core/PlainParts.h"
#include "peers/CTransactionConnector.h"
#include "requests/AuthorizationLinks.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"
#include "auth/CPermiraSM.h"

#include "clients/branding/cBranding.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "config/IChargePointConfiguration.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "ocpp/LedInterfaces.h"
#include "station/runtime.h"
#include "setup/CProductSetup.h"
#include "store/IDatabase.h"

#include <QDBusServiceWatcher>
#include <QFile>
#include <QUuid>

#include <chrono>

using namespace cp16;

namespace {

// A caller may supply either clock alone; the one left empty gets the real one. The monotonic
// clock measures intervals and does not jump when SyncSystemTime sets the system time; the UTC
// clock is the one compared with calendar times.
CChargePointImpl::Clocks withDefaults(CChargePointImpl::Clocks clocks)
{
    if (!clocks.monotonicMs) {
        clocks.monotonicMs = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    }
    if (!clocks.utcNow)
        clocks.utcNow = [] { return QDateTime::currentDateTimeUtc(); };
    return clocks;
}

// Granularity of whatever onTimer decides: a deadline 10 s after a tick is noticed at the eighth
// following tick, nominally 8 x 1382 = 11056 ms.
constexpr int kMainTimerMs = 1382;
// 15 minutes in which further times from the CSMS are ignored once one has been set.
constexpr int kTimeSyncGuardMs = 900000;
constexpr int kCertificateCheckMs = 3600000;
constexpr int kSampleClock = 4; // ReadingContext Sample.Periodic

} // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// m_bus and m_meterHub must stay declared before m_meter, and m_gatewayLink before m_proxy,
// because the later ones are built from them. Gateway, configuration, store and vault are not
// owned and must outlive this object.
CChargePointImpl::CChargePointImpl(ocpp16::CWSGateway& gateway, ocpp::IChargePointConfiguration& configuration,
                                   IDatabase& store, QDBusConnection bus, PersClient::iVaultClient& vault,
                                   CChargePointParts parts, QObject* parent, Clocks clocks)
    : QObject(parent)
    , m_gateway(gateway)
    , m_configuration(configuration)
    , m_store(store)
    , m_bus(std::move(bus))
    , m_vault(vault)
    , m_clocks(withDefaults(std::move(clocks)))
    , m_meterHub(std::make_unique<CMeterHub>(store))
    , m_meter(std::make_unique<CEnergyMeterFacade>(*m_meterHub, m_bus))
    , m_gatewayLink(gateway)
    , m_proxy(std::make_unique<ocpp16::CCentralSystemProxy>(m_gatewayLink, configuration, &vault))
    , m_parts(std::move(parts))
    , m_bootId(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_statusFilePath(station::qpath(QStringLiteral("/run/OCPP.status")))
{
    // Has to come before the default connector, which dereferences m_cache; the initialiser list
    // does not set it.
    BuildAuthorization();
    // A connector handed in through parts is kept; the transaction connector is built only when
    // there is none.
    if (!m_parts.connector)
        m_parts.connector =
            std::make_unique<CTransactionConnector>(*m_proxy, configuration, store, *m_meter, vault, *m_cache);
    Complete(m_parts);
    m_certificateTimer.setInterval(kCertificateCheckMs);
    // Qt's default coarse timer may be off by 5%, which is three minutes in an hour.
    m_certificateTimer.setTimerType(Qt::PreciseTimer);
    m_timeSyncGuard.setInterval(kTimeSyncGuardMs);
    // Serves as a lock rather than an alarm: SyncSystemTime only asks whether it is still active.
    m_timeSyncGuard.setSingleShot(true);
    m_sysLogManager = std::make_shared<Adaptors::CSysLogManagerDBusInterfaceAdaptor>(m_bus);
    ConnectParts();
}

CChargePointImpl::~CChargePointImpl()
{
    // Pool tasks get five seconds to end before the peers are released. When they take longer, a
    // warning is logged and the teardown goes on.
    if (!m_pool.waitForDone(5000))
        qWarning("[ChargePointImpl] Failed to stop current diagnostic upload task.");
    ReleasePeers();
}

// ---------------------------------------------------------------------------------------------
// States

void CChargePointImpl::SwitchState(eChargePointState to)
{
    qInfo("[ChargePointImpl] Try to switch from state %s to %s", StateName(m_state), StateName(to));
    // The rule is asked before anything changes. Same and Rejected return with m_state untouched
    // and no entry actions run, so requesting the present state again does not repeat them.
    switch (SwitchRule(m_state, to)) {
    case SwitchResult::Same:
        return;
    case SwitchResult::Rejected:
        qInfo("[ChargePointImpl] Rejected attempted switch from final state %s to %s", StateName(m_state),
              StateName(to));
        return;
    case SwitchResult::Entered:
        break;
    }
    const eChargePointState from = m_state;
    // Stored before the entry actions run, so that code they call already sees the new state. The
    // old one travels on as an argument, because EnterState treats a return from
    // ReconnectingToBackend differently.
    m_state = to;
    EnterState(from, to);
    // Registered, or told to wait, the first attempt has ended; going, the daemon judges nothing.
    if (to == NormalOp)
        m_startupHold.End("Registered at the CSMS");
    else if (to == PendingAccept)
        m_startupHold.End("The CSMS has not accepted the BootNotification yet");
    else if (to == ShuttingDown)
        m_startupHold.Discard();
}

void CChargePointImpl::EnterState(eChargePointState from, eChargePointState to)
{
    qInfo("[ChargePointImpl] Enter state %s", StateName(to));
    IConnector& connector = *m_parts.connector;
    switch (to) {
    case NormalOp:
        // The first entry checks at once and then hourly. The timer keeps running through a lost
        // connection, so a reconnect neither checks again nor shifts the hourly rhythm.
        if (!m_certificateTimer.isActive()) {
            m_parts.certificates->checkCertificates();
            m_certificateTimer.start();
        }
        // A reconnect keeps the last recorded status; coming from another state the record is
        // overwritten, before onConnectorStateChanged runs at the end of this method.
        if (from != ReconnectingToBackend)
            m_connectorRecord.req.status = -1;
        if (m_operative) {
            connector.LeaveUnavailable();
            // The flag is cleared before the report, so one abnormal exit is reported once. While
            // the charge point is inoperative it stays set, and a later entry into NormalOp makes
            // up for it.
            if (m_abnormalExitPending) {
                m_abnormalExitPending = false;
                ReportAbnormalExit();
            }
        } else {
            connector.MakeUnavailable(ReasonOther);
        }
        // Handled only now, after the connector has been made available or unavailable above.
        if (m_v2gReactionPending)
            ProcessV2GState();
        // The interval of the last BootNotification confirmation becomes the heartbeat interval
        // that onTimer reads on its next tick. This also happens after a reconnect, without a new
        // confirmation.
        m_configuration.SetHeartbeatInterval(m_bootInterval);
        break;
    case ShuttingDown:
        leds::COCPPLedInterface::sendLedEvent(leds::CloudDisconnected);
        // Reset type 1 is a soft reset; every other value counts as hard.
        connector.MakeUnavailable(m_resetType == 1 ? ReasonSoftReset : ReasonHardReset);
        m_certificateTimer.stop();
        // Cuts the timer's connections to this object as well, so even a restarted timer would no
        // longer call it.
        m_certificateTimer.disconnect(this);
        break;
    case Booting:
        EnterBooting();
        break;
    default:
        break;
    }
    // Runs for each state entered, including those without entry actions of their own.
    onConnectorStateChanged(connector.GetConnectorId());
}

void CChargePointImpl::EnterBooting()
{
    // May be null. The booting then counts as internal meter without Eichrecht, and the request
    // goes out with whatever m_boot already holds.
    const CProductSetup* setup = m_store.GetProductSetup();
    const bool external = setup && setup->getUseExternalEM();
    const bool eichrecht = setup && setup->getRequireEichrechtEM();
    qInfo("[ChargePointImpl] Booting with %s EnergyMeter %s Eichrecht", external ? "external" : "internal",
          eichrecht ? "with" : "without");
    if (setup) {
        m_boot.firmwareVersion = QString::fromStdString(setup->getFirmwareVersion());
        m_boot.chargePointModel = QString::fromStdString(setup->getCpModel());
        m_boot.chargePointVendor = QString::fromStdString(setup->getCpVendor());
        m_boot.chargePointSerialNumber = QString::fromStdString(setup->getCpSerialNumber());
        if (external) {
            const auto& identifications = m_meter->GetIdentifications();
            // With no identification the meter fields keep their earlier values and the boot goes
            // on; with several, only the first is reported.
            if (identifications.isEmpty()) {
                qWarning("[ChargePointImpl] Could not read EMM identifications");
            } else {
                const emm::CEnergyMeterIdentification& first = identifications.first();
                m_boot.meterSerialNumber = first.serial;
                m_boot.meterType = first.vendor + QLatin1Char(' ') + first.model;
            }
        }
        const QString iccid = QString::fromStdString(setup->getIccid());
        const QString imsi = QString::fromStdString(setup->getImsi());
        // The two go out only as a pair: if either is empty, neither is updated.
        if (!iccid.isEmpty() && !imsi.isEmpty()) {
            m_boot.iccid = iccid;
            m_boot.imsi = imsi;
        }
    }
    SendBootNotification();
    // A clock already running keeps its start, so entering Booting again does not postpone the
    // next resend. Pending and Rejected confirmations restart it.
    if (!m_bootClock.running())
        start(m_bootClock);
}

void CChargePointImpl::SendBootNotification()
{
    // A non-zero id means a BootNotification is in flight, and onTimer hands that to the resend
    // decision. Sending again replaces the id, so a late answer to the earlier request no longer
    // matches.
    m_bootReqId = m_proxy->BootNotification(m_boot, kRequestTimeoutSeconds);
    m_lastBoot = utcNow();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CChargePointImpl::onInitialized(QDBusServiceWatcher& watcher)
{
    m_meter->WatchService(watcher);
    WatchPeers(watcher);
    // Read before the transaction is looked at, because the value tells the two kinds of
    // interruption apart. Reading also resets the file, so it can be done only once per start.
    const int statusValue = ReadStatusFile();

    IConnector& connector = *m_parts.connector;
    connector.Initialize();
    if (connector.Transaction().GetState() != TransactionIdle) {
        // With a transaction still open, a non-zero value means AbnormalExit, and 0 means
        // PowerLoss. A missing or unreadable file also yields 0 and so takes the PowerLoss path.
        if (statusValue != 0) {
            SwitchState(AbnormalExit);
        } else {
            qInfo("[CChargePointImpl] Pending Transaction - Cleanup before boot");
            SwitchState(PowerLoss);
        }
    } else {
        connector.LeaveUnavailable();
        // A vehicle that the SECC reported before this start is seen now, as a later one would
        // be: left for NormalOp, it was never seen while the CSMS stayed away.
        if (m_v2gReactionPending)
            ProcessV2GState();
    }
    m_connectorRecord.req.connectorId = ocpp::type::OptionalInt::of(connector.GetConnectorId());
    m_connectorRecord.req.errorCode = NoErrorCode;
    m_connectorRecord.req.status = Unavailable;

    m_timer.start(kMainTimerMs);
    // From here on a card waits for the first connection attempt at most so long.
    m_startupHold.Arm(ocpp::StartupHoldLimitMs(m_configuration.GetConnectionTimeOut()));
    // The signal carries an unsigned value: without the clamp, -1 would arrive as 4294967295. A
    // negative setting is sent as 0 instead.
    emit sigClockAlignedIntervalChanged(uint(std::max(0, m_configuration.GetClockAlignedDataInterval())));
    // The link may have come up before this point, so the present status is fed in as if it had
    // just changed. If it is Connected while the state is Offline, booting starts right here.
    onGatewayConnectionStatusChanged(m_gateway.connectionStatus());
    // The first heartbeat is counted from here.
    m_lastHeartbeat = utcNow();
    m_cache->Load();
    m_localList->Load();

    if (m_state == PowerLoss) {
        const QDateTime start = connector.Transaction().GetTransactionStartTime();
        if (!m_pTimeSyncIf) {
            qInfo("[CChargePointImpl] Could not sync time after power loss");
        } else if (ClockBehind(utcNow(), start)) {
            // Only a clock behind the interrupted transaction goes forward; a correct one stays.
            m_pTimeSyncIf->setManualTime(start.toString(Qt::ISODate), QString::number(0), 4);
        }
        // In PowerLoss, OnBootNotificationConf returns before its own call of this, so the
        // connector is told here.
        connector.OnMeterClockSynchronized();
        connector.ApplyMeterAvailability();
    }
}

int CChargePointImpl::ReadStatusFile()
{
    QFile file(m_statusFilePath);
    int value = 0;
    if (!file.exists()) {
        qCritical("[ChargePointImpl] Failed to find the Service Status file");
    } else if (file.open(QIODevice::ReadWrite | QIODevice::Text)) {
        // The value must be read before the file is emptied.
        value = StatusFileValue(file.readLine());
        file.resize(0);
        // Reading moved the position past the first line. Without going back, the "0" would be
        // written behind a gap of zero bytes.
        file.seek(0);
        file.write("0");
        file.close();
    }
    // Only a positive value is stored and leaves a report pending for NormalOp; 0 leaves the flag
    // as it was.
    if (value > 0) {
        m_store.SetServiceStatus(value);
        m_abnormalExitPending = true;
    }
    return value;
}

void CChargePointImpl::onShuttingDown(int milliseconds)
{
    SwitchState(ShuttingDown);
    // EnterState stops this timer too, but only if the switch was carried out; here it stops in
    // either case.
    m_certificateTimer.stop();
    // A negative time waits for the pool without limit.
    m_pool.waitForDone(milliseconds);
    // Feeds the link status in once more. In ShuttingDown the cloud LED is not updated by this, so
    // the event sent on entry stands.
    onGatewayConnectionStatusChanged(m_gateway.connectionStatus());
    m_timer.stop();
}

// ---------------------------------------------------------------------------------------------
// Tick

void CChargePointImpl::onTimer()
{
    // Checked first and in every state, so a reset can also come due while offline or booting.
    CheckPendingReset();
    switch (m_state) {
    case Booting:
    case PendingAccept:
        // The decision rests on four things: a request still in flight, the link, the time since
        // m_bootClock started and the interval from the CSMS. Elapsed time is asked only of a
        // running clock; otherwise 0 is passed.
        if (BootResendDue(m_bootReqId != 0,
                          m_gateway.connectionStatus() == ocpp::WebsocketGatewayConnectionStatus::Connected,
                          m_bootClock.running(), m_bootClock.running() ? elapsed(m_bootClock) : 0, m_bootInterval))
            SendBootNotification();
        break;
    case NormalOp:
        if (HeartbeatDue(m_lastHeartbeat, utcNow(), m_configuration.GetHeartbeatInterval())) {
            m_heartbeatReqId = m_proxy->Heartbeat(kRequestTimeoutSeconds);
            // Counted from sending, not from the confirmation, so a lost answer does not hold up
            // the next heartbeat.
            m_lastHeartbeat = utcNow();
            if (!m_heartbeatClock.running())
                start(m_heartbeatClock);
        }
        TickMeterValues(false);
        CheckOcspStatus();
        break;
    case Offline:
    case ReconnectingToBackend:
        // Without a connection, values are taken only during an ongoing transaction; in NormalOp
        // the tick runs regardless of one.
        if (m_parts.connector->Transaction().GetState() == TransactionOngoing)
            TickMeterValues(true);
        break;
    default:
        break;
    }
    m_parts.connector->CheckReservationExpiry();
}

void CChargePointImpl::TickMeterValues(bool offline)
{
    IConnector& connector = *m_parts.connector;
    const int sampleInterval = m_configuration.GetMeterValueSampleInterval();
    if (SamplingDue(m_samplingClock.running(), m_samplingClock.running() ? elapsed(m_samplingClock) : 0,
                    sampleInterval)) {
        connector.SendMeterValues(kSampleClock, QString(), false);
        start(m_samplingClock);
    } else if (offline && (!m_samplingClock.running() || sampleInterval <= 0)) {
        // Offline, the first pass only starts the clock, so the first sample comes one interval
        // later. With an interval of 0 or less the clock restarts on each tick: if 60 s is
        // configured after an hour, the first sample follows about 60 s later, not at once.
        start(m_samplingClock);
    }
    // The second series has its own clock and interval, and needs both the branding feature and
    // the configuration switch.
    if (!m_store.CheckBrandingFeature(cBranding::CustomPeriodicMeterValue)
        || !m_configuration.GetPeriodicMeasurementsEnabled())
        return;
    const int periodicInterval = m_configuration.GetPeriodicMeasurementsInterval();
    if (!m_periodicClock.running()) {
        start(m_periodicClock);
    } else if (periodicInterval <= 0) {
        // As above, a switched-off interval keeps moving the start, so time spent switched off
        // does not count later.
        start(m_periodicClock);
    } else if (SamplingDue(true, elapsed(m_periodicClock), periodicInterval)) {
        connector.SendMeterValues(kSampleClock, QString(), true);
        start(m_periodicClock);
    }
}

// ---------------------------------------------------------------------------------------------
// CSMS answers and calls

void CChargePointImpl::SyncSystemTime(const QDateTime& time)
{
    // The guard starts only after a time was really set. With a heartbeat every 60 s, the
    // confirmations of the next 15 minutes are dropped and the first one after that sets the clock
    // again.
    if (!m_pTimeSyncIf || m_timeSyncGuard.isActive())
        return;
    // The text must be in UTC to agree with the offset "+00:00" passed along: 14:00 at +02:00 goes
    // out as 12:00:00Z.
    const QString text = time.toUTC().toString(Qt::ISODate);
    qInfo("[ChargePointImpl] Sync system time to %s", qPrintable(text));
    m_pTimeSyncIf->setManualTime(text, QStringLiteral("+00:00"), 4);
    m_timeSyncGuard.start();
}

void CChargePointImpl::OnBootNotificationConf(ocpp16::ICentralSystemProxy&, const quint64& reqId,
                                              const ocpp16::COcppDatagram&, const ocpp::BootNotification_Conf& conf)
{
    // Taken from each confirmation, even one whose id no longer matches. The set flag tells a
    // missing interval from a zero one.
    m_bootInterval = BootInterval(conf.interval.set, conf.interval.value);
    qInfo("[CChargePointImpl] New BootNotification Interval: %d", m_bootInterval);
    if (reqId != m_bootReqId)
        return;
    m_bootReqId = 0;
    // The id is already cleared here, so a confirmation arriving in another state is used up
    // without switching the state.
    if (m_state != Booting && m_state != PendingAccept)
        return;
    // Done for every status, a rejection included, and before the steps below, so that what they
    // record can carry the corrected time.
    SyncSystemTime(conf.currentTime.m_time);
    switch (conf.status) {
    case 0: // Accepted
        // Logged at the first acceptance only; later registrations of the same run find the flag
        // cleared.
        if (m_startupEventPending) {
            m_startupEventPending = false;
            m_parts.securityLog->addSecurityEvent(StartupOfTheDevice, true, m_bootId);
        }
        m_store.SetOcppConnected(true);
        UpdateCloudLed();
        emit sigNewErrorOccured(ocpp16::BootNotAccepted, false);
        m_parts.connector->OnMeterClockSynchronized();
        ReportFirmwareAfterBoot();
        // Comes last: entering NormalOp applies the new interval, releases the connector and ends
        // the start-up hold.
        SwitchState(NormalOp);
        break;
    case 1: // Pending
        // The interval just received counts from this answer, not from the first attempt.
        if (m_bootClock.running())
            start(m_bootClock);
        SwitchState(PendingAccept);
        break;
    case 2: // Rejected
        // Unlike Pending, this leaves the state alone. In Booting, calls from the CSMS therefore
        // stay refused, while after Pending they are dispatched.
        if (m_bootClock.running())
            start(m_bootClock);
        emit sigNewErrorOccured(ocpp16::BootNotAccepted, true);
        m_startupHold.End("The CSMS rejected the BootNotification");
        break;
    default:
        break;
    }
}

void CChargePointImpl::OnHeartbeatConf(ocpp16::ICentralSystemProxy&, const quint64&, const ocpp16::COcppDatagram&,
                                       const ocpp::type::DateTime& currentTime)
{
    SyncSystemTime(currentTime.m_time);
}

void CChargePointImpl::OnCallError(ocpp16::ICentralSystemProxy&, const quint64& reqId, const QString&,
                                   const ocpp16::COcppDatagram&, const QString&, const QString&, const QJsonObject&)
{
    // A refused signing request ends its session as its time-out would.
    EndCsrSigning(reqId, nullptr);
    EndEvCertificate(reqId, nullptr);
    EndPeV2GCertificate(reqId);
    // The flag tells the receiver how the request failed: false for an error answer here, true for
    // the time-out in onRequestTimedOut.
    m_authorization->processFailedRequest(reqId, false);
    // 0 stands for "no BootNotification in flight", so without the first test an id of 0 would
    // match whenever none is pending.
    if (reqId != 0 && reqId == m_bootReqId) {
        m_bootReqId = 0;
        emit sigNewErrorOccured(ocpp16::BootNotAccepted, true);
        m_startupHold.End("The BootNotification was answered with an error");
    }
    m_parts.connector->OnRequestFailed(reqId, false);
}

void CChargePointImpl::OnStopTransactionConf(ocpp16::ICentralSystemProxy&, const quint64& reqId,
                                             const ocpp16::COcppDatagram&, const ocpp::type::IdTagInfo& idTagInfo)
{
    m_parts.connector->OnStopTransactionConf(reqId, idTagInfo);
    // One of the two ways out of PowerLoss: the interrupted transaction is confirmed as stopped,
    // so registration can begin. The other is onTransactionFinishedAfterPowerLoss.
    if (m_state == PowerLoss) {
        qInfo("[CChargePointImpl] Received Conf for StopTransaction after PowerLoss - go to Booting");
        SwitchState(Booting);
    }
}

void CChargePointImpl::onRequestTimedOut(qulonglong reqId, QString)
{
    // An unanswered BootNotification is sent again once the interval has passed.
    const bool bootLost = reqId != 0 && reqId == m_bootReqId;
    // Clearing the id tells the tick that nothing is in flight any more. The comparison for
    // bootLost had to be made before this.
    if (reqId == m_bootReqId)
        m_bootReqId = 0;
    m_authorization->processFailedRequest(reqId, true);
    EndCsrSigning(reqId, nullptr);
    EndEvCertificate(reqId, nullptr);
    EndPeV2GCertificate(reqId);
    m_parts.connector->OnRequestFailed(reqId, true);
    if (bootLost)
        m_startupHold.End("The BootNotification was not answered");
}

void CChargePointImpl::onReceivedResponse(qulonglong reqId, QString sAction, bool, ocpp16::COcppDatagram dgram)
{
    ChargePointStub_ProcessDatagram(reqId, dgram, sAction, *m_proxy);
}

void CChargePointImpl::onReceivedCSMSRequest(ocpp16::COcppDatagram dgram, bool)
{
    // Refused before any handler sees the call. The answer carries the message id of the call, so
    // the CSMS can match it.
    if (m_state == Booting) {
        m_proxy->CallError(dgram.messageId, ocpp::ErrorCode::SecurityError,
                           QStringLiteral("CP is booting, expected BootNotification.conf"), false);
        return;
    }
    const QString action = dgram.messageType == ocpp16::MessageType::Call ? dgram.GetAction() : QString();
    // Goes through the same dispatcher as the responses, with 0 as the id because no request of
    // our own belongs to it.
    ChargePointStub_ProcessDatagram(0, dgram, action, *m_proxy);
}

// ---------------------------------------------------------------------------------------------
// Gateway

void CChargePointImpl::onGatewayConnectionStatusChanged(ocpp::WebsocketGatewayConnectionStatus stat)
{
    using Status = ocpp::WebsocketGatewayConnectionStatus;
    qInfo("[ChargePointImpl] Gateway status %s in state %s", ocpp16::connectionStatusName(stat), StateName(m_state));
    // True only on the change to Disconnected, so it must be worked out before m_linkStatus is
    // overwritten. Connecting then Disconnected ends an attempt; a repeated Disconnected does not.
    const bool attemptEnded = stat == Status::Disconnected && m_linkStatus != Status::Disconnected;
    m_linkStatus = stat;
    if (m_state != ShuttingDown)
        UpdateCloudLed();
    switch (stat) {
    case Status::AttemptingToConnect:
        // The first nine attempts pass silently; the tenth and each later one report the error. A
        // connection made from Offline or ReconnectingToBackend sets the count back to 0.
        if (++m_connectionAttempts > 9)
            emit sigNewErrorOccured(ocpp16::CsmsUnreachable, true);
        break;
    case Status::Connected:
        if (m_state == Offline) {
            SwitchState(Booting);
            emit sigNewErrorOccured(ocpp16::WebsocketError, false);
            emit sigNewErrorOccured(ocpp16::CsmsUnreachable, false);
            m_connectionAttempts = 0;
            m_hasConnected = true;
        }
        // No BootNotification is sent on this path; it leads straight back to NormalOp.
        if (m_state == ReconnectingToBackend) {
            emit sigNewErrorOccured(ocpp16::WebsocketError, false);
            emit sigNewErrorOccured(ocpp16::CsmsUnreachable, false);
            m_hasConnected = true;
            m_connectionAttempts = 0;
            m_store.SetOcppConnected(true);
            // The registration of the lost session still holds.
            emit m_gateway.sigSetCSMSBootAccepted();
            if (m_pLedCtrlIf)
                leds::COCPPLedInterface::sendLedEvent(leds::CloudConnected);
            SwitchState(NormalOp);
        }
        break;
    case Status::Disconnected:
        m_proxy->OnLinkDown();
        // A lost link does not interrupt the clean-up of the transaction. Only the switch is left
        // here, so the start-up hold below can still end.
        if (m_state == PowerLoss)
            break;
        SwitchState(StateAfterDisconnect(m_state));
        m_store.ResetChargingCurrentLimit();
        m_store.SetOcppConnected(false);
        // The same limit of ten attempts as above, but only as long as no connection has
        // succeeded.
        if (!m_hasConnected && m_connectionAttempts >= 10)
            emit sigNewErrorOccured(ocpp16::CsmsUnreachable, true);
        break;
    }
    if (attemptEnded)
        m_startupHold.End("The connection attempt ended without a registration");
}

void CChargePointImpl::onTransactionFinishedAfterPowerLoss()
{
    // A signal that comes after PowerLoss was left, for instance through the StopTransaction
    // confirmation, is ignored.
    if (m_state != PowerLoss)
        return;
    SwitchState(Offline);
    IConnector& connector = *m_parts.connector;
    if (connector.GetStatus() == Unavailable)
        connector.LeaveUnavailable();
    // A vehicle still plugged in is seen again.
    m_authorization->OnV2GStateChanged(m_store.GetV2GStatus().ChargeState);
    // A connection made during PowerLoss had no effect on the state then. Now that it is Offline,
    // feeding the status in again starts booting if the link is up.
    onGatewayConnectionStatusChanged(m_gateway.connectionStatus());
}

void CChargePointImpl::onTransactionIdsReset()
{
    m_parts.connector->Transaction().ResetLocalTransactionId();
}

void CChargePointImpl::onNewErrorOccured(ocpp16::ErrorId id, bool isActive)
{
    emit sigNewErrorOccured(id, isActive);
}

void CChargePointImpl::onPersistenceOverflow(bool isOverflow)
{
    qInfo("[CChargePointImpl] %s", isOverflow ? "stop Transaction immeditly" : "Continue working in normal mode");
    // Read before it is overwritten, so that the vehicle state is processed again only when an
    // overflow really ends, not on each repeated "false".
    const bool wasOverflow = m_store.IsPersistenceOverflow();
    m_store.SetPersistenceOverflow(isOverflow);
    if (wasOverflow && !isOverflow)
        ProcessV2GState();
    // Nothing more may be queued for the CSMS: the running transaction ends now.
    if (isOverflow && m_parts.connector->Transaction().GetState() == TransactionOngoing)
        m_parts.connector->StopTransaction(ReasonOther, ocpp::type::IdTokenType());
}

void CChargePointImpl::onFactoryReset()
{
    m_parts.securityLog->addSecurityEvent(PartialFactoryReset, true, m_bootId);
}
