#include "core/daemon/cDaemon.h"

#include "core/daemon/PlcScripts.h"
#include "core/limits/SeccUtils.h"
#include "core/store/cDatabase.h"
#include "vas/service/cILFServices.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "types/sysctrl/FactoryResetMethod.h"
#include "vaultclient/VaultClient.h"

#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#ifndef BRANNOCK_COMMIT
#define BRANNOCK_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef BRANNOCK_BUILD_TIME
#define BRANNOCK_BUILD_TIME "1970-01-01 00:00:00"
#endif

namespace {
const char* const kServiceName = "de.tolvik.SCC";
const char* const kPersistencyService = "de.tolvik.PMNG";
const char* const kVersion = "2.0.1";
const char* const kPlcScript = "/usr/bin/setV2GPLC.sh";
const char* const kSwitchPibScript = "/usr/bin/switchpib.sh";
const char* const kPibInfoScript = "/usr/bin/readPibFileInfo.sh";
constexpr int kPlcUpdateTimeoutMs = 20000;
} // namespace

cDaemon::cDaemon(int& argc, char** argv)
    : CProcess(argc, argv), m_bus(station::connectPrivateBus(QStringLiteral("/"))),
      m_readerBus(station::connectPrivateBus(QStringLiteral("/")))
{
    m_persistencyThread = new QThread();
    m_persistencyProxy =
        new PersistencyDbusInterface(QLatin1String(kPersistencyService), QStringLiteral("/"), m_bus);
    m_persistencyLink = new cBusLink(*m_persistencyProxy);
    m_persistency = new PersClient::VaultClient(*m_persistencyLink);

    m_database = new cDatabase();

    DLT_Logs* dlt = DLT_Logs::getInstance();
    dlt->DLT_init(QStringLiteral("SECC"), QStringLiteral("Brannock Application"));
    dlt->RegisterContext(QStringLiteral("SCC"), QStringLiteral("SCC Deamon Context"));
    setApplicationName(QStringLiteral("Brannock Application"));
    setApplicationVersion(QLatin1String(kVersion));
    setObjectName(QStringLiteral("MainOfALL"));
    qInfo().noquote() << "[cDaemon]" << QFileInfo(QCoreApplication::arguments().value(0)).fileName()
                      << "started - Version:" << kVersion << ", sha:" << BRANNOCK_COMMIT
                      << ", built on:" << BRANNOCK_BUILD_TIME << "(UTC)";

    parseCommandLine();
    findAddresses();

    m_persistencyLink->moveToThread(m_persistencyThread);
    m_persistencyThread->start();
    m_persistencyThread->setObjectName(QStringLiteral("PersistencyProxy"));
    m_database->setEVSEMacAddress(readEvseMac(evseMacAddressPath()));

    connect(m_persistencyProxy, SIGNAL(FactoryResetReinit(int)), this, SLOT(factoryReset()));
    connect(m_database, &iDatabase::sigUpdatedDatabaseData, this, &cDaemon::onDatabaseUpdate,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

    setupSignalHandler(QStringLiteral("SECC"));
    startValueAddedServices();

    registerPersistency();

    m_plcUpdateTimer = new QTimer(this);
    m_plcUpdateTimer->setSingleShot(true);
    connect(m_plcUpdateTimer, &QTimer::timeout, this,
            [] { qWarning() << "[cDaemon] Timeout Updating the V2G PLC State!"; });
    readV2GPLCState();

    m_dbusStartTimer = new QTimer();
    m_dbusStartTimer->setSingleShot(true);
    connect(m_dbusStartTimer, &QTimer::timeout, this, &cDaemon::onDBusStartTimeout);
    m_dbusStartTimer->start(kDBusStartDelayMs);

    onInitDone();
}

cDaemon::~cDaemon()
{
    delete m_dbusStartTimer;
    stopValueAddedServices();
    m_persistencyThread->quit();
    m_persistencyThread->wait();
    delete m_persistency;
    delete m_persistencyLink;
    delete m_persistencyProxy;
    delete m_persistencyThread;
    delete m_database;
}

void cDaemon::parseCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Wallbox - Brannock Application"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption interfaceOption(QStringList{QStringLiteral("i"), QStringLiteral("interface")},
                                             QStringLiteral("Assigned PLC's network interface for V2G"),
                                             QStringLiteral("Wallbox's V2G Network Interface"));
    const QCommandLineOption testOption(QStringList{QStringLiteral("t"), QStringLiteral("test")},
                                        QStringLiteral("If present, use only port 15118 for V2G communication"));
    parser.addOption(interfaceOption);
    parser.addOption(testOption);
    if (!parser.parse(QCoreApplication::arguments()))
        qWarning().noquote() << "[cDaemon] Unknown commmand line option used - " << parser.unknownOptionNames();
    if (parser.isSet(interfaceOption))
        m_interface = parser.value(interfaceOption);
    else
        qCritical() << "[cDaemon] Invalid usage. Expected -i <interface> [-t]";
    m_fixedPort = parser.isSet(testOption);
}

QString cDaemon::linkLocalAddress(const QStringList& addresses, const QString& interfaceName)
{
    const QRegularExpression pattern(QStringLiteral("(fe80::.*)%") + interfaceName,
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QString& address : addresses) {
        const QRegularExpressionMatch match = pattern.match(address);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

void cDaemon::findAddresses()
{
    QStringList ipv6;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            ipv6 << address.toString();
    m_ipv6 = linkLocalAddress(ipv6, m_interface);
    m_mac = QNetworkInterface::interfaceFromName(m_interface).hardwareAddress();
    qInfo().noquote() << "[cDaemon] Using Interface " << m_interface << " with MAC Address " << m_mac
                      << " and IPv6 address " << m_ipv6;
}

qint64 cDaemon::plugSessionFrom(int high, int low)
{
    // Both halves are stored as unsigned; going through int must not sign-extend them.
    return static_cast<qint64>((static_cast<quint64>(static_cast<quint32>(high)) << 32)
                               | static_cast<quint64>(static_cast<quint32>(low)));
}

void cDaemon::registerPersistency()
{
    if (m_registered)
        return;
    if (!m_persistency->registerApp(QFileInfo(QCoreApplication::applicationFilePath()).fileName())) {
        qWarning() << "[cDaemon] Could not register with persistency:";
        QTimer::singleShot(kPersistencyRetryMs, this, &cDaemon::registerPersistency);
        return;
    }
    m_registered = true;
    qWarning() << "[cDaemon] Successfully registered with persistency.";
    readPersistentValues();
    Q_EMIT reloadParameters();
    Q_EMIT persistencyInitialized();
}

iDatabase* cDaemon::database() const
{
    return m_database;
}

PersClient::iVaultClient* cDaemon::persistency() const
{
    return m_persistency;
}

void cDaemon::readPersistentValues()
{
    int simulation = 0;
    m_persistency->read(QStringLiteral("SimulationOnOff"), simulation, 0);
    if (simulation == 1) {
        qInfo() << "[cDaemon] Start Simulation because persistency";
        m_database->startSimulation();
    }
    int high = 0;
    int low = 0;
    m_persistency->read(QStringLiteral("PlugSessionEx"), high, 0);
    m_persistency->read(QStringLiteral("PlugSession"), low, 0);
    m_database->setPlugSession(plugSessionFrom(high, low));
    int duration = 0;
    m_persistency->read(QStringLiteral("CumulativeChargingDuration"), duration, 0);
    m_database->setCumulativeChargingDuration(duration);
    int pvMode = 0;
    m_persistency->read(QStringLiteral("PVExcessMode"), pvMode, 0);
    m_database->setPVExcessMode(pvMode);
    uint plcState = 0;
    m_persistency->read(QStringLiteral("PLCState"), plcState, 0u);
    m_plcStateUndefined = plcState == 0;
    if (plcState != 0) {
        const QString text = plc::persistedStateName(plcState);
        qInfo().noquote() << "[cDaemon] Persistency value of the PLC State is" << text;
    } else {
        qWarning() << "[cDaemon] Undefined PLC State! Waiting for the EepHlcGlobalEnabled value...";
    }
}

void cDaemon::factoryReset()
{
    qWarning() << "[cDaemon] Received factory init - teardown and reinitialize";
    m_registered = false;
    resetPersistentValues();
    registerPersistency();
}

void cDaemon::resetPersistentValues()
{
    // The counters outlive a factory reset; the modes start afresh.
    const quint64 plugSession = static_cast<quint64>(m_database->getPlugSession());
    const auto store = [this](const char* key, uint value, PersClient::MetadataSurviveFlagType survive) {
        if (!m_persistency->storeValue(QLatin1String(key), value, true, true, survive))
            qWarning() << "[cDaemon] Could not store" << key << "in persistency";
    };
    store("PlugSession", static_cast<uint>(plugSession & 0xffffffffu), PersClient::SurviveFlagCleared);
    store("PlugSessionEx", static_cast<uint>(plugSession >> 32), PersClient::SurviveFlagCleared);
    store("CumulativeChargingDuration", static_cast<uint>(m_database->getCumulativeChargingDuration()),
          PersClient::SurviveFlagCleared);
    store("PVExcessMode", 0u, PersClient::SurviveFlagCleared);
    store("PLCState", 0u, PersClient::SurviveFlagCleared);

    const auto method = static_cast<sysCtrl::eFactoryResetMethod>(m_database->getFactoryResetMethod());
    qInfo().noquote() << "[cDaemon] factoryReset, method:"
                      << QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().valueToKey(method);
    if (method != sysCtrl::factoryResetByRotarySwitch && method != sysCtrl::factoryResetByUds
        && method != sysCtrl::factoryResetByInstaller)
        return;
    store("GridSettingsEnabled", 0u, PersClient::SurviveFlagSet);
    m_persistency->deleteRecord(QStringLiteral("GridRegulation"));
    if (!m_persistency->deleteRecord(QStringLiteral("CustomGridConfigurations")))
        qInfo() << "[cDaemon] Grid Config data couldn't remove from persistency";
}

void cDaemon::publishHlcPossible()
{
    // While an EEPROM value is awaited, HLC is not possible even with the modem on.
    m_database->setSeccHlcRequest(m_database->getIsV2GPLCEnabled() && !m_plcStateUndefined);
}

void cDaemon::onDBusStartTimeout()
{
    qInfo() << "[cDaemon] onDBusStartTimer expired";
    registerDBusService();
}

void cDaemon::registerDBusService()
{
    if (m_dbusStartTimer) {
        m_dbusStartTimer->disconnect();
        m_dbusStartTimer->deleteLater();
        m_dbusStartTimer = nullptr;
    }
    if (!m_bus.isConnected()) {
        qWarning() << "[cDaemon] Could not connect to DBus";
        return;
    }
    const QString name = QLatin1String(kServiceName);
    if (m_bus.interface()->isServiceRegistered(name)) {
        qWarning() << "[cDaemon] Interface already registered!";
        return;
    }
    if (!m_bus.registerService(name))
        return;
    qWarning() << "[cDaemon] Successfully registered DBus Service";
    Q_EMIT dbusServiceRegistered();
    qWarning() << "[cDaemon] Successfully initialised DBus values";
}

QProcess* cDaemon::startScript(const QString& fixedPath, const QStringList& arguments, bool pibInfo)
{
    auto* process = new QProcess();
    connect(process, &QProcess::readyReadStandardError, this, &cDaemon::printV2GProcessOutput);
    if (pibInfo)
        connect(process, &QProcess::readyReadStandardOutput, this, &cDaemon::printPibInfoProcessOutput);
    else
        connect(process, &QProcess::readyReadStandardOutput, this, &cDaemon::printV2GProcessOutput);
    connect(process, &QProcess::errorOccurred, this, &cDaemon::printV2GProcessError);
    // A script that cannot start never finishes: release it here.
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    process->start(station::qpath(fixedPath), arguments, QIODevice::ReadWrite);
    return process;
}

void cDaemon::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId != iDatabase::UPID_EepHlcGlobalEnabled)
        return;
    qInfo() << "[cDaemon] UPID_EepHlcGlobalEnabled";
    uint persisted = 0;
    m_persistency->read(QStringLiteral("PLCState"), persisted, 0u);
    if (!plc::hlcEnableSwitches(persisted, m_plcStateUndefined))
        return;
    m_plcStateUndefined = false;
    const bool enable = m_database->getEepHlcGlobalEnabled();
    qInfo().noquote() << "[cDaemon] Setting the V2G PLC State to" << (enable ? "Enabled" : "Disabled");
    reqV2GPLCStateUpdate(enable);
}

void cDaemon::readV2GPLCState()
{
    QProcess* process = startScript(QLatin1String(kPlcScript), {}, false);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &cDaemon::readV2GPLCStateProcessResult);
}

void cDaemon::readV2GPLCStateProcessResult(int retCode, QProcess::ExitStatus retStatus)
{
    const char* sig = "void cDaemon::readV2GPLCStateProcessResult(int, QProcess::ExitStatus)";
    if (retStatus == QProcess::CrashExit) {
        qWarning().noquote() << sig << "process crashed";
        return;
    }
    uint persisted = 0;
    m_persistency->read(QStringLiteral("PLCState"), persisted, 0u);
    qInfo().noquote() << sig << "returnCode:" << retCode;
    const plc::StartupState state = plc::startupState(persisted, retCode);
    if (state.enabled)
        m_database->setIsV2GPLCEnabled(*state.enabled);
    if (state.outOfSync)
        qWarning() << "[cDaemon] Persistency value of the PLC State and the PLC PIB links are out of sync!";
    else if (state.undefined)
        qInfo() << "[cDaemon] Either a factory reset was performed or this is the first boot of the system. "
                   "Waiting for the EepHlcGlobalEnabled value...";
    if (state.undefined)
        m_plcStateUndefined = true;
    qInfo().noquote() << "[cDaemon] Persistency value of the PLC State is" << plc::persistedStateName(persisted)
                      << "and the readV2GPLCState is" << plc::queriedStateName(retCode);
    publishHlcPossible();
    readQCAPibFileInfo();
}

void cDaemon::reqV2GPLCStateUpdate(bool reqV2GPLCState)
{
    if (m_plcUpdateTimer->isActive()) {
        qWarning() << "[cDaemon] Unable to update V2G PLC State. The previous V2G PLC state update request is still "
                      "ongoing...";
        return;
    }
    m_requestedPlcState = reqV2GPLCState;
    m_plcUpdateTimer->start(kPlcUpdateTimeoutMs);
    QProcess* process =
        startScript(QLatin1String(kPlcScript), {reqV2GPLCState ? QStringLiteral("1") : QStringLiteral("0")}, false);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &cDaemon::setV2GPLCProcessResult);
}

void cDaemon::setV2GPLCProcessResult(int retCode, QProcess::ExitStatus retStatus)
{
    const char* sig = "void cDaemon::setV2GPLCProcessResult(int, QProcess::ExitStatus)";
    if (retStatus == QProcess::CrashExit) {
        if (svc().isWarningEnabled())
            qCWarning(svc).noquote() << sig << "Invokation of scripts to change V2G PLC state crashed";
        m_requestedPlcState = m_database->getIsV2GPLCEnabled();
    } else {
        qInfo().noquote() << sig << "returnCode:" << retCode;
        if (retCode == 0) {
            m_database->setIsV2GPLCEnabled(m_requestedPlcState);
            m_persistency->storeValue(QStringLiteral("PLCState"), m_requestedPlcState ? 1u : 2u, true, true,
                                      PersClient::SurviveFlagCleared);
        } else {
            if (svc().isWarningEnabled())
                qCWarning(svc).noquote() << sig << "V2G's PLC" << (m_requestedPlcState ? "enabling" : "disabling")
                                         << "request failed -> retValue:" << retCode;
            m_requestedPlcState = m_database->getIsV2GPLCEnabled();
        }
    }
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << sig << "V2G's PLC is currently" << (m_requestedPlcState ? "enabled." : "disabled.")
                              << "(HLC Charging" << (m_requestedPlcState ? "is possible)" : "is NOT possible)");
    m_database->setSeccHlcRequest(m_database->getIsV2GPLCEnabled());
    m_plcUpdateTimer->stop();
}

void cDaemon::reqQCAPibFileUpdate(QString interface, QString filename)
{
    // Any bus client may ask: only a file of the modem's own folder may be named.
    if (!plc::isBareFileName(filename)) {
        qWarning().noquote() << "[cDaemon] Refused PIB file name:" << filename;
        return;
    }
    QProcess* process = startScript(QLatin1String(kSwitchPibScript), {interface, filename}, false);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &cDaemon::setQCAPibFileProcessResult);
}

void cDaemon::setQCAPibFileProcessResult(int retCode, QProcess::ExitStatus retStatus)
{
    const char* sig = "void cDaemon::setQCAPibFileProcessResult(int, QProcess::ExitStatus)";
    if (retStatus == QProcess::CrashExit) {
        qWarning().noquote() << sig << "Set QCA Pib file process crashed";
        return;
    }
    qInfo().noquote() << sig << "Set QCA Pib file return code:" << retCode;
    readQCAPibFileInfo();
}

void cDaemon::readQCAPibFileInfo()
{
    startScript(QLatin1String(kPibInfoScript), {}, true);
}

void cDaemon::printPibInfoProcessOutput()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    QStringList lines;
    process->setReadChannel(QProcess::StandardOutput);
    while (process->canReadLine())
        lines << QString::fromUtf8(process->readLine()).remove(QLatin1Char('\n'));
    if (const auto record = m_pibInfo.addLines(lines))
        m_database->setSECCPibFileInfo(*record);
}

void cDaemon::printV2GProcessOutput()
{
    const char* sig = "void cDaemon::printV2GProcessOutput()";
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    process->setReadChannel(QProcess::StandardOutput);
    while (process->canReadLine())
        qInfo().noquote() << sig << QString::fromUtf8(process->readLine()).trimmed();
    process->setReadChannel(QProcess::StandardError);
    while (process->canReadLine())
        qWarning().noquote() << sig << QString::fromUtf8(process->readLine()).trimmed();
}

void cDaemon::printV2GProcessError(QProcess::ProcessError error)
{
    qCritical().noquote() << "void cDaemon::printV2GProcessError(QProcess::ProcessError)" << "error: "
                          << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
}

void cDaemon::startValueAddedServices()
{
    if (!m_database->checkFeature(cBranding::V2G_VAS))
        return;
    m_vasThread = new QThread();
    // Built here so that its request handler stays in the main thread.
    m_vasServices = new cILFServices(m_database, m_mac, m_ipv6);
    m_vasServices->moveToThread(m_vasThread);
    m_vasThread->setObjectName(QStringLiteral("ILFServices"));
    m_vasThread->start();
}

void cDaemon::stopValueAddedServices()
{
    if (!m_vasThread)
        return;
    cILFServices* services = m_vasServices;
    QMetaObject::invokeMethod(services, [services] { delete services; }, Qt::BlockingQueuedConnection);
    m_vasServices = nullptr;
    m_vasThread->quit();
    m_vasThread->wait();
    delete m_vasThread;
    m_vasThread = nullptr;
}
