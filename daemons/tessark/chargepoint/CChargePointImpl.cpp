/*
 * Runs the station's OCPP 2 session: it restores stored settings into the device model, hands the
 * link parameters to the gateway, registers at the CSMS with a BootNotification and then keeps
 * heartbeats, status reports and the link's state going. Initialize has to come first, because the
 * restored model feeds the connection profile and the gateway parameters. After that, link
 * changes, CSMS answers and the main timer lead to SwitchState, which calls EnterState to do the
 * work of the new state. The handlers share the registration state, the last link status and the
 * last gateway parameters. Signals between these objects are queued, so a handler runs from the
 * event loop and not inside the emitter's call.
 */
#include "CChargePointImpl.h"

#include "core/ConnectionProfiles.h"
#include "core/SettingKey.h"
#include "core/Startup.h"

#include "clients/branding/cBranding.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/IErrorHandler.h"
#include "devicemodel/SupportRoutines.h"
#include "logwell/DLT_Logs.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "ocpp/LedInterfaces.h"
#include "setup/CBaseConfiguration.h"
#include "station/runtime.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

using chargepoint::LinkStatus;
using chargepoint::StateName;
using ocpp::WebsocketGatewayConnectionStatus;
using S = chargepoint::RegistrationState;
namespace msg = ocpp2::message;
namespace type = ocpp2::type;

namespace {

// The persistency takes plain integers as setting ids, so the numbers of SettingKey are what the
// stored settings are found by; renumbering the enum would lose them.
int key(ocpp2::SettingKey k)
{
    return static_cast<int>(k);
}

ocpp::type::DateTime utcNow()
{
    return ocpp::type::DateTime(QDateTime::currentDateTimeUtc());
}

// Used as the clock when the constructor is given none. The result is in milliseconds, the unit of
// the tick's nowMs.
std::int64_t monotonicMs()
{
    return utils::Timeout::TimespecToMilliseconds(utils::Timeout::Now().time());
}

// Converts by number, not by name: both enums have to keep the same numbering, or the tick would
// judge a different link state from the one the gateway reported.
LinkStatus linkOf(WebsocketGatewayConnectionStatus status)
{
    return static_cast<LinkStatus>(static_cast<int>(status));
}

// A queued signal copies its arguments into an event, which Qt can do only for types it knows. The
// constructor therefore calls this before it makes its connections.
void registerMetatypes()
{
    ocpp::RegisterMetatypes();
    qRegisterMetaType<ocpp::COcppDatagram>("ocpp::COcppDatagram");
    qRegisterMetaType<ocpp::WebsocketGatewayConnectionStatus>("ocpp::WebsocketGatewayConnectionStatus");
    qRegisterMetaType<ocpp::WSGatewayInitParameters>("ocpp::WSGatewayInitParameters");
    qRegisterMetaType<ocpp::GatewayConnectError>("ocpp::GatewayConnectError");
}

} // namespace

// Several members take references to others: the connector to the proxy, the model's components
// and the facade, the log request handler to the logs handler. C++ initialises members in the
// order the class declares them, not in the order of this list, so moving a declaration in the
// header can hand out a reference to something not yet built.
CChargePointImpl::CChargePointImpl(ocpp::CWSGateway& gateway, CDatabase& hub, QDBusConnection bus,
                                   IErrorHandler& errors, COcpp2Persistency& persistency, QObject* parent,
                                   MonotonicClock clock)
    : QObject(parent),
      m_gateway(gateway),
      m_hub(hub),
      m_bus(bus),
      m_errors(errors),
      m_persistency(persistency),
      m_clock(clock ? std::move(clock) : MonotonicClock(monotonicMs)),
      m_model(&hub, this, this),
      m_proxy(&gateway, &persistency),
      m_facade(hub, m_bus),
      m_authCache(m_model.AuthCacheCtrlr),
      m_localList(m_model.LocalAuthListCtrlr),
      m_connector(m_proxy, persistency,
                  TransactionComponents{m_model.Connector, m_model.TxCtrlr, m_model.AuthCtrlr, m_model.OCPPCommCtrlr,
                                        m_model.SampledDataCtrlr, m_model.AlignedDataCtrlr},
                  m_model.ReservationCtrlr, hub, m_facade, *this),
      m_sysLogManager(std::make_shared<Adaptors::CSysLogManagerDBusInterfaceAdaptor>(m_bus)),
      m_statusFile(station::qpath(QStringLiteral("/run/OCPP2.status"))),
      m_logs(hub, persistency, errors, m_sysLogManager, *cBranding::instance(), *this),
      m_getLog(m_logs, *this)
{
    // One id for the life of this object. It is stored with the boot event and with each event
    // RaiseSecurityEvent records, which ties the events of one run together.
    m_bootEvent.bootId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    registerMetatypes();
    m_proxy.bytesPerMessage = [this](const QString& action) { return BytesPerMessage(action); };
    // Reads the model at each call, so a changed interval counts from the next message. Only
    // TransactionEvent gets an interval; a negative setting becomes 0, because as an unsigned
    // number it would turn into a huge wait.
    m_proxy.retryInterval = [this](const QString& action) {
        const int seconds = m_model.OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent.Value();
        return action == QLatin1String("TransactionEvent") ? unsigned(std::max(0, seconds)) : 0u;
    };
    // Queued delivery keeps a handler from running in the middle of the code that emitted the
    // signal. Signals posted to one receiver from one thread also arrive in the order they were
    // emitted, on which the start sequence in Initialize relies.
    const auto queued = Qt::QueuedConnection;
    connect(&m_proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, this,
            &CChargePointImpl::onReceivedCSMSRequest, queued);
    connect(&m_proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, this,
            &CChargePointImpl::onReceivedCSMSResponse, queued);
    connect(&m_proxy, &ocpp2::CCentralSystemProxy::sigRequestToCSMSTimedOut, this,
            &CChargePointImpl::onRequestToCSMSTimedOut, queued);
    connect(&m_proxy, &ocpp2::CCentralSystemProxy::sigCriticalDatabaseError, this,
            &CChargePointImpl::onCriticalDatabaseError, queued);
    connect(&m_proxy, &ocpp2::CCentralSystemProxy::sigFailedToDeSerializeMessage, this,
            &CChargePointImpl::onMessageDeSerializationFailed, queued);
    connect(&gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, this,
            &CChargePointImpl::onGatewayConnectionStatusChanged, queued);
    connect(this, &CChargePointImpl::sigInitRetryBackOffRandomRange, &gateway,
            &ocpp::CWSGateway::onInitRetryBackOffRandomRange, queued);
    connect(this, &CChargePointImpl::sigRetryBackOffWaitMinimumChanged, &gateway,
            &ocpp::CWSGateway::onRetryBackOffWaitMinimumChanged, queued);
    connect(&m_mainTimer, &QTimer::timeout, this, &CChargePointImpl::onTimer, queued);
    connect(&m_monitoringTimer, &QTimer::timeout, this, &CChargePointImpl::onPeriodicMonitoringTimer, queued);
    connect(&m_profileHandler, &GetProfileHandler::profileCountChanged, this,
            &CChargePointImpl::onChargingProfilesCountChanged, queued);
    connect(&m_connector, &CChargingConnector::sigChangedAvailabilityStatus, this,
            &CChargePointImpl::onConnectorStateChanged, queued);
    connect(this, &CChargePointImpl::sigInitGateway, &gateway, &ocpp::CWSGateway::onInit, queued);
    connect(&gateway, &ocpp::CWSGateway::sigGatewayConnectionAttemptFailed, this,
            &CChargePointImpl::onGatewayConnectionAttemptFailed, queued);
    connect(&gateway, &ocpp::CWSGateway::sigWebsocketCommunicationError, this,
            &CChargePointImpl::onWebsocketCommunicationError, queued);
    connect(this, &CChargePointImpl::sigNoRouteToConnect, &gateway, &ocpp::CWSGateway::onNoRouteFound, queued);
    connect(this, &CChargePointImpl::sigStartBackendConnection, &gateway,
            &ocpp::CWSGateway::onStartBackendConnection, queued);
    connect(this, &CChargePointImpl::sigGracefulDisconnectFromBackend, &gateway,
            &ocpp::CWSGateway::onGracefulDisconnection, queued);
    connect(this, &CChargePointImpl::sigChargePointInitDone, &hub, &CDatabase::OnChargePointInitDone, queued);
    // The handler uploads an archive only while a system-log job waits for it.
    connect(m_sysLogManager.get(), &Adaptors::CSysLogManagerDBusInterfaceAdaptor::sigCompressionFinished, &m_logs,
            &ocpp2::CLogsHandler::onCompressionFinished, queued);
    ConnectAuthorizationAndTransactions();
    // 900000 ms are 15 minutes. While this single-shot timer runs, SyncSystemTime ignores further
    // times from the CSMS.
    m_timeSyncGuard.setInterval(900000);
    m_timeSyncGuard.setSingleShot(true);
    ConnectPeerReactions();
}

CChargePointImpl::~CChargePointImpl()
{
    // The jobs queued behind the running one get the same time: one of them may store a
    // certificate the CSMS was told is accepted.
    if (!m_certificateJobs.waitForDone(5000)) {
        qCritical("[ChargePointImpl] Failed to stop all long running jobs");
        // Each job may wait a minute for the co-processor: what has not started stays undone.
        m_certificateJobs.clear();
    }
    // Goes past SwitchState on purpose of order: no EnterState runs here, so nothing is sent and
    // no connector is disabled while the object is being destroyed.
    m_registration.Force(S::Offline);
}

// ---- start and stop -----------------------------------------------------------------------

bool CChargePointImpl::Initialize(QDBusServiceWatcher* watcher, CProductSetup& setup)
{
    // The paths of the key, certificate and root store are looked up by these ids in
    // SetupConnectionProfiles, so they are refreshed before anything else.
    m_hub.UpdateSecretIds();
    // Any count other than 3 is treated as single phase, so 2 gives 1. The false in the SetValue
    // calls is the notify flag: values set during the start are not announced as changes.
    const int phases = m_hub.GetNumberOfPhases() == 3 ? 3 : 1;
    m_model.Connector.SupplyPhases.SetValue(phases, false);
    m_model.EVSE.SupplyPhases.SetValue(phases, false);
    m_model.ChargingStation.SupplyPhases.SetValue(phases, false);
    CopyEvseMeasurements(false);

    QByteArray listText;
    std::int64_t listVersion = 0;
    // The entry count is touched only when the stored list was both read and accepted; otherwise
    // Entries keeps the value it has.
    if (m_persistency.ReadSetting(key(ocpp2::SettingKey::LocalAuthList), listText, listVersion)
        && m_localList.Init(listText, int(listVersion)))
        m_model.LocalAuthListCtrlr.Entries.SetValue(int(m_localList.Entries().size()), false);
    m_authCache.Load(&m_persistency);
    // The order matters: the restored values come first, then start values for what the store did
    // not hold, and only then the profile setup, which reads the priority list, the user and the
    // password from the model.
    RestoreModelValues();
    ApplyStartValues(setup);

    // Without a usable profile the start ends here: the gateway gets no parameters, neither timer
    // runs and the hub is not told that OCPP is initialised.
    if (!SetupConnectionProfiles(setup))
        return false;

    // Runs after the restore, so the hub's country, language, time zone and serial number win over
    // older stored ones.
    SetIdentityVariables();
    ApplyMonitoringBase();
    RestoreMonitors();

    // The gateway receives these three in this order from its event loop, the connection
    // parameters before the two back-off values.
    emit sigInitGateway(m_gatewayParameters);
    emit sigInitRetryBackOffRandomRange(m_model.OCPPCommCtrlr.RetryBackOffRandomRange.Value());
    emit sigRetryBackOffWaitMinimumChanged(m_model.OCPPCommCtrlr.RetryBackOffWaitMinimum.Value());

    ReadBootReason();

    nlohmann::json firmwareStatus;
    if (m_persistency.ReadSettingJson(key(ocpp2::SettingKey::FirmwareStatusNotificationRequest), firmwareStatus)) {
        // The stored text may not fit the message type. Assignment happens only after a successful
        // conversion, so a bad record leaves the member as it was and the start goes on.
        try {
            m_lastFirmwareStatusNotification = firmwareStatus.get<msg::FirmwareStatusNotificationRequest>();
        } catch (const nlohmann::json::exception& e) {
            qWarning("[ChargePointImpl] Stored firmware status unreadable: %s. In %s", e.what(), Q_FUNC_INFO);
        }
    }
    std::int64_t severity = 0;
    // A stored severity is forced into 0 to 9: 12 becomes 9 and -1 becomes 0. With nothing stored
    // the level keeps its initial value.
    if (m_persistency.ReadSettingNumber(key(ocpp2::SettingKey::MonitoringSeverity), severity))
        m_monitoringLevel = int(std::clamp<std::int64_t>(severity, 0, 9));

    // The watcher may be null; the station then starts without following the peer services.
    if (watcher) {
        m_facade.WatchService(*watcher);
        WatchPeers(*watcher);
    }

    Secc();
    // A first value only: SendStatusNotification fills status, ids and time from the connector
    // again before each request.
    m_lastStatusNotification.connectorId = m_model.Connector.GetConnectorId();
    m_lastStatusNotification.evseId = 1;
    m_lastStatusNotification.connectorStatus = ocpp2_enum_decl::ConnectorStatusEnum::Unavailable;
    m_connector.Init();

    InitCertificates();
    m_mainTimer.start(1382);
    m_monitoringTimer.start(1000);
    // Called by hand, because the gateway signals only later events: this sets the LED, the hub's
    // connected flag and the registration state for the status held now. Old and new status are
    // equal in this call, which is how the handler tells it from a connection that was really
    // lost.
    onGatewayConnectionStatusChanged(m_linkStatus);

    m_initialising = false;
    // From here on a card waits for the first connection attempt at most so long.
    m_startupHold.Arm(ocpp::StartupHoldLimitMs(m_model.TxCtrlr.EVConnectionTimeOut.Value()));
    // Announced once the gateway has its parameters: the connection manager and the hub's
    // readers wait for it before they route the station to the CSMS.
    m_hub.SetOcppInitialized(true);
    emit sigReadyToConnectToCSMS();
    emit sigChargePointInitDone();
    return true;
}

// Entering ShuttingDown comes first, so the boot reason is stored and the connector disabled even
// if the certificate jobs use up the whole waiting time.
void CChargePointImpl::Shutdown(int waitMs)
{
    SwitchState(S::ShuttingDown);
    // A certificate job under way ends before the link is looked at for the last time.
    m_certificateJobs.waitForDone(waitMs);
    // In ShuttingDown this call tells the hub that OCPP is not connected, whether the link is up
    // or down, and leaves the LED alone.
    onGatewayConnectionStatusChanged(m_linkStatus);
    m_mainTimer.stop();
}

// Stores the following number before the current one is handed out. SetupConnectionProfiles reads
// it back at the next start, so a number already used is not given out again after a restart.
int CChargePointImpl::NextSequenceNumber()
{
    const chargepoint::SequenceStep step = chargepoint::NextSequence(m_sequenceNumber);
    m_sequenceNumber = step.next;
    m_persistency.StoreSettingNumber(key(ocpp2::SettingKey::SequenceNumber), step.next);
    return step.handedOut;
}

void CChargePointImpl::StoreSetting(int id, const nlohmann::json& value)
{
    m_persistency.StoreSettingJson(id, value);
}

void CChargePointImpl::SetIdentityVariables()
{
    auto& station = m_model.ChargingStation;
    station.Country.SetValue(m_hub.GetCurrentCountry(), false);
    const QString language = m_hub.GetCurrentLanguage();
    // Written to the store only when the hub's language differs from the restored one, which
    // spares a write at each start. A language the variable does not accept leaves the old value
    // in place. The time zone below follows the same rule.
    if (station.Language.ValueDiffers(language) && station.Language.IsValidValue(language)) {
        station.Language.SetValue(language, false);
        StoreVariable(station.Language);
    }
    auto& zone = m_model.ClockCtrlr.TimeZone;
    const QString timeZone = m_hub.GetCurrentTimeZone();
    if (zone.ValueDiffers(timeZone) && zone.IsValidValue(timeZone)) {
        zone.SetValue(timeZone, false);
        StoreVariable(zone);
    }
    station.SerialNumber.SetValue(m_hub.GetCpSerialNumber(), false);
    // The link may have been switched while the daemon was down; persisted when it changed.
    m_model.DataLinkLte.Enabled.SetValue(m_hub.IsLteEnabled(), false);
}

// Fills two variables on a station that has never stored them: the organization name from the
// configured station id and the customer limit from the power limit set at the station.
void CChargePointImpl::ApplyStartValues(const CProductSetup& setup)
{
    // The restore pass does not tell which values it found, so the store is asked again for
    // these two; a value it holds always wins over the start value.
    auto& organization = m_model.SecurityCtrlr.OrganizationName;
    if (!m_persistency.ReadModelVariable(organization)) {
        const QString id = QString::fromStdString(setup.GetCpId());
        if (organization.IsValidValue(id) && organization.ValueDiffers(id)) {
            organization.SetValue(id, false);
            OnVariableChanged(m_model.SecurityCtrlr, organization);
        }
    }
    auto& limit = m_model.ChargingStation.ConfiguredCustomerLimit;
    if (!m_persistency.ReadModelVariable(limit)) {
        // The variable's own test refuses a limit outside its bounds or its values list.
        const int watts = m_hub.GetHmiPowerLimit();
        // The sign is tested before the conversion: -1 as an unsigned number would be 4294967295
        // watts. Zero passes as a real limit.
        if (watts >= 0 && limit.ValueDiffers(unsigned(watts))) {
            limit.SetValue(unsigned(watts), false);
            // SetValue gives no answer here, so the value is compared once more: if it still
            // differs, the variable refused it and no change is reported.
            if (!limit.ValueDiffers(unsigned(watts)))
                OnVariableChanged(m_model.ChargingStation, limit);
        }
    }
}

// Accepts a stored base only as a whole number from 0 to 2; 3, a text or a missing setting gives
// FactoryDefault. The type is tested before get<int>(), which would throw on a text.
void CChargePointImpl::ApplyMonitoringBase()
{
    type::MonitoringBaseEnum base(ocpp2_enum_decl::MonitoringBaseEnum::FactoryDefault);
    nlohmann::json stored;
    if (m_persistency.ReadSettingJson(key(ocpp2::SettingKey::MonitoringBase), stored) && stored.is_number_integer()
        && stored.get<int>() >= 0 && stored.get<int>() <= 2)
        base = type::MonitoringBaseEnum::fromNumber(stored.get<int>());
    m_model.SetMonitoringBase(base, false, utcNow());
}

// ---- connection profiles ------------------------------------------------------------------

bool CChargePointImpl::ReadProfile(int id, type::NetworkConnectionProfile& profile) const
{
    // The hub has a slot for every id; one without a CSMS URL holds no profile.
    return m_hub.GetConnectionProfile(id, profile) && !profile.ocppCsmsUrl.isEmpty();
}

// Called with notify false during the start and true when the profile changes at run time, so that
// only the second case is announced.
void CChargePointImpl::ApplyProfileTimeouts(const type::NetworkConnectionProfile& profile, bool notify)
{
    // In seconds. A profile without a usable time-out gets 30: 0 and -5 both give 30, while 45
    // stays 45.
    m_proxy.defaultTimeout = profile.messageTimeout < 1 ? 30u : unsigned(profile.messageTimeout);
    // The device model reports the time-out the CSMS link really waits.
    m_model.OCPPCommCtrlr.MessageTimeoutDefault.SetValue(int(m_proxy.defaultTimeout), notify);
    m_model.SecurityCtrlr.SecurityProfile.SetValue(profile.securityProfile, notify);
}

// Asks the hub for the secret's id at each call instead of keeping the path, because
// UpdateSecretIds may give another id after a profile switch.
QString CChargePointImpl::RootCaPath() const
{
    return QFileInfo(devicemodel::GetSecretFilePath(unsigned(m_hub.GetSecretId(QStringLiteral("Root_CAFile")))))
        .absoluteFilePath();
}

void CChargePointImpl::SetIdentityFiles(ocpp::WSGatewayInitParameters& p) const
{
    p.privateKeyPath = devicemodel::GetSecretFilePath(unsigned(m_hub.GetSecretId(QStringLiteral("Private_Key"))));
    p.certificatePath = devicemodel::GetSecretFilePath(unsigned(m_hub.GetSecretId(QStringLiteral("X509_Certificate"))));
}

// Hands the configured profiles to the hub, repairs the priority list, settles on the active
// profile and builds m_gatewayParameters from it. Fails only when neither the active slot nor the
// default profile 1 can be used.
bool CChargePointImpl::SetupConnectionProfiles(CProductSetup& setup)
{
    auto& comm = m_model.OCPPCommCtrlr;
    const NetworkProfileMap configured = m_hub.GetNetworkConnectionProfiles();
    // Two lists in step: taken[i] tells whether the hub accepted the profile ids[i]. Each pass of
    // the loop has to append to both, or RepairPriority would judge the wrong profile.
    QList<int> ids;
    QList<bool> taken;
    for (auto it = configured.cbegin(); it != configured.cend(); ++it) {
        qInfo("[ChargePointImpl] set connection profile with id %d", it.key());
        const bool ok = m_hub.SetConnectionProfileData(it.key(), it.value());
        if (!ok)
            qInfo("[ChargePointImpl] could not set connection profile with id %d", it.key());
        ids << it.key();
        taken << ok;
    }
    const QVector<int>& current = comm.NetworkConfigurationPriority.Value();
    const QList<int> repaired = chargepoint::RepairPriority(QList<int>(current.begin(), current.end()), ids, taken);
    comm.NetworkConfigurationPriority.SetValue(QVector<int>(repaired.begin(), repaired.end()), false);

    std::int64_t stored = 0;
    // Without a stored number the sequence starts at 0.
    m_sequenceNumber = m_persistency.ReadSettingNumber(key(ocpp2::SettingKey::SequenceNumber), stored) ? stored : 0;
    m_proxy.LoadPersistentMessages();

    // Logged as the hub holds it, so a slot out of range shows before it is clamped.
    const int slot = m_hub.GetActiveConfigurationSlot();
    qInfo("[ChargePointImpl] active network profile %d", slot);
    qCInfo(svc, "[ChargePointImpl] active network profile %d", slot);
    // Three slots exist, counted from 1: a slot of 0 gives 1 and a slot of 5 gives 3.
    const int active = std::clamp(slot, 1, 3);
    comm.ActiveNetworkProfile.SetValue(active, false);
    // A socket outlet can be unlocked; a fixed cable cannot.
    if (m_hub.IsSocketLockConfigured()) {
        m_model.Connector.ConnectorType.SetValue(QStringLiteral("sType2"), false);
    } else {
        comm.UnlockOnEVSideDisconnect.SetValue(false, false);
        m_model.Connector.ConnectorType.SetValue(QStringLiteral("cType2"), false);
    }

    type::NetworkConnectionProfile profile;
    // Falls back to profile 1 when the active slot has no profile with a URL. The fall-back must
    // also be an OCPP 2.0.1 profile; the model is set to 1 first, so the code below sees the
    // profile really in use.
    if (!ReadProfile(active, profile)) {
        qCInfo(svc, "[ChargePointImpl] using default profile! Could not find id %d in database!", active);
        comm.ActiveNetworkProfile.SetValue(1, false);
        if (!ReadProfile(1, profile)
            || profile.ocppVersion.number() != static_cast<int>(ocpp2_enum_decl::OCPPVersionEnum::OCPP20)) {
            qCWarning(svc, "[CharePointImpl] default profile is not a profile for OCPP version 2.0.1! Abort!");
            return false;
        }
    }
    ApplyProfileTimeouts(profile, false);
    Q_UNUSED(setup);

    auto& security = m_model.SecurityCtrlr;
    const chargepoint::UrlCredentials url = chargepoint::SplitCredentials(profile.ocppCsmsUrl);
    // Only profiles 2 and 3 copy credentials from their URL into the device model. For profile 1
    // the model keeps its own, although the gateway parameters below still prefer those of the
    // URL.
    if (comm.ActiveNetworkProfile.Value() > 1) {
        if (!url.password.isEmpty())
            security.BasicAuthPassword.SetValue(url.password, false);
        if (!url.user.isEmpty()) {
            security.Identity.SetValue(url.user, false);
            security.OrganizationName.SetValue(url.user, false);
        }
    }
    ocpp::WSGatewayInitParameters p;
    p.url = url.bare;
    // Password and user are chosen separately: a URL with a user but no password takes the user
    // from the URL and the password from the model.
    if (!url.password.isEmpty()) {
        p.password = url.password;
        qInfo("[ChargePointImpl] using password from url!");
    } else {
        p.password = security.BasicAuthPassword.Value();
        qInfo("[ChargePointImpl] using password from securityCtrlr!");
    }
    if (!url.user.isEmpty()) {
        p.userName = url.user;
        qInfo("[ChargePointImpl] using username from url!");
    } else {
        p.userName = security.Identity.Value();
        qInfo("[ChargePointImpl] using username from securityCtrlr!");
    }
    SetIdentityFiles(p);
    p.pingInterval = comm.WebSocketPingInterval.Value();
    p.retryBackOffRepeatTimes = comm.RetryBackOffRepeatTimes.Value();
    p.securityProfile = profile.securityProfile;
    p.caCertificatePath = RootCaPath();
    qInfo("[ChargePointImpl] Using connection profile %d, URL %s, username \"%s\", CPId \"%s\"",
          comm.ActiveNetworkProfile.Value(), qPrintable(url.bare.toString()), qPrintable(p.userName),
          qPrintable(chargepoint::StationIdOf(url.bare)));
    // Kept as a member because Initialize sends it to the gateway, ReconnectWhenIdle sends it
    // again and a profile switch starts from it.
    m_gatewayParameters = p;
    return true;
}

// ---- registration -------------------------------------------------------------------------

void CChargePointImpl::ReadBootReason()
{
    QFile file(m_statusFile);
    // The test for existence is needed because opening a missing file with ReadWrite would create
    // it. If the file cannot be used, the reason left in the settings store decides below.
    if (!file.exists() || !file.open(QIODevice::ReadWrite | QIODevice::Text)) {
        qCritical("[ChargePointImpl] Failed to find the file");
    } else {
        // A line that holds no code counts as 0, the same as the value the daemon writes itself.
        const std::optional<int> code = chargepoint::StopCodeOf(file.readLine().toStdString());
        const int reason = chargepoint::BootReasonOfStopCode(code.value_or(0));
        // A stop code means the daemon stopped while the station kept running (the daemon
        // itself writes only 0): the transaction on the connector goes on.
        m_hub.SetServiceRestarted(code.value_or(0) >= 1);
        StoreSetting(key(ocpp2::SettingKey::BootReason), nlohmann::json(type::BootReasonEnum::fromNumber(reason)));
        // The file is reset only after the reason has been stored: should the process end in
        // between, the next start reads the same code again. Going back to the beginning and
        // cutting the file to nothing leaves exactly the new line in it.
        file.seek(0);
        file.resize(0);
        file.write("0\n");
        file.close();
    }
    // Stays PowerUp when nothing is stored or the stored reason cannot be read.
    m_bootRequest.reason = ocpp2_enum_decl::BootReasonEnum::PowerUp;
    std::optional<int> stored;
    nlohmann::json j;
    // Read back from the store rather than taken from the code above, so a reason saved by an
    // earlier run still counts when the status file could not be opened.
    if (m_persistency.ReadSettingJson(key(ocpp2::SettingKey::BootReason), j)) {
        try {
            type::BootReasonEnum reason;
            reason.readJson(j);
            m_bootRequest.reason = reason;
            stored = reason.number();
        } catch (const nlohmann::json::exception& e) {
            qWarning("[ChargePointImpl] Stored boot reason unreadable: %s. In %s", e.what(), Q_FUNC_INFO);
        }
    }
    // An empty optional reaches the helper when no reason could be read, which it can tell apart
    // from a stored PowerUp.
    m_bootEvent.type = chargepoint::BootSecurityEventOf(stored);
    m_bootEvent.time = utcNow();
    // The event is recorded in the store at once but sent only in NormalOp. The time is taken
    // here, so the CSMS later gets the moment of the start and not that of the registration.
    m_bootEvent.pending = true;
    m_persistency.StoreSecurityEvent(type::SecurityEvent::fromNumber(m_bootEvent.type), m_bootEvent.bootId,
                                     m_bootEvent.time, QString());
}

// The way into each state except the forced one in the destructor. Switching to the current state
// does nothing, so repeated link reports do not send a second BootNotification or status.
void CChargePointImpl::SwitchState(S next)
{
    const S current = m_registration.state();
    if (next == current)
        return;
    if (m_registration.rejectedSwitch(next)) {
        qInfo("[ChargePointImpl] Rejected attempted switch from final state %s to %s", StateName(current),
              StateName(next));
        return;
    }
    qInfo("[ChargePointImpl] Switch from state %s to %s", StateName(current), StateName(next));
    // The new state is set before its entry work, because EnterState may call SwitchState again:
    // with the boot already accepted, Booting leads straight to NormalOp. The inner call then ends
    // the start-up hold, and the outer one, whose next is Booting, matches none of the cases
    // below.
    m_registration.Switch(next, now());
    EnterState(next);
    // Registered, or told to wait, the first attempt has ended; going, the daemon judges nothing.
    if (next == S::NormalOp)
        m_startupHold.End("Registered at the CSMS");
    else if (next == S::PendingAccept)
        m_startupHold.End("The CSMS has not accepted the BootNotification yet");
    else if (next == S::ShuttingDown)
        m_startupHold.Discard();
}

// Only a request the proxy took is noted, together with its id. The answer, error or time-out that
// follows is matched to it by this id through ClearBoot.
void CChargePointImpl::SendBootNotification()
{
    QString id;
    if (m_proxy.Request(m_bootRequest, &id, false, 0, false, 1))
        m_registration.BootSent(id.toStdString(), now());
}

// Reads the connector's state at the moment of sending. The id is kept so that EnterState can find
// out whether this message is still waiting in the queue.
void CChargePointImpl::SendStatusNotification()
{
    m_lastStatusNotification.connectorStatus = m_connector.GetStatus();
    m_lastStatusNotification.connectorId = m_model.Connector.GetConnectorId();
    m_lastStatusNotification.evseId = 1;
    m_lastStatusNotification.timestamp = utcNow();
    m_proxy.Request(m_lastStatusNotification, &m_statusNotificationId, guaranteed(), 0, true, 1);
}

void CChargePointImpl::EnterState(S state)
{
    qInfo("[ChargePointImpl] Enter state %s", StateName(state));
    switch (state) {
    case S::Booting: {
        qInfo("[ChargePointImpl] Booting with %s EnergyMeter %s Eichrecht",
              m_hub.UsesExternalEnergyMeter() ? "external" : "internal",
              m_hub.IsEichrechtEnabled() ? "with" : "without");
        auto& station = m_bootRequest.chargingStation;
        station.firmwareVersion = m_hub.GetFirmwareVersion();
        station.model = m_hub.GetCpModel();
        station.vendorName = m_hub.GetCpVendor();
        station.serialNumber = m_hub.GetCpSerialNumber();
        station.modem = m_hub.GetModemInfo();
        // After a lost link the station passes through Booting again, but a boot the CSMS has
        // accepted in this run is not repeated.
        if (m_registration.bootAccepted())
            SwitchState(S::NormalOp);
        else
            SendBootNotification();
        break;
    }
    case S::NormalOp: {
        // Send and Drop settle the boot event for good. Keep leaves it pending, so the next entry
        // into NormalOp looks at the firmware status again.
        if (m_bootEvent.pending) {
            switch (chargepoint::PendingBootEventFate(m_bootEvent.type, m_hub.GetFirmwareStatus())) {
            case chargepoint::PendingBootEvent::Send: {
                msg::SecurityEventNotificationRequest event;
                event.type = type::SecurityEvent::text(m_bootEvent.type);
                event.timestamp = m_bootEvent.time;
                m_proxy.Request(event);
                m_bootEvent.pending = false;
                break;
            }
            case chargepoint::PendingBootEvent::Drop: m_bootEvent.pending = false; break;
            case chargepoint::PendingBootEvent::Keep: break;
            }
        }
        // Removed only now that the station is registered: a restart before that still finds the
        // reason in the store. It also clears the way for the next shutdown, which stores a reason
        // only if there is none.
        m_persistency.RemoveSetting(key(ocpp2::SettingKey::BootReason));
        // Nothing is sent here. The mark makes the heartbeat interval count from the registration.
        m_registration.HeartbeatSent(now());
        // A status taken while offline is still queued to go once the boot is accepted: it
        // reports the connector as it is, and another one now would report it twice.
        ocpp2::QueuedMessage queued;
        const bool queuedAsItIs = !m_statusNotificationId.isEmpty() && m_proxy.FindQueuedMessage(m_statusNotificationId, queued)
                                  && m_lastStatusNotification.connectorStatus == m_connector.GetStatus();
        // UpdateAvailability stands first so that it runs in every case; the test for the queued
        // message only decides whether a status goes out when it returns false.
        if (!m_connector.UpdateAvailability() && !queuedAsItIs)
            SendStatusNotification();
        emit m_gateway.sigSetCSMSBootAccepted();
        break;
    }
    case S::ShuttingDown: {
        nlohmann::json reason;
        // A more exact reason already stored wins, such as ScheduledReset from the timer.
        // LocalReset is written only when nothing else explains the shutdown.
        if (!m_persistency.ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason))
            StoreSetting(key(ocpp2::SettingKey::BootReason),
                         nlohmann::json(type::BootReasonEnum(ocpp2_enum_decl::BootReasonEnum::LocalReset)));
        leds::COCPPLedInterface::sendLedEvent(leds::CloudDisconnected);
        m_connector.Disable(ocpp2_enum_decl::TriggerReasonEnum::ResetCommand,
                            m_resetRequested ? ocpp2_enum_decl::ReasonEnum::ImmediateReset
                                             : ocpp2_enum_decl::ReasonEnum::Reboot);
        break;
    }
    default: break;
    }
}

// Collects one snapshot of the station, lets the registration decide on it and then carries out
// the actions. All decisions of one tick rest on the same nowMs.
void CChargePointImpl::onTimer()
{
    chargepoint::TickInput in;
    in.nowMs = now();
    in.resetScheduled = m_resetScheduled;
    in.transactionRunning = m_connector.HasTransaction();
    in.sendQueueEmpty = m_gateway.m_sendQueue.IsEmpty();
    in.link = linkOf(m_linkStatus);
    in.heartbeatInterval = m_model.OCPPCommCtrlr.HeartbeatInterval.Value();
    in.offlineThreshold = m_model.OCPPCommCtrlr.OfflineThreshold.Value();
    in.bootTimeoutSeconds = int(m_proxy.defaultTimeout);
    const chargepoint::TickActions a = m_registration.Tick(in);
    if (a.resetNow) {
        // Has to be stored before the switch, since entering ShuttingDown would otherwise find no
        // reason and store LocalReset.
        StoreSetting(key(ocpp2::SettingKey::BootReason),
                     nlohmann::json(type::BootReasonEnum(ocpp2_enum_decl::BootReasonEnum::ScheduledReset)));
        SwitchState(S::ShuttingDown);
        // The reboot is asked for later from the event loop, so what the shutdown has queued gets
        // m_rebootDelayMs to be worked off.
        QTimer::singleShot(m_rebootDelayMs, this, &CChargePointImpl::RequestReboot);
    }
    if (a.dropBoot) {
        qWarning("[ChargePointImpl] BootNotification %s unanswered; sending a new one after the retry interval",
                 m_registration.bootId().c_str());
        // Comes before sendBoot is looked at: a new request records its own id, and clearing
        // afterwards would forget the new BootNotification instead of the unanswered one.
        m_registration.ClearBoot(m_registration.bootId());
        m_startupHold.End("The BootNotification was not answered");
    }
    if (a.sendBoot)
        SendBootNotification();
    // The heartbeat's time is noted only if the proxy took the request, so a refused one does not
    // count as sent.
    if (a.sendHeartbeat && m_proxy.Request(msg::HeartbeatRequest(), &m_heartbeatId, false, 0, true, 1))
        m_registration.HeartbeatSent(in.nowMs);
    m_connector.CheckReservationExpiry();
    if (a.goOffline)
        SwitchState(S::Offline);
    TickCertificateCheck(in.nowMs);
}

// Called with null when there is no system controller; reboot requests and sleep acknowledgements
// then do nothing. HasProxy keeps the log manager from being initialised a second time when the
// controller comes back.
void CChargePointImpl::SetPowerController(CPowerControllerDBusInterface* power)
{
    m_power = power;
    // The system controller is on the bus: its log manager can be reached from now on.
    if (power && !m_sysLogManager->HasProxy()) {
        m_sysLogManager->Initialize();
        if (!m_sysLogManager->IsValid())
            qWarning("[ChargePointImpl] SystemController service started but SysLogManager interface is not valid");
    }
}

void CChargePointImpl::SetTimeSync(CTimeSyncDBusInterface* timeSync)
{
    m_timeSync = timeSync;
}

void CChargePointImpl::RequestReboot()
{
    if (m_power)
        m_power->requestReboot(3u);
}

// Both intervals are taken from any answer, even a late one. Everything after ClearBoot applies
// only to the answer of the BootNotification now waiting, recognised by its message id.
void CChargePointImpl::OnBootNotificationResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                                  const msg::BootNotificationResponse& response)
{
    m_registration.SetRetryInterval(chargepoint::BootRetryInterval(response.interval));
    m_model.OCPPCommCtrlr.HeartbeatInterval.WriteValue(response.interval);
    if (!m_registration.ClearBoot(msgId.toStdString()))
        return;
    // The reason has been delivered, so a further BootNotification in this run must not report the
    // same start again.
    m_bootRequest.reason = ocpp2_enum_decl::BootReasonEnum::Unknown;
    // An answer may arrive after the link was lost or the shutdown began; it must not pull the
    // station out of those states.
    const S state = m_registration.state();
    if (state != S::Booting && state != S::PendingAccept)
        return;
    // Placed before the status is judged, so a pending or rejected station gets the CSMS time too.
    SyncSystemTime(response.currentTime);
    switch (response.status.value()) {
    case ocpp2_enum_decl::RegistrationStatusEnum::Accepted:
        m_errors.SetDtcPassive(BootNotificationRejected);
        // Set before the switch and kept afterwards: it is what lets EnterState skip the
        // BootNotification on a later reconnect.
        m_registration.SetBootAccepted();
        m_facade.SetMeterClockSynchronized();
        SwitchState(S::NormalOp);
        break;
    case ocpp2_enum_decl::RegistrationStatusEnum::Pending: SwitchState(S::PendingAccept); break;
    // No switch of state: the station stays where it is, and a new BootNotification comes from
    // onTimer, governed by the retry interval set above.
    case ocpp2_enum_decl::RegistrationStatusEnum::Rejected:
        m_errors.SetDtcActive(BootNotificationRejected);
        m_startupHold.End("The CSMS rejected the BootNotification");
        break;
    }
}

// An error names only the message id, not the request it answers, so the id is offered to each
// possible sender in turn. ClearBoot tells whether it was the waiting BootNotification.
void CChargePointImpl::OnCallError(const ocpp::COcppDatagram& dgram, ocpp2::CCentralSystemProxy&)
{
    m_permira.processFailedRequest(dgram.messageId, false);
    CertificateRequestRefused(dgram.messageId);
    if (m_registration.ClearBoot(dgram.messageId.toStdString())) {
        m_errors.SetDtcActive(BootNotificationRejected);
        m_startupHold.End("The BootNotification was answered with an error");
    }
}

void CChargePointImpl::onReceivedCSMSRequest(ocpp::COcppDatagram dgram)
{
    // Only Booting refuses requests. In PendingAccept they are handled, so the CSMS can already
    // configure a station it has not accepted yet.
    if (m_registration.state() == S::Booting) {
        m_proxy.SendError(dgram.messageId, ocpp::ErrorCode::SecurityError,
                          QStringLiteral("CP is booting, expected BootNotificationResponse"));
        return;
    }
    OnDatagram(dgram, m_proxy);
}

// Not held back by the state, unlike requests: the answer to the BootNotification arrives while
// the station is still Booting.
void CChargePointImpl::onReceivedCSMSResponse(ocpp::COcppDatagram dgram)
{
    OnDatagram(dgram, m_proxy);
}

void CChargePointImpl::onRequestToCSMSTimedOut(QString reqId, QString sAction)
{
    m_permira.processFailedRequest(reqId, true);
    CertificateRequestTimedOut(reqId);
    // The action alone is not enough: a time-out of an earlier BootNotification fails the id match
    // in ClearBoot and leaves both the waiting one and the start-up hold alone.
    if (sAction == QLatin1String("BootNotification") && m_registration.ClearBoot(reqId.toStdString()))
        m_startupHold.End("The BootNotification was not answered");
    else if (sAction == QLatin1String("NotifyEVChargingNeeds") && reqId == m_pendingChargingNeedsId)
        m_pendingChargingNeedsId.clear();
}

void CChargePointImpl::SendEVChargingNeeds()
{
    scc::data::CEVChargingNeeds needs;
    // Without needs from the vehicle nothing is sent, and the request kept from before stays
    // unchanged.
    if (!m_hub.GetEVChargingNeeds(needs))
        return;
    m_chargingNeeds.evseId = 1;
    auto& c = m_chargingNeeds.chargingNeeds;
    c.requestedEnergyTransfer = ocpp2_enum_decl::EnergyTransferModeEnum::AC_three_phase;
    // The vehicle gives its departure in seconds from now, the CSMS expects a point in time: 3600
    // at 10:00 UTC becomes 11:00 UTC.
    c.departureTime = ocpp::type::DateTime(QDateTime::currentDateTimeUtc().addSecs(needs.departureTime));
    type::ACChargingParameters ac;
    ac.energyAmount = needs.amount;
    // Whole numbers towards zero, as the schema takes integers.
    ac.evMinCurrent = std::int32_t(needs.minCurrent);
    ac.evMaxCurrent = std::int32_t(needs.maxCurrent);
    ac.evMaxVoltage = std::int32_t(needs.maxVoltage);
    c.acChargingParameters = ac;
    m_chargingNeeds.maxScheduleTuples = needs.maxEntries;
    // The id is kept so that a time-out can be matched to this request, and the sending time is
    // noted only when the proxy took it.
    if (m_proxy.Request(m_chargingNeeds, &m_pendingChargingNeedsId, guaranteed(), 0, true, 1))
        m_chargingNeedsSentMs = now();
}

void CChargePointImpl::OnHeartbeatResponse(ocpp2::CCentralSystemProxy&, const QString&,
                                           const msg::HeartbeatResponse& response)
{
    // Each heartbeat answer offers a time, but the guard in SyncSystemTime lets one through per 15
    // minutes at most.
    SyncSystemTime(response.currentTime);
}

void CChargePointImpl::OnGetLogRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                       const msg::GetLogRequest& request)
{
    m_getLog.OnGetLogRequest(proxy, msgId, request);
}

QString CChargePointImpl::RegistrationStateName() const
{
    return QString::fromLatin1(StateName(m_registration.state()));
}

int CChargePointImpl::GetSecurityFileId(const QString& key) const
{
    return m_hub.GetSecretId(key);
}

void CChargePointImpl::OnFirmwareStatusNotificationResponse(ocpp2::CCentralSystemProxy&, const QString&,
                                                            const msg::FirmwareStatusNotificationResponse&)
{
    constexpr int kInstalled = 8;
    // The update state goes back to 0 only when the CSMS has answered while the hub already
    // reports the installed status. Answers to earlier progress reports leave it alone.
    if (m_hub.GetFirmwareStatus() == kInstalled)
        m_hub.SetUpdateState(0);
}

// The guard starts only after a time was really passed on. Without a time service it stays idle,
// so the first time received once the service is there is used at once.
void CChargePointImpl::SyncSystemTime(const ocpp::type::DateTime& time)
{
    if (!m_timeSync || m_timeSyncGuard.isActive())
        return;
    const QString text = time.toString();
    qInfo("[ChargePointImpl] Sync system time to %s", qPrintable(text));
    m_timeSync->setManualTime(text, QStringLiteral("+00:00"), 4u);
    m_timeSyncGuard.start();
}

void CChargePointImpl::onFactoryReset()
{
    qInfo("[ChargePointImpl] Executing factory reset");
    // Raised before the variables are cleared, so the event is queued and recorded while the
    // settings are still in place. The switch to ShuttingDown comes last because no other state
    // can be reached from it.
    RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::UserFactoryReset), true);
    m_persistency.StoreSettingJson(key(ocpp2::SettingKey::BootReason),
                                   nlohmann::json(type::BootReasonEnum(ocpp2_enum_decl::BootReasonEnum::RemoteReset)));
    ClearModelVariables();
    ClearPersistentVariables();
    SwitchState(S::ShuttingDown);
}

// Recorded in the store in either case; send only decides whether the CSMS is told as well. The
// time is taken once, so the sent event and the stored one carry the same stamp.
void CChargePointImpl::RaiseSecurityEvent(type::SecurityEvent eventType, bool send)
{
    const ocpp::type::DateTime time = utcNow();
    if (send) {
        msg::SecurityEventNotificationRequest event;
        event.type = eventType.toString();
        event.timestamp = time;
        m_proxy.Request(event, nullptr, false, 0, true, 1);
    }
    m_persistency.StoreSecurityEvent(eventType, m_bootEvent.bootId, time, QString());
}

// ---- backend connection -------------------------------------------------------------------

void CChargePointImpl::UpdateConnectionLed()
{
    // Each status other than Connected, a connection still being made included, shows as
    // disconnected.
    leds::COCPPLedInterface::sendLedEvent(m_linkStatus == WebsocketGatewayConnectionStatus::Connected
                                              ? leds::CloudConnected
                                              : leds::OcppConfiguredButDisconnected);
}

// Reached through the gateway's signal and called directly by Initialize and Shutdown with the
// status already held. The previous status is saved before it is overwritten, because the end of
// the method needs to know whether anything changed.
void CChargePointImpl::onGatewayConnectionStatusChanged(WebsocketGatewayConnectionStatus status)
{
    const WebsocketGatewayConnectionStatus previous = m_linkStatus;
    m_linkStatus = status;
    const S state = m_registration.state();
    qInfo("[ChargePointImpl] Gateway status %s in state %s", ocpp::ToString(status), StateName(state));
    const int threshold = m_model.OCPPCommCtrlr.OfflineThreshold.Value();
    if (status == WebsocketGatewayConnectionStatus::Connected) {
        // A profile that connects ends the permission to switch: later failed attempts find the
        // setting gone and stay with this profile until it is stored again.
        m_persistency.RemoveSetting(key(ocpp2::SettingKey::EnableConnectionProfileSwitching));
        m_errors.SetDtcPassive(CsmsConnectionFailed);
        m_errors.SetDtcPassive(WebsocketCommunicationError);
        m_errors.SetDtcPassive(CsmsConnectAttemptsExceeded);
        // The connection proves the new root certificate, so the backup of the old one is no
        // longer needed. Both places are cleared without asking which was used, since removing a
        // missing file does no harm.
        if (m_rootCheck.pending) {
            qInfo("[CChargePointImpl] New Installed Certificate Works After AdditionalRootCertificateCheck");
            m_rootCheck = RootCheck();
            QFile::remove(station::qpath(QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store_tmp.pem")));
            QFile::remove(
                station::qpath(QStringLiteral("/media/persistence/secrets/ocpp-20/rootcert/x509_ca_store_tmp.pem")));
        }
        // A station going down reports itself as not connected even though the link is up, and
        // changes neither LED nor state.
        if (state == S::ShuttingDown) {
            m_hub.SetOcppConnected(false);
            return;
        }
        UpdateConnectionLed();
        // The helper gets the time the current state was entered and the offline threshold, so the
        // next state can depend on how long the station was away.
        SwitchState(chargepoint::StateAfterLinkStatus(state, LinkStatus::Connected, m_registration.enteredMs(), now(),
                                                      threshold));
        m_hub.SetOcppConnected(true);
        return;
    }
    if (state != S::ShuttingDown)
        UpdateConnectionLed();
    m_hub.SetOcppConnected(false);
    // Steps in between, such as connecting, end here. Only a real disconnect counts as an attempt
    // with the new certificate or changes the state.
    if (status != WebsocketGatewayConnectionStatus::Disconnected)
        return;
    if (m_rootCheck.pending) {
        qInfo("[CChargePointImpl] Attempting the new Certificate after AdditionalRootCertificateCheck, Attempt[ %d of 3 ]",
              m_rootCheck.attempts);
        // Counted up before the comparison: at 2 the count becomes 3 and the new certificate is
        // tried further, at 3 it becomes 4 and the old one is put back.
        if (++m_rootCheck.attempts > 3) {
            qInfo("[CChargePointImpl] Maximum Attempts of AdditionalRootCertificateCheck Excedded, Falling Back to Old "
                  "Certificate");
            // The backup lies in a directory that depends on the active slot, so slot 1 and the
            // others do not restore each other's roots.
            const QString backup = station::qpath(
                m_hub.GetActiveConfigurationSlot() == 1
                    ? QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store_tmp.pem")
                    : QStringLiteral("/media/persistence/secrets/ocpp-20/rootcert/x509_ca_store_tmp.pem"));
            // One rename replaces the store: a failed move or a missing backup keeps the
            // current store rather than leave the station without any root.
            if (!QFile::exists(backup) || std::rename(backup.toLocal8Bit().constData(),
                                                      RootCaPath().toLocal8Bit().constData()) != 0)
                qWarning("[ChargePointImpl] No usable root certificate backup; the current root store stays");
            m_rootCheck = RootCheck();
        }
    }
    if (state == S::ShuttingDown)
        SwitchState(S::Offline); // rejected with its log line
    else
        SwitchState(chargepoint::StateAfterLinkStatus(state, LinkStatus::Disconnected, m_registration.enteredMs(),
                                                      now(), threshold));
    // Only a change to Disconnected ends the hold. The direct call in Initialize, with the same
    // status before and after, is no failed attempt.
    if (previous != WebsocketGatewayConnectionStatus::Disconnected)
        m_startupHold.End("The connection attempt ended without a registration");
}

void CChargePointImpl::onGatewayConnectionAttemptFailed(int attempts, ocpp::GatewayConnectError reason)
{
    m_startupHold.End("The first connection attempt failed");
    // Independent of the profile switch below, which has its own limit in the device model: 9
    // failed attempts set no code, 10 do.
    if (attempts >= 10)
        m_errors.SetDtcActive(CsmsConnectAttemptsExceeded);
    // The cases go by the numbers of GatewayConnectError, so a change in that enum's order would
    // set other error codes without any complaint at build time.
    switch (static_cast<int>(reason)) {
    case 2:
    case 6: m_errors.SetDtcActive(CsmsConnectionFailed); break;
    case 4:
    case 5:
        // Recorded but not sent, unlike the CSMS certificate event below, which is also queued for
        // the CSMS.
        m_errors.SetDtcActive(CsmsConnectionFailed);
        RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::InvalidChargingStationCertificate),
                           false);
        break;
    case 8:
        RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::InvalidCsmsCertificate), true);
        break;
    default: break;
    }
    auto& comm = m_model.OCPPCommCtrlr;
    const QVector<int>& priorityVector = comm.NetworkConfigurationPriority.Value();
    const QList<int> priority(priorityVector.begin(), priorityVector.end());
    std::int64_t switching = 0;
    chargepoint::SwitchConditions c;
    c.attemptsAllowed = comm.NetworkProfileConnectionAttempts.Value();
    c.connected = m_linkStatus == WebsocketGatewayConnectionStatus::Connected;
    c.failedAttempts = attempts;
    c.priorityCount = priority.size();
    // Switching needs the stored value 1; a missing setting or another number forbids it.
    c.switchingSetting =
        m_persistency.ReadSettingNumber(key(ocpp2::SettingKey::EnableConnectionProfileSwitching), switching)
        && switching == 1;
    if (!chargepoint::ShouldSwitchProfile(c))
        return;
    const int active = comm.ActiveNetworkProfile.Value();
    const int next = chargepoint::NextProfile(priority, active);
    qCritical("[ChargePointImpl] Gateway exceeded %d attempts to connect with the selected connection profile %d. "
              "Attempt to switch to the next profile %d",
              c.attemptsAllowed, active, next);
    type::NetworkConnectionProfile profile;
    // A next profile without a URL counts as missing, and profile 1 is made active instead.
    if (ReadProfile(next, profile)) {
        comm.ActiveNetworkProfile.SetValue(next, true);
    } else {
        comm.ActiveNetworkProfile.SetValue(1, true);
        ReadProfile(1, profile);
    }
    // Announced this time, because the time-out and the security profile change while the station
    // is running.
    ApplyProfileTimeouts(profile, true);
    // The key, certificate and roots belong to the profile now active, not to the one that failed.
    m_hub.UpdateSecretIds();
    // Starts from the parameters last used, so a field not set below keeps its value.
    ocpp::WSGatewayInitParameters p = m_gatewayParameters;
    p.url = QUrl(profile.ocppCsmsUrl);
    SetIdentityFiles(p);
    p.userName = m_model.SecurityCtrlr.Identity.Value();
    p.password = m_model.SecurityCtrlr.BasicAuthPassword.Value();
    p.securityProfile = profile.securityProfile;
    const QString ca = RootCaPath();
    // The path stays empty when the profile has no root file, so the gateway is not pointed at a
    // file that does not exist.
    p.caCertificatePath = QFile::exists(ca) ? ca : QString();
    p.pingInterval = comm.WebSocketPingInterval.Value();
    p.retryBackOffRepeatTimes = comm.RetryBackOffRepeatTimes.Value();
    // Stored before the signal, so a later reconnect uses the new profile and not the one that
    // failed.
    m_gatewayParameters = p;
    emit sigInitGateway(p);
}

// Carries out a reconnect that was put off. During a transaction the flag stays set, so a later
// call does it; it is cleared once the gateway has been asked, which gives one reconnect per
// request.
void CChargePointImpl::ReconnectWhenIdle()
{
    if (!m_reconnectPending)
        return;
    if (m_connector.HasTransaction()) {
        qInfo("[ChargePointImpl] Websocket reconnect will be executed after ongoing transaction");
        return;
    }
    emit sigInitGateway(m_gatewayParameters);
    m_reconnectPending = false;
}

// ---- peer services ------------------------------------------------------------------------

void CChargePointImpl::onNewRouteFound()
{
    qInfo("[ChargePointImpl] ConnectionManager found a new route that able to connect to the backend");
    emit sigStartBackendConnection();
}

void CChargePointImpl::onNoRouteFound()
{
    qInfo("[ChargePointImpl] ConnectionManager did not found any route that able to connect to the backend");
    emit sigNoRouteToConnect();
    // Without a route no connection attempt follows, so a card must not go on waiting for one.
    m_startupHold.End("No route to the CSMS");
}

void CChargePointImpl::onGracfullDisconnection()
{
    qInfo("[ChargePointImpl] ConnectionManager asks for gracefull disconnection to the backend");
    emit sigGracefulDisconnectFromBackend();
}

// The signal goes out only when the connection manager's interface exists and is valid; otherwise
// the shutdown goes on with a warning in the log.
void CChargePointImpl::onShutdownRequest()
{
    // The connection manager stops routing to the CSMS for a station that is going down.
    if (!m_networkController) {
        qWarning("[ChargePointImpl] ConnectionManager NetworkControllerIf is nullptr during onShutdownRequest!");
        return;
    }
    if (!m_networkController->isValid()) {
        qWarning("[ChargePointImpl] ConnectionManager service started but m_pNetworkControllerIf interface is not "
                 "valid during onShutdownRequest");
        return;
    }
    qInfo("[ChargePointImpl] OCPP is not ready to connect to the CSMS, Notifying the ConnectionManager");
    emit sigNotReadyToConnectToCSMS();
}

// The sleep request is answered under the application's name. With no system controller known
// there is nobody to answer.
void CChargePointImpl::ackReadyToSleep()
{
    if (m_power)
        m_power->ackSleep(QCoreApplication::applicationName(), true);
}

void CChargePointImpl::onWebsocketCommunicationError()
{
    // Set passive again by the next Connected status in onGatewayConnectionStatusChanged.
    m_errors.SetDtcActive(WebsocketCommunicationError);
}

void CChargePointImpl::onMessageDeSerializationFailed()
{
    m_errors.SetDtcActive(CsmsMessageNotDeserialized);
}

void CChargePointImpl::onCriticalDatabaseError()
{
    // In NormalOp the link can carry the stored messages away, so ending the running transaction
    // is enough and the connector stays in service. In the other states the messages cannot leave,
    // and the connector is disabled so that no new transaction adds to them.
    if (m_registration.state() == S::NormalOp) {
        qCritical("[ChargePointImpl] FATAL ERROR - Can't store transactional messages anymore. Any transaction will "
                  "stop. Must offload cached messages to CSMS before it can proceed");
        m_connector.StopTransaction(ocpp2_enum_decl::TriggerReasonEnum::AbnormalCondition,
                                    ocpp2_enum_decl::ReasonEnum::Other, std::nullopt);
    } else {
        qCritical("[ChargePointImpl] FATAL ERROR - Can't store transactional messages anymore. The Charge point must "
                  "connect to the CSMS in order to transfer cached messages. The connector will be disabled.");
        m_connector.Disable(ocpp2_enum_decl::TriggerReasonEnum::AbnormalCondition, ocpp2_enum_decl::ReasonEnum::Other);
    }
}

