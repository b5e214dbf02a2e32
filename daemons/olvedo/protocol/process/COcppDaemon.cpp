/*
 * Builds the objects of an OCPP 1.6 charge point process, wires them with queued signals and takes
 * them through start, reconnection and shutdown. Control runs from registering with persistency to
 * loading the settings, choosing a connection, starting the websocket gateway on its own thread
 * and taking the D-Bus service name. A few flags keep the steps in order: m_registered guards the
 * persistency login, m_connectionDataReceived records that connection details have arrived, and
 * m_started marks a running connection. New credentials or a failed TLS handshake stop the gateway
 * and clear m_started, so that a later onInitialized() can connect again.
 */
#include "process/COcppDaemon.h"
#include "process/ConnectionChoice.h"

#include "CChargePointImpl.h"

#include "buslink/tBusLink.h"
#include "certificates/CCertificateHelper.h"
#include "clients/branding/cBranding.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "config/CChargePointConfiguration.h"
#include "errors/cErrorHandler.h"
#include "keysmith/CSecurityModule.h"
#include "keysmith/KeyPaths.h"
#include "libCommon/CTimeProvider.h"
#include "link/CWSGateway.h"
#include "link/ProcessSignals.h"
#include "logs/CLogsHandler.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "station/runtime.h"
#include "service/COCPPDbusService.h"
#include "setup/CSystemBasedSetup.h"
#include "store/CDatabase.h"
#include "vaultclient/VaultClient.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QUrl>

#include <csignal>

namespace {

const QString kServiceName = QStringLiteral("de.velmora.OCPP");
const QString kUsernameKey = QStringLiteral("Username");
// This record is only read to move an old plain password into the enciphered file, and then
// deleted; new passwords are not written under it.
const QString kPasswordKey = QStringLiteral("Password");
constexpr int kRegisterRetryMs = 1000;
// stopGateway() blocks its caller for up to this long. Together with the charge point's allowance,
// a full shutdown can spend 3000 + 2000 = 5000 ms in these two waits alone.
constexpr int kGatewayStopWaitMs = 2000;
constexpr int kChargePointShutdownWaitMs = 3000;
const QString kOcppVersion = QStringLiteral("1.6");

QString keyBlobPath()
{
    return station::qpath(QStringLiteral("/media/persistence/secrets/caam_key_blob.bin"));
}

// The CSMS password, enciphered with the hardware-bound key, never in the persistency service.
QString passwordPath()
{
    return station::qpath(QStringLiteral("/media/persistence/secrets/ocpp16-basic-auth.bin"));
}

} // namespace

// The bus feeds the persistency proxy, the proxy feeds the link and the link feeds the vault. C++
// initialises members in the order of their declaration, so the class must declare them in this
// order too.
COcppDaemon::COcppDaemon(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_configPath(station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config")))
    , m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_persistencyProxy(
          std::make_unique<PersistencyDbusInterface>(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), m_bus))
    , m_persistencyLink(std::make_unique<cBusLink>(*m_persistencyProxy))
    , m_vault(std::make_unique<PersClient::VaultClient>(*m_persistencyLink))
    , m_watcher(QString(), m_bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
{
    auto* faultwarden = new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), m_bus);
    m_troubleCodeLink = std::make_unique<tBusLink<FaultwardenDbusInterface>>(faultwarden);
    m_errorHandler = std::make_unique<cErrorHandler>(*m_troubleCodeLink);
    m_setup = std::make_unique<CSystemBasedSetup>(m_vault.get());
    m_configuration = std::make_unique<ocpp::CChargePointConfiguration>(m_vault.get());
    // The store gets plain pointers to the setup, the configuration and the vault, so all three
    // must exist before this line.
    m_store = std::make_unique<CDatabase>(m_setup.get(), m_configuration.get(), m_vault.get());
    m_gateway = std::make_unique<ocpp16::CWSGateway>();
    cBranding& branding = *cBranding::instance();
    m_time = std::make_unique<libCommon::CTimeProvider>();
    m_certificates = std::make_unique<CCertificateHelper>(*m_time, *m_configuration, *m_store, branding);
    cp16::CChargePointParts parts;
    parts.certificateJobs = m_certificates.get();
    parts.errors = m_errorHandler.get();
    // The destructor deletes this parent and not the charge point itself; a QObject deletes its
    // children along with it.
    m_chargePointParent = new QObject;
    m_chargePoint = new CChargePointImpl(*m_gateway, *m_configuration, *m_store, m_bus, *m_vault, std::move(parts),
                                         m_chargePointParent);
    m_logs = std::make_unique<CLogsHandler>(*m_store, *m_vault, *m_errorHandler, m_chargePoint->proxy(),
                                            m_chargePoint->sysLogManager(), branding);
    // The two objects need each other: the log handler takes the charge point's proxy and log
    // manager in its constructor, so the charge point is built first and learns of the handler
    // here. The destructor undoes this link before the handler goes.
    m_chargePoint->setLogsHandler(m_logs.get());
    m_service = std::make_unique<COCPPDbusService>(m_bus, m_store.get());
    setupSignalHandler(QStringLiteral("OCPP"));
    // The framework's handler takes SIGTERM too: ours goes back at once, so that a SIGTERM
    // before the process object is published still ends the program at once.
    ocpp16::InstallSignalHandler(SIGTERM);

    // A queued slot runs later, from the event loop of the receiver's thread, and the sender does
    // not wait for it. Signals emitted while this constructor still runs are therefore handled
    // only once the loop is running. Arguments are copied into the event, so their types must be
    // known to Qt's meta-type system.
    const auto queued = Qt::QueuedConnection;
    CChargePointImpl* cp = m_chargePoint;
    COCPPDbusService* service = m_service.get();
    cErrorHandler* errors = m_errorHandler.get();
    CDatabase* store = m_store.get();
    ocpp16::CWSGateway* gateway = m_gateway.get();
    connect(this, &COcppDaemon::sigShutdown, this, &COcppDaemon::onShuttingDown, queued);
    connect(m_setup.get(), &CSystemBasedSetup::sigUpdateFvkDB, store, &CDatabase::OnSetFvkValue, queued);
    // A setup waiting for the co-processor is judged once the co-processor is initialised.
    connect(m_setup.get(), &CSystemBasedSetup::sigSetupCompleted, this,
            [this] { emit sigNewErrorOccured(ocpp16::ErrorId(0), false); }, queued);
    connect(m_setup.get(), &CSystemBasedSetup::sigSetupFailed, this,
            [this] { emit sigNewErrorOccured(ocpp16::ErrorId(0), true); }, queued);
    // Connected ahead of the charge point's slot for the same signal, so the call that loads the
    // settings is posted first.
    connect(this, &COcppDaemon::persistencyInitialized, this, &COcppDaemon::onPersistencyInitialized, queued);
    connect(store, &CDatabase::sigUpdate, service, &COCPPDbusService::onDatabaseUpdate, queued);
    connect(store, &CDatabase::sigUpdate, cp, &CChargePointImpl::onDatabaseDataUpdated, queued);
    connect(store, &CDatabase::sigUpdateStateChanged, cp, &CChargePointImpl::onUpdateStateChanged, queued);
    // Last of the three receivers of this signal: the service and the charge point have their
    // calls posted before the daemon's own slot, which may open the connection.
    connect(store, &CDatabase::sigUpdate, this, &COcppDaemon::onDatabaseDataUpdated, queued);
    connect(this, &COcppDaemon::persistencyInitialized, cp, &CChargePointImpl::onPersistancyInitAvailability, queued);
    connect(cp, &CChargePointImpl::sigNewErrorOccured, errors, &cErrorHandler::onNewError, queued);
    connect(gateway, &ocpp16::CWSGateway::sigNewErrorOccured, errors, &cErrorHandler::onNewError, queued);
    // The slot stops the gateway thread and waits for it. Run directly from that thread it would
    // wait for itself, so this connection has to stay queued.
    connect(gateway, &ocpp16::CWSGateway::sigSSLHandshakeFailed, this, &COcppDaemon::onGWSSLHandshakeFailed, queued);
    connect(this, &COcppDaemon::sigNewErrorOccured, errors, &cErrorHandler::onNewError, queued);
    connect(service, &COCPPDbusService::sigInternNewRFIDTag, cp, &CChargePointImpl::onTagInfo, queued);
    connect(service, &COCPPDbusService::sigInternNewPnCInfo, cp, &CChargePointImpl::onNewPnCDetails, queued);
    connect(m_persistencyProxy.get(), &PersistencyDbusInterface::FactoryResetReinit, cp,
            [cp](int) { cp->onFactoryReset(); }, queued);
    // Certificate requests and CSRs reach the charge point through the certificates room.
    connect(service, &COCPPDbusService::sigInternTriggerCSR, cp, &CChargePointImpl::onTriggerCSRGen, queued);
    connect(service, &COCPPDbusService::sigInternTriggerGet15118EVCertificateRequest, cp,
            &CChargePointImpl::onGet15118EVCertificate, queued);
    connect(service, &COCPPDbusService::sigInternNewBasicAuthDetails, this, &COcppDaemon::onNewBasicAuthDetails, queued);
    connect(cp, &CChargePointImpl::sigInternGot15118EVCertificateResponse, service,
            &COCPPDbusService::onInternGotIso15118EVCertificateResponse, queued);
    connect(cp, &CChargePointImpl::sigShutdownRequested, this, &COcppDaemon::onSystemShutdown, queued);
    connect(m_certificates.get(), &CCertificateHelper::sigDTCError, errors, &cErrorHandler::onNewError, queued);
    connect(m_chargePoint->sysLogManager().get(), &Adaptors::CSysLogManagerDBusInterfaceAdaptor::sigCompressionFinished,
            m_logs.get(), &CLogsHandler::OnLogFileReady, queued);
    connect(faultwarden, &FaultwardenDbusInterface::SigUpdatedDTCs, errors, &cErrorHandler::onUpdatedDtcsList, queued);
    connect(errors, &cErrorHandler::sigUpdatedErrorCodeList, cp, &CChargePointImpl::onUpdatedErrorCodeList, queued);
    connect(errors, &cErrorHandler::sigUpdatedFatalErrorCodeList, cp, &CChargePointImpl::onUpdatedFatalErrorCodeList,
            queued);
    connect(this, &COcppDaemon::sigConnectionUri, m_configuration.get(),
            &ocpp::CChargePointConfiguration::onSetConnectionUri, queued);
    // From here on, queued calls to the gateway run on m_gatewayThread and stay pending until
    // onInitialized() starts that thread. An object can only be moved like this while it has no
    // parent.
    gateway->moveToThread(&m_gatewayThread);
    connect(cp, &CChargePointImpl::sigReadyToConnectToCSMS, service, &COCPPDbusService::OnReadyToConnectToCSMS, queued);
    connect(cp, &CChargePointImpl::sigNotReadyToConnectToCSMS, service, &COCPPDbusService::OnNotReadyToConnectToCSMS,
            queued);
    connect(m_configuration.get(), &ocpp::CChargePointConfiguration::sigVehicleConnectionTimeoutChanged, service,
            &COCPPDbusService::sigVehicleConnectionTimeoutChanged, queued);
    // The signal carries two key numbers, which are turned into paths here. With the gateway as
    // context object, the lambda runs on the gateway's thread.
    connect(store, &CDatabase::sigUpdatePaths, gateway,
            [gateway](int certificate, int key) {
                gateway->onCertPathChanged(KeyPaths::eSecureKeyPath(certificate), KeyPaths::eSecureKeyPath(key));
            },
            queued);

    // Each failed attempt arms the timer once more, so there is at most one pending retry.
    m_registerRetry.setSingleShot(true);
    m_registerRetry.setInterval(kRegisterRetryMs);
    connect(&m_registerRetry, &QTimer::timeout, this, &COcppDaemon::registerPersistency);

    m_errorHandler->init();
    // Must follow the connections above: a first attempt that succeeds emits
    // persistencyInitialized at once, and a signal without receivers is lost.
    registerPersistency();
    onInitDone();
}

// Tears down users before what they use. The gateway thread stops first, the charge point lets go
// of the log handler before that is destroyed, and the certificate helper outlives the charge
// point, which was given a pointer to it.
COcppDaemon::~COcppDaemon()
{
    stopGateway();
    m_service.reset();
    m_chargePoint->setLogsHandler(nullptr);
    m_logs.reset();
    delete m_chargePointParent;
    // Waits for its running jobs, which report to nobody any more.
    m_certificates.reset();
}

// RequestExit() is called from the caller's thread, not the gateway's. If the thread was never
// started, wait() returns at once, so this also works before the first connection.
void COcppDaemon::stopGateway()
{
    m_gateway->RequestExit();
    m_gatewayThread.exit(0);
    m_gatewayThread.wait(kGatewayStopWaitMs);
}

// Repeats itself through the retry timer until the vault accepts the application. Once registered
// it does nothing, so a caller that wants a new registration must clear m_registered first.
void COcppDaemon::registerPersistency()
{
    if (m_registered)
        return;
    if (m_vault->registerApp(applicationName())) {
        m_registered = true;
        qInfo("[OcppDaemon] Successfully registered with persistency");
        emit persistencyInitialized();
        return;
    }
    qWarning("[OcppDaemon] Could not register with persistency, retry...");
    m_registerRetry.start();
}

void COcppDaemon::onPersistencyInitialized()
{
    // Once per start: a re-registration after new credentials loads the values again, with
    // the readers already running.
    if (!m_readersStarted) {
        m_store->StartSyncThreads(&m_bus);
        m_readersStarted = true;
    }
    // Repeated after every registration, so that values changed in the meantime are picked up.
    m_configuration->LoadConfiguration(station::qpath(QStringLiteral("/etc/config/branding/OcppCPConfiguration.json")));
    migratePlainPassword();
    qInfo("[OcppDaemon] Connection to persistency established, loading settings");
    if (m_setup->initialize(m_bus, m_configPath)) {
        emit sigNewErrorOccured(ocpp16::ErrorId(0), false);
        onInitialized();
    } else {
        // Not a fault: a setup still waiting for the co-processor's identity (a station starts
        // its co-processor beside this daemon), or one loaded at an earlier registration.
        if (!m_setup->waitsForCoprocessor() && !m_setup->isValid())
            emit sigNewErrorOccured(ocpp16::ErrorId(0), true);
        qWarning("[OcppDaemon] Could not initialize setup");
        // Loading again after new credentials: the system controller's settings are known.
        if (m_connectionDataReceived)
            onInitialized();
    }
    m_service->OcppDBusApp();
    // Until this is set, an update of the connection details may start the connection but does not
    // touch the service name; registerServiceName() below then decides with the settings loaded.
    m_settingsLoaded = true;
    registerServiceName();
}

// A missing version does not count as another one. With the stored version "1.6" or an empty one
// this gives false, with "2.0.1" it gives true. The comparison is exact, so "1.6.0" would count as
// another version.
bool COcppDaemon::settingsForOtherVersion()
{
    const QString version = m_store->GetOcppConnectionDetails().OcppVersion;
    return !version.isEmpty() && version != kOcppVersion;
}

void COcppDaemon::registerServiceName()
{
    if (!m_bus.isConnected()) {
        qWarning("[OcppDaemon] Could not connect to DBus");
        return;
    }
    // Once a connection is started, the name is kept even if the stored version changes.
    if (settingsForOtherVersion() && !m_started) {
        // Peers take "de.velmora.OCPP" before the other OCPP daemon's name: while the station's
        // settings choose that one, the name stays free.
        if (m_nameRegistered && m_bus.unregisterService(kServiceName))
            m_nameRegistered = false;
        qInfo("[OcppDaemon] The station's OCPP version is another one, service name not taken");
        return;
    }
    // Checked only after the version test, because that branch must still be reached with the name
    // held in order to release it.
    if (m_nameRegistered)
        return;
    // A query that fails counts as "no owner"; the registration below then gives the answer.
    if (quorra::nameHasOwner(m_bus, kServiceName).value_or(false)) {
        qInfo("[OcppDaemon] Interface already registered!");
        return;
    }
    // After a failure the flag stays false, and the next update of the connection details tries
    // again.
    m_nameRegistered = m_bus.registerService(kServiceName);
    if (m_nameRegistered)
        qInfo("[OcppDaemon] Succesfully registered DBus Service");
    else
        qInfo("[OcppDaemon] Could not register service");
}

// Called from several places, whenever something needed for a connection may have become
// available. m_started makes repeated calls harmless, and the early returns below leave it false
// so that a later call can still connect.
void COcppDaemon::onInitialized()
{
    if (m_started)
        return;
    qInfo("[OcppDaemon] Initialized");
    const ocpp16::ConnectionChoice choice = ocpp16::ChooseConnection(
        m_configuration->GetNetworkConfigurationPriority(), *m_setup, m_connectionDataReceived,
        m_store->GetOcppConnectionDetails());
    if (choice.kind == ocpp16::ConnectionChoice::OtherVersion) {
        // The station talks to its CSMS with the other OCPP daemon.
        qInfo("[OcppDaemon] connection settings are for OCPP %s, not connecting",
              qPrintable(m_store->GetOcppConnectionDetails().OcppVersion));
        return;
    }
    if (choice.kind == ocpp16::ConnectionChoice::None) {
        qWarning("[OcppDaemon] neither received connection data from sysCtrl yet nor using default connection "
                 "settings. Abort init.");
        return;
    }
    const QUrl& url = choice.url;
    emit sigConnectionUri(url.toString());
    // The user info is left out of the log because a URL can carry a user name and password.
    qInfo() << "[OcppDaemon] Connect to " << url.toString(QUrl::RemoveUserInfo);
    const QString rootCa = KeyPaths::GetSecretFilePath(KeyPaths::eSecureKeyPath(m_store->GetSecureKeyPath(QStringLiteral("Root_CAFile"))));
    m_started = true;
    // The gateway is given its target before its thread starts, so the data is in place when the
    // event loop begins.
    m_gateway->ConnectTo(url, choice.user, choice.password, rootCa);
    m_gatewayThread.start(QThread::InheritPriority);
    // Runs again after every gateway restart, not just at the first start.
    m_chargePoint->onInitialized(m_watcher);
    m_store->SetOcppInitialized(true);
}

// Connection first, name second: registerServiceName() looks at m_started, which onInitialized()
// may just have set. While a connection is running, new details do not change it, since
// onInitialized() returns at once.
void COcppDaemon::onDatabaseDataUpdated(DatabaseId id)
{
    if (id != eOcppConnectionDetails)
        return;
    m_connectionDataReceived = true;
    onInitialized();
    if (m_settingsLoaded)
        registerServiceName();
}

void COcppDaemon::onGWSSLHandshakeFailed()
{
    qWarning("[COcppDaemon] SSL Problems, restart the GW");
    stopGateway();
    // Without this onInitialized() would return immediately. The connection and the root
    // certificate path are looked up afresh, while the registration with persistency stays as it
    // is.
    m_started = false;
    onInitialized();
}

// Details are taken only as a complete pair and only while registered; those arriving during a
// registration retry are dropped. The user name goes to the vault, the password to the enciphered
// file, and the reset at the end makes the daemon load and connect again.
void COcppDaemon::onNewBasicAuthDetails(QString username, QString password)
{
    if (!m_registered || username.isEmpty() || password.isEmpty())
        return;
    m_vault->storeValue(kUsernameKey, username, true, true, PersClient::MetadataSurviveFlagType(0));
    if (!storePassword(password))
        qWarning("[OcppDaemon] Could not store the CSMS password");
    onFactoryReset();
}

// Gives true only if the file was enciphered and its access then narrowed to reading and writing
// by the owner. migratePlainPassword() relies on this before it deletes the plain record.
bool COcppDaemon::storePassword(const QString& password)
{
    const QString path = passwordPath();
    const QByteArray encoded = QFile::encodeName(path);
    CSecurityModule module(QFile::encodeName(keyBlobPath()).constData());
    // The length handed over is in UTF-8 bytes, not characters: "für" has three characters but
    // four bytes.
    const QByteArray text = password.toUtf8();
    if (!module.Encrypt(text.constData(), unsigned(text.size()), encoded.constData()))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Runs at every load of the settings, but after one successful move there is no record left and it
// returns early.
void COcppDaemon::migratePlainPassword()
{
    QString plain;
    if (!m_vault->read(kPasswordKey, plain, QString()) || plain.isEmpty())
        return;
    // The plain record goes only once the enciphered file is in place; after a failure it stays
    // and the next load tries again.
    if (storePassword(plain))
        m_vault->deleteRecord(kPasswordKey);
}

// Stops the gateway and registers anew. Success leads through persistencyInitialized back to
// onPersistencyInitialized(), which loads the settings and connects.
void COcppDaemon::onFactoryReset()
{
    stopGateway();
    // The reloading that follows reconfigures and restarts the gateway.
    m_started = false;
    // Must be cleared before the call below, which otherwise returns without registering.
    m_registered = false;
    registerPersistency();
}

// With onlyDisable the charge point and the gateway are stopped but the process goes on; m_started
// keeps its value, so connection details arriving later do not start the gateway again. Otherwise
// the whole process is brought down, with the bus connection closed last.
void COcppDaemon::onShuttingDown(int retCode, bool onlyDisable)
{
    qInfo("[OcppDaemon] OCPP CP application will shut down");
    m_chargePoint->onShuttingDown(kChargePointShutdownWaitMs);
    if (onlyDisable) {
        stopGateway();
        qInfo("[OcppDaemon] Waiting for websocket gateway to stop");
        return;
    }
    qInfo("[OcppDaemon] Waiting for V2G and CAN tasks to finish");
    m_store->StopSyncThreads();
    stopGateway();
    qInfo("[OcppDaemon] Waiting for websocket gateway to stop");
    qInfo("[OcppDaemon] Stopping");
    m_chargePoint->onShutdownRequest();
    // The jobs share the named bus connection that is closed next, and the process ends
    // without deleting them.
    m_logs->stopUploads();
    // Jobs that do not finish are only logged; the shutdown carries on.
    if (!m_certificates->waitForJobs())
        qWarning("[OcppDaemon] Certificate jobs still running at shutdown");
    QDBusConnection::disconnectFromBus(m_bus.name());
    exit(retCode);
}

// A shutdown requested by the charge point is a full one with exit code 0.
void COcppDaemon::onSystemShutdown()
{
    onShuttingDown(0, false);
}
