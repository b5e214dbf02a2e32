#include "core/daemon/cDaemon.h"

#include "core/daemon/PlcScripts.h"
#include "core/limits/SeccUtils.h"
#include "core/store/cDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "vaultclient/VaultClient.h"

#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QFileInfo>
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

    setupSignalHandler(QStringLiteral("SECC"));

    registerPersistency();

    m_dbusStartTimer = new QTimer();
    m_dbusStartTimer->setSingleShot(true);
    connect(m_dbusStartTimer, &QTimer::timeout, this, &cDaemon::onDBusStartTimeout);
    m_dbusStartTimer->start(kDBusStartDelayMs);

    onInitDone();
}

cDaemon::~cDaemon()
{
    delete m_dbusStartTimer;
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
    m_registered = false;
    registerPersistency();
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
    qWarning() << "[cDaemon] Successfully initialised DBus values";
}
