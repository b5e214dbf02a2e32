#pragma once
// The daemon's door to data that lives elsewhere: links to the connection manager, the
// energy meter, the SECC daemon, the system controller's power and LED controllers and the
// NFC reader, the board's MAC addresses, and the certificate store (run in a thread of its
// own). Links are rebuilt in "diagThread" while other threads use them: callers take a
// shared copy of a link, so a replaced link is released only once nobody uses it.

#include "uds/DiagTexts.h"
#include "uds/icICanDiagnostic.h"

#include "keysmith/CSecureStorage.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <memory>

class CertificateHelper;
class cBusLink;
class NetworkControllerDbusInterface;
class NetConfigSettingsDbusInterface;
class ConnectionManagerDbusInterface;
class ModemNetworkStatusDbusInterface;
class EthernetNetworkStatusDbusInterface;
class CEnergyMeterBuslinkInterface;
class SccDbusInterface;
class CPowerControllerDBusInterface;
class CLEDControllerDBusInterface;
class CNfcBuslinkInterface;


// Waits of the data source; tests shorten them.
struct cICanDiagnosticTimings
{
    int startMs = 1000;
    int retryMs = 1000;
    int processWaitMs = 30000;
};

class cICanDiagnostic : public QObject, public icICanDiagnostic
{
    Q_OBJECT
    Q_PROPERTY(QString koram READ koram WRITE setKoram NOTIFY koramChanged)
    Q_PROPERTY(bool isPkiReady READ isPkiReady)
    Q_PROPERTY(QString csr READ csr NOTIFY csrChanged)
    Q_PROPERTY(QString jsonV2gPeHash READ jsonV2gPeHash NOTIFY jsonV2gPeHashChanged)
    Q_PROPERTY(QString jsonV2gMOHash READ jsonV2gMOHash NOTIFY jsonV2gMOHashChanged)
public:
    using Timings = cICanDiagnosticTimings;

    explicit cICanDiagnostic(NetworkControllerDbusInterface* networkController, QObject* parent = nullptr,
                             const Timings& timings = Timings());
    ~cICanDiagnostic() override;

    CertificateHelper* certificates() const { return m_cert; }

    QString koram() const;
    void setKoram(const QString& value);
    bool isPkiReady() const;
    QString csr() const;
    QString jsonV2gPeHash() const;
    QString jsonV2gMOHash() const;

    // Certificate operations.
    QString generateCsr(const QString& name, const QString& type, bool newPrivateKey);
    // Clears the last request and starts one with the current key in the certificate
    // thread; answers empty at once, the request follows as a change.
    QString requestCsr(const QString& name, const QString& type);
    int storeCertificate(const QString& type, const QString& pem, bool confirm);
    bool storeRootCertificate(const QString& type, const QString& pem);
    QString readRootCertificate(const QString& type) const;
    QString readLeafCertificate(const QString& type) const;
    QString readPublicCertificate(const QString& type) const;
    bool storeDefaultRootCertificate(const QString& name);

    // Connection manager.
    bool isWifiClientEnabled();
    bool getWifiAPState();
    void enableWifiClient();
    void disableWifiClient();
    void enableModem();
    void disableModem();
    void wifiClientScan();
    QString getWifiClientScanResults();
    QString modemStatus();
    QString getModemImei();
    QString getModemIccid();
    QString getModemImsi();
    bool isModemEnabled();
    bool isEthernetCableConnected();
    bool getWifiMode(int& mode);
    bool setWifiMode(int mode);
    bool getWifiConnectionState() const { return false; }
    int getPlcConnectionState() const { return -1; }
    int callPlcBushbutton(int action);
    static quint8 checkDataLength(int value) { return value == 8 ? 0 : 0x13; }

    // Energy meter.
    QString getMeterSerialNumber();
    QString getMeterSoftwareVersion();
    double getMeterEnergyImportedKWh();

    // SECC daemon.
    int isSeccInitialized();
    bool getHmiCurrentLimit(int& limit);
    quint8 setMaxCurrent(uint ampere);
    int getBacklightMaxLevel();
    int getBacklightLevel();
    // Writes the level; answers it, or -1 when the write failed.
    int propBacklightLevel(int level);
    bool propAutoDimmingAllow(bool allow);

    // Power controller.
    bool tarrowPerformFactoryReset(uint method);
    quint8 tarrowGetFactoryResetmethod();
    void pwrSetFactoryResetSignalMethod(uint method);
    void pwrRequestReboot();
    int pwrTriggerBuzzer();
    quint8 WebConfig(const QString& user, const QString& password);
    quint8 UpdateWebPass(const QString& user, const QString& password);
    quint8 onGetCurrentDeviceBrand();
    bool pwrSetDeviceBrand(uint brand);
    QString pwrGetBrandName(uint brand);
    bool setOnboarding(bool flag);
    bool isOnboarding();

    // LED controller.
    void sendLedEvent(uint event, const QString& json);
    double ambientLightLevelDetails();

    // NFC reader.
    QString readNfcTag();
    bool writeNfcTag(const QString& data);

    // MAC addresses.
    QString getInterfaceMacAddress(const QString& interface);
    QByteArray getWlan0MacAddress();
    QByteArray getEth0MacAddress();
    QByteArray getEth1MacAddress();
    QByteArray getUsb0MacAddress();
    QByteArray getWlan1MacAddress();
    void OnReadMacAddressesForAllInterfaces();

    // For tests: whether a link of the kind exists, and the availability flags.
    enum Service { NetConfig, ConnManager, ModemStatus, EthernetStatus, EnergyMeter, Secc, Power, Led, Nfc, ServiceCount };
    bool hasLink(Service service) const;
    bool isAvailable(Service service) const;

Q_SIGNALS:
    void koramChanged();
    void csrChanged();
    void jsonV2gPeHashChanged();
    void jsonV2gMOHashChanged();
    void sigStoreCertificateConf(bool result);

public Q_SLOTS:
    void isConnectionManagerRegistered();
    void isEnergyMeterRegistered();
    void connectBrannockDbus();
    void isTarrowRegistered();
    void isLedCtrlRegistered();
    void isNFCRegistered();
    void dbusServiceStateChangedNetworkController(NetworkControllerDbusInterface* proxy);

private Q_SLOTS:
    void onStart();
    void buildAll();

private:
    // A SECC property through its link: the int read (-1 on failure), the write (false on failure).
    int seccInt(const char* name);
    bool seccWrite(const char* name, QVariant value);

    template <class P>
    struct Held
    {
        std::shared_ptr<P> proxy;
        std::shared_ptr<cBusLink> link;
    };
    template <class P>
    Held<P> take(const Held<P>& held) const
    {
        QMutexLocker lock(&m_linkMutex);
        return held;
    }
    template <class P>
    Held<P> make(const char* service, const char* path, Service kind, QThread& thread, const char* threadName,
                 bool followState = true);
    template <class P>
    void install(Held<P>& slot, Held<P> fresh);
    struct Build
    {
        const char* service;
        const char* path;
        Service kind;
        int thread;
        const char* threadName;
        const char* valid;
        const char* invalid;
    };
    // Builds a link of a single proxy, reports its state and validity, starts its thread.
    template <class P>
    void buildOne(Held<P>& slot, const Build& build);
    void stateChanged(Service service);
    bool registered(const char* service) const;
    void retry(void (cICanDiagnostic::*builder)());
    // A cached MAC getter; the flag is set by a successful read.
    QByteArray cachedMac(QString& cache, bool& valid, const char* interface);
    template <class P>
    static bool usable(const Held<P>& held);

    QDBusConnection m_connection;
    CSecureStorage m_storage;
    CertificateHelper* m_cert = nullptr;
    Timings m_timings;
    QThread m_threads[11];
    NetworkControllerDbusInterface* m_networkController;

    mutable QMutex m_linkMutex;
    Held<NetConfigSettingsDbusInterface> m_netConfig;
    Held<ConnectionManagerDbusInterface> m_connManager;
    Held<ModemNetworkStatusDbusInterface> m_modem;
    Held<EthernetNetworkStatusDbusInterface> m_ethernet;
    Held<CEnergyMeterBuslinkInterface> m_meter;
    Held<SccDbusInterface> m_secc;
    Held<CPowerControllerDBusInterface> m_power;
    Held<CLEDControllerDBusInterface> m_led;
    Held<CNfcBuslinkInterface> m_nfc;
    bool m_available[ServiceCount] = {};
    bool m_networkControllerAvailable = false;

    QMutex m_macMutex;
    QString m_macWlan0, m_macEth0, m_macEth1, m_macUsb0, m_macWlan1;
    bool m_macValidWlan0 = false, m_macValidWlan1 = false, m_macValidEth0 = false, m_macValidEth1 = false,
         m_macValidUsb0 = false;

    QThread* m_certThread = nullptr;
    mutable QMutex m_koramMutex;
    QString m_koram;
};
