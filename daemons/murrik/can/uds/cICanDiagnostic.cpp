#include "uds/cICanDiagnostic.h"
#include "uds/DiagTexts.h"

#include "certs/CertificateHelper.h"

#include "buslink/cBusLink.h"
#include "clients/connhandler/ConnectionManagerDbusInterface.h"
#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "clients/nfc/CNfcBuslinkInterface.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "types/ican/CertificateTypes.h"
#include "libCommon/CForkedProcess.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace iCan::CertificateTypes;

namespace {

const char* const kConnManService = "de.Velmora.ConnectionManager";
const char* const kMeterService = "de.velmorakro.emm";
const char* const kSeccService = "de.tolvik.SCC";
const char* const kSysCtrlService = "de.Velmora.systemController";
const char* const kPowerAlias = "de.Velmora.sysCtrl.PowerController";
const char* const kLedAlias = "de.Velmora.sysCtrl.LEDController";
const char* const kNfcService = "de.velmorakro.nfc";
const char* const kCsrConfig = "/etc/config/branding/CertificateSigningRequestInput.json";

// The threads in declaration order.
enum ThreadIndex { PlcThread, WifiThread, NetConfigThread, ConnManThread, ModemThread, SeccThread, PowerThread,
                   EthernetThread, LedThread, NfcThread, MeterThread };

const char* const kNames[] = {"ConnectionManager Config", "Connection Manager", "Modem Network Status", "",
                              "emm", "Brannock", "Power Controller", "LED Controller", "NFC"};

void deferDelete(QObject* object)
{
    object->deleteLater();
}

QString hashesJson(const QString& hash)
{
    QJsonObject root;
    root.insert(QStringLiteral("hashes"), QJsonArray{hash});
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// The default category: only the SECC's current limits log their failed reads on the service log.
void logError(const char* what, const QDBusError& error)
{
    qWarning() << what << error.name() << error.type() << error.message();
}

template <class T>
bool waitedValue(QDBusPendingReply<T> reply, T& value)
{
    reply.waitForFinished();
    if (reply.isError())
        return false;
    value = reply.value();
    return true;
}

} // namespace


cICanDiagnostic::cICanDiagnostic(NetworkControllerDbusInterface* networkController, QObject* parent,
                                 const Timings& timings)
    : QObject(parent),
      m_connection(station::connectPrivateBus(QStringLiteral("/"))),
      m_storage(CSecureStorage::TrustedExecution),
      m_timings(timings),
      m_networkController(networkController)
{
    m_cert = new CertificateHelper(m_storage, station::qpath(QLatin1String(kCsrConfig)));
    m_certThread = new QThread();
    m_certThread->setObjectName(QStringLiteral("iCanCertificates"));
    m_cert->moveToThread(m_certThread);
    m_certThread->start();
    connect(m_cert, &CertificateHelper::csrChanged, this, &cICanDiagnostic::csrChanged);
    connect(m_cert, &CertificateHelper::v2gPeHashChanged, this, &cICanDiagnostic::jsonV2gPeHashChanged);
    connect(m_cert, &CertificateHelper::v2gMOHashChanged, this, &cICanDiagnostic::jsonV2gMOHashChanged);
    // The builders run in the thread the object is moved to.
    QMetaObject::invokeMethod(this, "onStart", Qt::QueuedConnection);
    qInfo() << "Constructor Has _tarrowIf = " << static_cast<const void*>(m_power.proxy.get());
}

cICanDiagnostic::~cICanDiagnostic()
{
    for (int index : {NetConfigThread, WifiThread, PlcThread, PowerThread, SeccThread, LedThread, NfcThread,
                      ConnManThread, ModemThread, EthernetThread, MeterThread}) {
        m_threads[index].quit();
        m_threads[index].wait();
    }
    m_certThread->quit();
    m_certThread->wait();
    delete m_certThread;
    if (m_power.proxy)
        qInfo() << "Power Controller Not NULL";
    {
        QMutexLocker lock(&m_linkMutex);
        m_netConfig = {};
        m_connManager = {};
        m_modem = {};
        m_ethernet = {};
        m_meter = {};
        m_secc = {};
        m_power = {};
        m_led = {};
        m_nfc = {};
    }
    // Its thread has ended and it refers to this object's storage: it goes now, not later.
    delete m_cert;
}

void cICanDiagnostic::onStart()
{
    QTimer::singleShot(m_timings.startMs, this, &cICanDiagnostic::buildAll);
}

// The MAC addresses are read ahead, before any request needs them; the energy-meter link is
// built by the first meter read.
void cICanDiagnostic::buildAll()
{
    OnReadMacAddressesForAllInterfaces();
    isConnectionManagerRegistered();
    connectBrannockDbus();
    isTarrowRegistered();
    isLedCtrlRegistered();
    isNFCRegistered();
}

bool cICanDiagnostic::registered(const char* service) const
{
    return quorra::nameHasOwner(m_connection, QLatin1String(service)).value_or(false);
}

void cICanDiagnostic::retry(void (cICanDiagnostic::*builder)())
{
    QTimer::singleShot(m_timings.retryMs, this, builder);
}

template <class P>
cICanDiagnostic::Held<P> cICanDiagnostic::make(const char* service, const char* path, Service kind, QThread& thread,
                                                 const char* threadName, bool followState)
{
    Held<P> held;
    held.proxy.reset(new P(QLatin1String(service), QLatin1String(path), m_connection), &deferDelete);
    held.link.reset(new cBusLinkDI(held.proxy), &deferDelete);
    held.link->moveToThread(&thread);
    if (followState) {
        const auto changed = [this, kind] { stateChanged(kind); };
        connect(held.link.get(), &cBusLink::serviceStarted, this, changed);
        connect(held.link.get(), &cBusLink::serviceStopped, this, changed);
    }
    thread.setObjectName(QLatin1String(threadName));
    return held;
}

template <class P>
void cICanDiagnostic::install(Held<P>& slot, Held<P> fresh)
{
    QMutexLocker lock(&m_linkMutex);
    // The replaced pair goes by deferred deletion once its last user lets go.
    std::swap(slot, fresh);
}

template <class P>
bool cICanDiagnostic::usable(const Held<P>& held)
{
    return held.proxy && held.proxy->isValid() && held.proxy->connection().isConnected();
}

void cICanDiagnostic::stateChanged(Service service)
{
    std::shared_ptr<cBusLink> link;
    {
        QMutexLocker lock(&m_linkMutex);
        switch (service) {
        case NetConfig: link = m_netConfig.link; break;
        case ConnManager: link = m_connManager.link; break;
        case ModemStatus: link = m_modem.link; break;
        case EthernetStatus: link = m_ethernet.link; break;
        case EnergyMeter: link = m_meter.link; break;
        case Secc: link = m_secc.link; break;
        case Power: link = m_power.link; break;
        case Led: link = m_led.link; break;
        case Nfc: link = m_nfc.link; break;
        default: break;
        }
        m_available[service] = link && link->isServiceAvailable();
    }
    if (service == EthernetStatus)
        return;
    if (isAvailable(service))
        qInfo().noquote() << "cICanDiagnostic connection established to " + QLatin1String(kNames[service]);
    else
        qCWarning(svc).noquote() << "cICanDiagnostic connection lost to " + QLatin1String(kNames[service]);
}

bool cICanDiagnostic::hasLink(Service service) const
{
    QMutexLocker lock(&m_linkMutex);
    switch (service) {
    case NetConfig: return bool(m_netConfig.link);
    case ConnManager: return bool(m_connManager.link);
    case ModemStatus: return bool(m_modem.link);
    case EthernetStatus: return bool(m_ethernet.link);
    case EnergyMeter: return bool(m_meter.link);
    case Secc: return bool(m_secc.link);
    case Power: return bool(m_power.link);
    case Led: return bool(m_led.link);
    case Nfc: return bool(m_nfc.link);
    default: return false;
    }
}

bool cICanDiagnostic::isAvailable(Service service) const
{
    QMutexLocker lock(&m_linkMutex);
    return service < ServiceCount && m_available[service];
}

void cICanDiagnostic::isConnectionManagerRegistered()
{
    if (!registered(kConnManService)) {
        retry(&cICanDiagnostic::isConnectionManagerRegistered);
        return;
    }
    qWarning() << "de.Velmora.ConnectionManager is registered";
    install(m_netConfig, make<NetConfigSettingsDbusInterface>(kConnManService, "/Config", NetConfig,
                                                              m_threads[NetConfigThread], "iCanEolNetConfig"));
    stateChanged(NetConfig);
    install(m_connManager, make<ConnectionManagerDbusInterface>(kConnManService, "/", ConnManager,
                                                                m_threads[ConnManThread],
                                                                "iCanEolNetStatConnectionManager"));
    stateChanged(ConnManager);
    install(m_modem, make<ModemNetworkStatusDbusInterface>(kConnManService, "/NetworkStatus", ModemStatus,
                                                           m_threads[ModemThread], "iCanEolNetStatModem"));
    stateChanged(ModemStatus);
    install(m_ethernet, make<EthernetNetworkStatusDbusInterface>(kConnManService, "/NetworkStatus", EthernetStatus,
                                                                 m_threads[EthernetThread], "iCanEolNetStatEthernet"));
    stateChanged(EthernetStatus);
    const auto check = [](const QDBusAbstractInterface* proxy, const char* text) {
        if (!proxy->isValid())
            qCCritical(svc) << text;
    };
    check(take(m_netConfig).proxy.get(), "ConnectionManager Config Interface is not valid");
    check(take(m_connManager).proxy.get(), "ConnectionManager Interface is not valid");
    check(take(m_modem).proxy.get(), "Modem Network Status Interface is not valid");
    check(take(m_ethernet).proxy.get(), "EthernetStatus Interface is not valid");
    m_threads[PlcThread].setObjectName(QStringLiteral("iCanEolNetStatPlc"));
    m_threads[WifiThread].setObjectName(QStringLiteral("iCanEolNetStatWifi"));
    for (int index : {PlcThread, WifiThread, NetConfigThread, EthernetThread, ConnManThread, ModemThread})
        m_threads[index].start();
}

void cICanDiagnostic::isEnergyMeterRegistered()
{
    if (!registered(kMeterService))
        return;  // every meter read tries again
    // Rebuilt on every read: no state follows this link.
    install(m_meter, make<CEnergyMeterBuslinkInterface>(kMeterService, "/", EnergyMeter, m_threads[MeterThread],
                                                        "iCanEolNetCtrl", false));
    if (!take(m_meter).proxy->isValid())
        qCCritical(svc) << "energy meter Interface is not valid";
    m_threads[MeterThread].start();
}

template <class P>
void cICanDiagnostic::buildOne(Held<P>& slot, const Build& build)
{
    install(slot, make<P>(build.service, build.path, build.kind, m_threads[build.thread], build.threadName));
    stateChanged(build.kind);
    if (take(slot).proxy->isValid()) {
        if (build.valid)
            qInfo() << build.valid;
    } else {
        qCCritical(svc) << build.invalid;
    }
    m_threads[build.thread].start();
}

void cICanDiagnostic::connectBrannockDbus()
{
    if (!registered(kSeccService)) {
        retry(&cICanDiagnostic::connectBrannockDbus);
        return;
    }
    qInfo() << "de.tolvik.SCC is registered";
    buildOne(m_secc, {kSeccService, "/", Secc, SeccThread, "iCanEolScc", "Brannock Interface is valid",
                      "Brannock Interface is not valid"});
}

void cICanDiagnostic::isTarrowRegistered()
{
    qInfo() << Q_FUNC_INFO;
    // The system controller announces its power controller under the interface's name.
    if (!registered(kPowerAlias)) {
        qInfo() << "_tarrowIf Not Registered";
        retry(&cICanDiagnostic::isTarrowRegistered);
        return;
    }
    buildOne(m_power, {kSysCtrlService, "/PowerController", Power, PowerThread, "iCanEolPwr",
                       "Power Controller Interface is valid", "Power Controller Interface is not valid"});
}

void cICanDiagnostic::isLedCtrlRegistered()
{
    qInfo() << Q_FUNC_INFO;
    if (!registered(kLedAlias)) {
        retry(&cICanDiagnostic::isLedCtrlRegistered);
        return;
    }
    buildOne(m_led, {kSysCtrlService, "/LEDController", Led, LedThread, "iCanEolLed",
                     "Led Controller Interface is valid", "Led Controller Interface is not valid"});
}

void cICanDiagnostic::isNFCRegistered()
{
    if (!registered(kNfcService)) {
        retry(&cICanDiagnostic::isNFCRegistered);
        return;
    }
    qInfo() << "de.velmorakro.nfc is registered";
    buildOne(m_nfc, {kNfcService, "/", Nfc, NfcThread, "iCanEolNfc", "NFC Interface is valid",
                     "NFC Interface is not valid"});
}

void cICanDiagnostic::dbusServiceStateChangedNetworkController(NetworkControllerDbusInterface* proxy)
{
    QMutexLocker lock(&m_linkMutex);
    if (proxy)
        qInfo() << "cICanDiagnostic connection established to NetworkController, store new interface";
    else
        qCWarning(svc) << "cICanDiagnostic connection lost to NetworkController";
    m_networkController = proxy;
    m_networkControllerAvailable = proxy != nullptr;
}

// ---- properties and certificates ----

QString cICanDiagnostic::koram() const
{
    QMutexLocker lock(&m_koramMutex);
    return m_koram;
}

void cICanDiagnostic::setKoram(const QString& value)
{
    {
        QMutexLocker lock(&m_koramMutex);
        if (m_koram == value)
            return;
        m_koram = value;
    }
    Q_EMIT koramChanged();
}

bool cICanDiagnostic::isPkiReady() const
{
    return m_cert->isPrivateKeyAvailable();
}

QString cICanDiagnostic::csr() const
{
    return m_cert->csr();
}

QString cICanDiagnostic::jsonV2gPeHash() const
{
    return hashesJson(m_cert->v2gHash());
}

QString cICanDiagnostic::jsonV2gMOHash() const
{
    return hashesJson(m_cert->v2gMOHash());
}

QString cICanDiagnostic::generateCsr(const QString& name, const QString& type, bool newPrivateKey)
{
    return m_cert->generateCSR(name, type, newPrivateKey);
}

QString cICanDiagnostic::requestCsr(const QString& name, const QString& type)
{
    m_cert->clearCsr();
    const bool newPrivateKey = false;
    QMetaObject::invokeMethod(m_cert, "generateCSR", Qt::QueuedConnection, Q_ARG(const QString&, name),
                              Q_ARG(const QString&, type), Q_ARG(const bool&, newPrivateKey));
    return QString();
}

int cICanDiagnostic::storeCertificate(const QString& type, const QString& pem, bool confirm)
{
    const bool result = m_cert->x509StoreCertificate(type, pem);
    if (confirm)
        Q_EMIT sigStoreCertificateConf(result);
    return result;
}

bool cICanDiagnostic::storeRootCertificate(const QString& type, const QString& pem)
{
    return m_cert->storeRootCertificate(type, pem);
}

QString cICanDiagnostic::readRootCertificate(const QString& type) const
{
    return m_cert->readRootCertificate(type);
}

QString cICanDiagnostic::readLeafCertificate(const QString& type) const
{
    return m_cert->readLeafCertificate(type);
}

QString cICanDiagnostic::readPublicCertificate(const QString& type) const
{
    return m_cert->x509PublicCertificate(type);
}

bool cICanDiagnostic::storeDefaultRootCertificate(const QString& name)
{
    static const QMap<QString, QString> types{{QStringLiteral("v2g"), CERTTYPE_V2GPE},
                                              {QStringLiteral("ocpp"), CERTTYPE_OCPP},
                                              {QStringLiteral("backend"), CERTTYPE_BACKEND},
                                              {QStringLiteral("v2gpub"), CERTTYPE_V2GPUB}};
    if (!types.contains(name))
        return false;
    const QString dir = station::qpath(QStringLiteral("/etc/config/branding/default-root-certs/") + name);
    const QStringList entries = QDir(dir).entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Unsorted);
    if (entries.isEmpty()) {
        qInfo().noquote() << "Couldn't open or find the default root certificate file " + dir;
        return false;
    }
    QFile file(dir + QLatin1Char('/') + entries.first());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qInfo().noquote() << "Couldn't store root certificate " << name << file.fileName();
        return false;
    }
    const QString pem = QString::fromUtf8(file.readAll());
    file.close();
    const bool stored = m_cert->storeRootCertificate(types.value(name), pem);
    qInfo().noquote() << "Store root certificate state: " << name << (stored ? "true" : "false");
    return stored;
}

// ---- connection manager ----

bool cICanDiagnostic::isWifiClientEnabled()
{
    const auto held = take(m_netConfig);
    return held.proxy && quorra::proxyRead(*held.proxy, "is_wifi_client_enabled").toBool();
}

bool cICanDiagnostic::getWifiAPState()
{
    const auto held = take(m_netConfig);
    return held.proxy && quorra::proxyRead(*held.proxy, "is_wifi_ap_enabled").toBool();
}

void cICanDiagnostic::enableWifiClient()
{
    if (const auto held = take(m_netConfig); held.proxy)
        held.proxy->set_wifi_client_enabled(true);
}

void cICanDiagnostic::disableWifiClient()
{
    if (const auto held = take(m_netConfig); held.proxy)
        held.proxy->set_wifi_client_enabled(false);
}

void cICanDiagnostic::enableModem()
{
    if (const auto held = take(m_netConfig); held.proxy)
        held.proxy->set_modem_enabled(true);
}

void cICanDiagnostic::disableModem()
{
    if (const auto held = take(m_netConfig); held.proxy)
        held.proxy->set_modem_enabled(false);
}

void cICanDiagnostic::wifiClientScan()
{
    QMutexLocker lock(&m_linkMutex);
    if (m_networkController)
        m_networkController->scan_once();
}

QString cICanDiagnostic::getWifiClientScanResults()
{
    QMutexLocker lock(&m_linkMutex);
    return m_networkController ? quorra::proxyRead(*m_networkController, "last_wifi_scan_results").toString() : QString();
}

QString cICanDiagnostic::modemStatus()
{
    const auto held = take(m_modem);
    return held.proxy ? quorra::proxyRead(*held.proxy, "modem_status").toString() : QString();
}

QString cICanDiagnostic::getModemImei()
{
    const auto held = take(m_modem);
    return held.proxy ? quorra::proxyRead(*held.proxy, "modem_imei").toString() : QString();
}

QString cICanDiagnostic::getModemIccid()
{
    const auto held = take(m_modem);
    return held.proxy ? quorra::proxyRead(*held.proxy, "modem_iccid").toString() : QString();
}

QString cICanDiagnostic::getModemImsi()
{
    const auto held = take(m_modem);
    return held.proxy ? quorra::proxyRead(*held.proxy, "modem_sim_imsi").toString() : QString();
}

bool cICanDiagnostic::isModemEnabled()
{
    const auto held = take(m_modem);
    return held.proxy && quorra::proxyRead(*held.proxy, "modem_enabled").toBool();
}

bool cICanDiagnostic::isEthernetCableConnected()
{
    const auto held = take(m_ethernet);
    if (!held.proxy)
        return false;
    if (!held.proxy->isValid())
        qCritical() << "EthernetStatus Interface is not valid";
    else
        qCWarning(svc) << "isEthernetCableConnected EthernetStatus Interface is valid";
    return quorra::proxyRead(*held.proxy, "eth_connected").toBool();
}

bool cICanDiagnostic::getWifiMode(int& mode)
{
    const auto held = take(m_netConfig);
    if (!held.link)
        return false;
    QVariant value;
    const QDBusError error = held.link->getProperty("wifi_mode", value);
    if (error.isValid()) {
        logError("could not read wifi_mode", error);
        return false;
    }
    if (value.type() != QVariant::Int)
        return false;
    mode = value.toInt();
    return true;
}

bool cICanDiagnostic::setWifiMode(int mode)
{
    const auto held = take(m_netConfig);
    if (!held.link)
        return false;
    const QDBusMessage reply = held.link->callMethod(QStringLiteral("set_wifi_mode"), mode);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(svc) << "set_wifi_mode failed" << reply.errorName() << reply.errorMessage();
        return false;
    }
    return !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

int cICanDiagnostic::callPlcBushbutton(int action)
{
    QMutexLocker lock(&m_linkMutex);
    if (!m_networkController)
        qWarning() << "callPlcBushbutton: no network controller";
    else if (action != 1 && action != 2)
        qWarning() << "callPlcBushbutton: unknown action" << action;
    return 0;
}

// ---- energy meter ----

QString cICanDiagnostic::getMeterSerialNumber()
{
    isEnergyMeterRegistered();
    const auto held = take(m_meter);
    if (!usable(held)) {
        qCWarning(svc) << "[_SerialDevice] Dbus is not valid";
        return QString();
    }
    // The value is logged as the meter gave it, also one the length check then refuses.
    std::optional<QString> read;
    const QString serial = diagdata::meterIdentification(quorra::proxyRead(*held.proxy, "identifications").toString(),
                                                         "serial", 8, 16, &read);
    if (read)
        qInfo() << "[EMM] : Identifications data is :" << *read;
    return serial;
}

QString cICanDiagnostic::getMeterSoftwareVersion()
{
    isEnergyMeterRegistered();
    const auto held = take(m_meter);
    if (!usable(held)) {
        qCWarning(svc) << "[EEM_Device] Dbus is not valid";
        return QString();
    }
    return diagdata::meterIdentification(quorra::proxyRead(*held.proxy, "identifications").toString(), "swversion", 1, 8);
}

double cICanDiagnostic::getMeterEnergyImportedKWh()
{
    isEnergyMeterRegistered();
    const auto held = take(m_meter);
    if (!usable(held))
        return -1;
    const QString text = quorra::proxyRead(*held.proxy, "energyImported").toString();
    qInfo() << "energy meter string = " << text;
    return diagdata::meterEnergyKWh(text);
}

// ---- SECC daemon ----

int cICanDiagnostic::isSeccInitialized()
{
    const auto held = take(m_secc);
    if (!held.link) {
        qCCritical(svc) << "_seccProxy = NULL -> no connection to Brannock";
        return -1;
    }
    QVariant value;
    const QDBusError error = held.link->getProperty("propSeccIsInitialized", value);
    if (error.isValid()) {
        logError("_seccProxy could not read propSeccIsInitialized from Brannock", error);
        return -1;
    }
    if (value.type() != QVariant::Bool) {
        qWarning() << "Wrong QVariant::Type received! Boolean expected but" << value.typeName() << "received";
        return -1;
    }
    return value.toBool() ? 1 : 0;
}

bool cICanDiagnostic::getHmiCurrentLimit(int& limit)
{
    const auto held = take(m_secc);
    if (!held.link) {
        qCCritical(svc) << "_seccProxy =  NULL -> no connection to Brannock";
        return false;
    }
    QVariant value;
    const QDBusError error = held.link->getProperty("propHMICurrentLimit", value);
    if (error.isValid()) {
        logError("_seccProxy could not read propHMICurrentLimit from Brannock", error);
        return false;
    }
    if (value.type() != QVariant::Int) {
        qWarning() << "Wrong QVariant::Type received! Int expected but" << value.typeName() << "received";
        return false;
    }
    limit = value.toInt();
    return true;
}

quint8 cICanDiagnostic::setMaxCurrent(uint ampere)
{
    if (isSeccInitialized() != 1)
        return 0x25;
    const auto held = take(m_secc);
    if (!held.link) {
        qCritical() << "setMaxCurrent : _seccProxy = null pointer -> no connection to Brannock";
        return 0x25;
    }
    const auto limit = [&held](const char* name, uint fallback) {
        QVariant value;
        const QDBusError error = held.link->getProperty(name, value);
        if (error.isValid()) {
            qCWarning(svc) << qPrintable(QStringLiteral("_seccProxy could not read %1 from Brannock").arg(QLatin1String(name)))
                           << error.name() << error.type() << error.message();
            return fallback;
        }
        if (value.type() != QVariant::UInt) {
            qWarning() << qPrintable(QStringLiteral("[%1] Wrong QVariant::Type received! UInt expected but").arg(QLatin1String(name)))
                       << value.typeName() << "received";
            return fallback;
        }
        return value.toUInt();
    };
    const uint min = limit("propHmiCurrentMinLimit", 6);
    const uint max = limit("propHmiCurrentMaxLimit", 32);
    if (ampere < min || ampere > max) {
        qInfo() << "setMaxCurrent : value is out of range";
        return 0x13;
    }
    return seccWrite("propHMICurrentLimit", QVariant::fromValue<quint32>(ampere)) ? 0 : 0x25;
}

int cICanDiagnostic::seccInt(const char* name)
{
    const auto held = take(m_secc);
    if (!held.link) {
        qCCritical(svc).noquote() << QStringLiteral("%1: _seccProxy = NULL -> no connection to Brannock")
                                         .arg(QLatin1String(name));
        return -1;
    }
    QVariant value;
    const QDBusError error = held.link->getProperty(name, value);
    if (error.isValid()) {
        logError(qPrintable(QStringLiteral("_seccProxy could not read %1 from Brannock").arg(QLatin1String(name))), error);
        return -1;
    }
    if (value.type() != QVariant::Int) {
        qWarning() << "Wrong QVariant::Type received! Int expected but" << value.typeName() << "received";
        return -1;
    }
    return value.toInt();
}

bool cICanDiagnostic::seccWrite(const char* name, QVariant value)
{
    const auto held = take(m_secc);
    if (!held.link) {
        qCCritical(svc).noquote() << QStringLiteral("%1: _seccProxy = NULL -> no connection to Brannock")
                                         .arg(QLatin1String(name));
        return false;
    }
    const QDBusError error = held.link->setProperty(name, value);
    if (error.isValid()) {
        logError(qPrintable(QStringLiteral("_seccProxy could not change %1 from Brannock").arg(QLatin1String(name))),
                 error);
        return false;
    }
    return true;
}

int cICanDiagnostic::getBacklightMaxLevel()
{
    return seccInt("propBacklightMaxLevel");
}

int cICanDiagnostic::getBacklightLevel()
{
    return seccInt("propBacklightLevel");
}

int cICanDiagnostic::propBacklightLevel(int level)
{
    return seccWrite("propBacklightLevel", level) ? level : -1;
}

bool cICanDiagnostic::propAutoDimmingAllow(bool allow)
{
    return seccWrite("propAutoDimmingAllow", allow);
}

// ---- power controller ----

bool cICanDiagnostic::tarrowPerformFactoryReset(uint method)
{
    const auto held = take(m_power);
    if (!usable(held))
        return false;
    qInfo() << "tarrowPerformFactoryReset: Dbus interface to power controller is valid";
    bool possible = false;
    if (!waitedValue(held.proxy->methIsfactoryResetPossible(), possible) || !possible) {
        qInfo() << "tarrowPerformFactoryReset: factory reset rejected. device either updating or Charging";
        return false;
    }
    held.proxy->onFactoryResetFromUser(method);
    return true;
}

quint8 cICanDiagnostic::tarrowGetFactoryResetmethod()
{
    const auto held = take(m_power);
    if (!usable(held))
        return 0;
    qInfo() << "tarrowGetFactoryResetmethod: Dbus interface to power controller is valid";
    bool ok = false;
    const uint method = quorra::proxyRead(*held.proxy, "factoryResetMethod").toUInt(&ok);
    return ok ? quint8(method & 0xFF) : 0;
}

void cICanDiagnostic::pwrSetFactoryResetSignalMethod(uint method)
{
    if (const auto held = take(m_power); usable(held))
        held.proxy->setFactoryResetSignalMethod(method);
}

void cICanDiagnostic::pwrRequestReboot()
{
    if (const auto held = take(m_power); usable(held)) {
        qInfo() << "pwrRequestReboot: Dbus interface to power controller is valid";
        held.proxy->requestReboot(0u);
    }
}

int cICanDiagnostic::pwrTriggerBuzzer()
{
    const auto held = take(m_power);
    if (!usable(held))
        return -1;
    held.proxy->triggerBuzzer(true);
    return 0;
}

quint8 cICanDiagnostic::WebConfig(const QString& user, const QString& password)
{
    const auto held = take(m_power);
    if (!held.proxy || !held.proxy->isValid()) {
        qCWarning(svc) << "[WebConfig] DBus is not valid";
        return 0x10;
    }
    bool ok = false;
    return waitedValue(held.proxy->checkWebPasswd(user, password), ok) && ok ? 0 : 0x10;
}

quint8 cICanDiagnostic::UpdateWebPass(const QString& user, const QString& password)
{
    const auto held = take(m_power);
    if (!held.proxy || !held.proxy->isValid()) {
        qCWarning(svc) << "[UpdateWebPass] DBus is not valid";
        return 0x10;
    }
    bool ok = false;
    return waitedValue(held.proxy->updateWebPasswd(user, password, QStringLiteral("iCan")), ok) && ok ? 0 : 0x10;
}

quint8 cICanDiagnostic::onGetCurrentDeviceBrand()
{
    // Spelled out: the compiler's own signature text names the type differently.
    qInfo() << "uint8_t cICanDiagnostic::onGetCurrentDeviceBrand()";
    const auto held = take(m_power);
    qInfo() << "Before _tarrowIf = " << held.proxy.get();
    if (!held.proxy || !held.proxy->isValid()) {
        qCWarning(svc) << "[power Controller] DBus is not valid";
        return 255;
    }
    qInfo() << "Inside if";
    uint brand = 0;
    waitedValue(held.proxy->getCurrentDeviceBrand(), brand);
    return quint8(brand & 0xFF);
}

bool cICanDiagnostic::pwrSetDeviceBrand(uint brand)
{
    const auto held = take(m_power);
    if (!held.proxy || !held.proxy->isValid()) {
        qCWarning(svc) << "[power Controller] DBus is not valid";
        return false;
    }
    bool ok = false;
    return waitedValue(held.proxy->setDeviceBrand(brand), ok) && ok;
}

QString cICanDiagnostic::pwrGetBrandName(uint brand)
{
    const auto held = take(m_power);
    if (!held.proxy || !held.proxy->isValid()) {
        qCWarning(svc) << "[power Controller] DBus is not valid";
        return QString();
    }
    QString name;
    waitedValue(held.proxy->getBrandName(brand), name);
    return name;
}

bool cICanDiagnostic::setOnboarding(bool flag)
{
    const auto held = take(m_power);
    if (!held.proxy || !isAvailable(Power))
        return false;
    held.proxy->setIsOnboarding(flag);
    return true;
}

bool cICanDiagnostic::isOnboarding()
{
    const auto held = take(m_power);
    return held.proxy && isAvailable(Power) && held.proxy->isOnboarding();
}

// ---- LED controller ----

void cICanDiagnostic::sendLedEvent(uint event, const QString& json)
{
    const auto held = take(m_led);
    if (!held.proxy || !held.proxy->isValid()) {
        qCWarning(svc) << "[power Controller] DBus is not valid";
        return;
    }
    held.proxy->newLEDEvent(event, json);
}

double cICanDiagnostic::ambientLightLevelDetails()
{
    const auto held = take(m_led);
    if (!held.link) {
        qCCritical(svc) << "ambientLightLevelDetails: null pointer -> no connection to Sys Ctrl-Deamon";
        return -1;
    }
    QVariant value;
    const QDBusError error = held.link->getProperty("ambientLightLevelDetails", value);
    if (error.isValid()) {
        logError("_ledCtrlProxy could not read ambientLightLevelDetails from SysCtrl-Deamon", error);
        return -1;
    }
    if (value.type() != QVariant::String) {
        qWarning() << "Wrong QVariant::Type received! QString expected but" << value.typeName() << "received";
        return -1;
    }
    const double lux = diagdata::ambientLux(value.toString());
    if (lux < 0)
        qWarning() << "Couldn't Deserialize Ambient Light Details String:[" << value.toString() << "]received";
    return lux;
}

// ---- NFC reader ----

QString cICanDiagnostic::readNfcTag()
{
    qInfo() << "[cICanDiagnostic] Get data from NFC tag";
    const auto held = take(m_nfc);
    if (!held.link) {
        qCCritical(svc) << "Null pointer -> no connection to Nfc";
        return QString();
    }
    const QDBusMessage reply = held.link->callMethod(QStringLiteral("nfcTagRead"));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qWarning() << "_nfcProxy could not read data from Tag" << reply.errorName() << QDBusError(reply).type()
                   << reply.errorMessage();
        return QString();
    }
    QVariant value;
    const QDBusError error = held.link->getProperty("nfcTagData", value);
    if (error.isValid()) {
        logError("_nfcProxy could not read data property from Tag", error);
        return QString();
    }
    if (value.type() != QVariant::String) {
        qWarning() << "Wrong QVariant::Type received! Byte array expected but" << value.typeName() << "received";
        return QString();
    }
    return value.toString();
}

bool cICanDiagnostic::writeNfcTag(const QString& data)
{
    qInfo() << "[cICanDiagnostic] Write data to NFC tag";
    const auto held = take(m_nfc);
    if (!held.link) {
        qCCritical(svc) << "Null pointer -> no connection to Nfc";
        return false;
    }
    QVariant info;
    const QDBusError error = held.link->getProperty("nfcTagInfo", info);
    if (error.isValid()) {
        logError("_nfcProxy could not get info of the tag", error);
        return false;
    }
    if (!diagdata::nfcTagPresent(info.toByteArray()))
        return false;
    const QDBusMessage reply = held.link->callMethod(QStringLiteral("nfcTagWrite"), data);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qWarning() << "_nfcProxy could not write data to Tag" << reply.errorName() << QDBusError(reply).type()
                   << reply.errorMessage();
        return false;
    }
    return readNfcTag() == data;
}

// ---- MAC addresses ----

QString cICanDiagnostic::getInterfaceMacAddress(const QString& interface)
{
    const QString program = station::qpath(QStringLiteral("/sbin/ifconfig"));
    libCommon::CForkedProcess process;
    process.setWorkingDirectory(station::qpath(QStringLiteral("/tmp/")));
    process.start(program, {interface});
    if (!process.waitForFinished(m_timings.processWaitMs)) {
        qCWarning(svc) << "[Network]" << "Timeout waiting for process" << program << "to finish";
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    QByteArray output = process.readAllStandardOutput();
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    QString mac;
    if (!output.isEmpty())
        mac = diagdata::macFromIfconfig(output);
    else
        qCWarning(svc) << "QString cICanDiagnostic::getInterfaceMacAddress(const QString&)" << "No interfaces found.";
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning() << "[Network]" << program << errors;
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        qInfo() << "[Network]" << program << QStringList{interface} << "executed successfully. MAC:" << mac;
    else
        qCCritical(svc) << "[Network]" << program << QStringList{interface} << " did not execute successfully.";
    return mac;
}

QByteArray cICanDiagnostic::cachedMac(QString& cache, bool& valid, const char* interface)
{
    QMutexLocker lock(&m_macMutex);
    if (cache.isEmpty()) {
        cache = getInterfaceMacAddress(QLatin1String(interface));
        valid = !cache.isEmpty();
        if (cache.isEmpty())
            return QByteArray();
    }
    return diagdata::macBytes(cache);
}

QByteArray cICanDiagnostic::getWlan0MacAddress()
{
    return cachedMac(m_macWlan0, m_macValidWlan0, "wlan0");
}

QByteArray cICanDiagnostic::getEth0MacAddress()
{
    return cachedMac(m_macEth0, m_macValidEth0, "eth0");
}

QByteArray cICanDiagnostic::getEth1MacAddress()
{
    return cachedMac(m_macEth1, m_macValidEth1, "eth1");
}

QByteArray cICanDiagnostic::getUsb0MacAddress()
{
    return cachedMac(m_macUsb0, m_macValidUsb0, "usb0");
}

QByteArray cICanDiagnostic::getWlan1MacAddress()
{
    const QByteArray bytes = cachedMac(m_macWlan1, m_macValidWlan1, "wlan1");
    QMutexLocker lock(&m_macMutex);
    qInfo() << "WifiAP MAC Address is " << m_macWlan1;
    return m_macValidWlan1 ? bytes : QByteArray();
}

void cICanDiagnostic::OnReadMacAddressesForAllInterfaces()
{
    getWlan0MacAddress();
    getEth0MacAddress();
    getEth1MacAddress();
    getUsb0MacAddress();
    getWlan1MacAddress();
}
