#pragma once
// The UDS application's state machine: one request at a time, answered positively, negatively
// or "response pending" (0x78) until the co-processor, a signing request or a certificate store
// completes it. Takes requests and confirmations, gives answer bytes and co-processor requests
// through its port; owns no socket, thread or timer (the port starts and stops the pending timer,
// whose expiries come back through onPendingExpiry).

#include <QByteArray>
#include <QString>

#include <cstdint>

// The signing-request input; only its existence is tested here.
inline constexpr char kCsrConfigPath[] = "/etc/config/branding/CertificateSigningRequestInput.json";

class IUdsPort
{
public:
    virtual ~IUdsPort() = default;
    // A complete answer for the ISO-TP socket.
    virtual void writeAnswer(const QByteArray& bytes) = 0;
    virtual void sendToM4(int type, int destination, const QByteArray& payload) = 0;
    virtual void startPendingTimer(int ms) = 0;
    virtual void stopPendingTimer() = 0;
    // The EEPROM controller's cached bytes of an item.
    virtual QByteArray memMapValue(int item) = 0;
    // Signing requests (the diagnostic data source).
    virtual bool csrConfigExists() = 0;
    virtual QString csrName() = 0;
    virtual bool isPkiReady() = 0;
    virtual void requestCsr(const QString& name, const QString& type) = 0;
    virtual QString csr() = 0;
};

// The services behind the production tests and settings of IO control and routines (the
// diagnostic data source, the EEPROM controller); every call may wait on the bus.
class IUdsSources
{
public:
    virtual ~IUdsSources() = default;
    virtual void isConnectionManagerRegistered() = 0;
    virtual bool isWifiClientEnabled() = 0;
    virtual void enableWifiClient() = 0;
    virtual void disableWifiClient() = 0;
    virtual void wifiClientScan() = 0;
    virtual QString wifiClientScanResults() = 0;
    virtual QString modemStatus() = 0;
    // The communication board's identification as JSON (HwRvkMajor, HwRvkMinor, ...).
    virtual QString komIdentHw() = 0;
    virtual bool isEthernetCableConnected() = 0;
    // The Ethernet test's answer becomes the application's Ethernet-connected flag.
    virtual void keepEthernetConnected(bool connected) = 0;
    virtual bool performFactoryReset(unsigned method) = 0;
    virtual bool setOnboarding(bool flag) = 0;
    virtual unsigned hlcGlobalEnabled() = 0;
    virtual void changeHlcGlobalFlag(bool hlcGlobal) = 0;
    // Stores on the data source's thread; the result comes back through onStoreCertificateConf.
    virtual void storeCertificate(const QString& type, const QString& pem) = 0;
    virtual QString brandName(unsigned brand) = 0;
    virtual bool setDeviceBrand(unsigned brand) = 0;
    virtual bool storeDefaultRootCertificate(const QString& name) = 0;
    // 0 when accepted.
    virtual uint8_t updateWebPassword(const QString& user, const QString& password) = 0;
    virtual uint8_t checkWebPassword(const QString& user, const QString& password) = 0;
    // 0, or the answer's NRC.
    virtual uint8_t setMaxCurrent(unsigned ampere) = 0;
    virtual bool writeNfcTag(const QString& data) = 0;
    // Replaces a file (a fixed path of the station) with the bytes and CR LF; the error text on failure.
    virtual bool writeLineFile(const QString& path, const QByteArray& data, QString* error) = 0;
    // System accounts: the station's password rule (0 or 0x13), then the platform script
    // (set: 0, 0x11, 0x13; check: 0, 0x10, 0x11).
    virtual uint8_t passwordPolicy(const QByteArray& password) = 0;
    virtual uint8_t systemPassword(const QString& user, const QByteArray& password, bool check) = 0;
    // Read identifiers.
    virtual QString leafCertificate(const QString& type) = 0;
    virtual QString rootCertificate(const QString& type) = 0;
    // 255 when no brand is set.
    virtual unsigned currentBrand() = 0;
    // A station file: 0 read, 1 missing, 2 not openable.
    virtual int readFile(const QString& path, QByteArray* content) = 0;
    virtual double ambientLux() = 0;
    // Six bytes, or empty when the interface has none.
    virtual QByteArray macAddress(const QString& interface) = 0;
    virtual int isSeccInitialized() = 0;
    virtual bool isOnboarding() = 0;
    virtual bool hmiCurrentLimit(int* limit) = 0;
    virtual void triggerBuzzer() = 0;
    virtual bool isExtMeteringActive() = 0;
    virtual double meterEnergyKWh() = 0;
    virtual QString meterSerialNumber() = 0;
    virtual QString meterSoftwareVersion() = 0;
    virtual bool isModemEnabled() = 0;
    virtual QString modemImei() = 0;
    virtual QString modemIccid() = 0;
    virtual QString modemImsi() = 0;
    virtual QString readNfcTag() = 0;
    // The Ethernet carrier as "/bin/cat" prints it ("1", "0"), waited for with a bound.
    virtual QByteArray ethernetCarrier() = 0;
    // The powerline test runner (its settings file is kPlcIniFile); each call waits with a bound.
    virtual bool plcIniFileExists() = 0;
    virtual bool plcChargingReached() = 0;
    virtual bool plcCallEvse() = 0;
    virtual bool plcStopEvse() = 0;
    virtual bool plcControlSeccService(bool start) = 0;
};

// The settings file of the powerline test, written by the tester.
constexpr const char* kPlcIniFile = "/tmp/slactest_evse_eth1.ini";

// The co-processor's LED confirmations that complete a UDS LED request.
bool isUdsLedConfirmation(int type);

class cUdsCore
{
public:
    enum eNrc : uint8_t {
        NRC_POSITIVE = 0x00,
        NRC_GENERAL_REJECT = 0x10,
        NRC_SUBFUNCTION_NOT_SUPPORTED = 0x12,
        NRC_INVALID_FORMAT = 0x13,
        NRC_CONDITIONS_NOT_CORRECT = 0x22,
        NRC_SEQUENCE_ERROR = 0x24,
        NRC_NO_RESPONSE_FROM_SUBNET = 0x25,
        NRC_OUT_OF_RANGE = 0x31,
        NRC_SECURITY_ACCESS_DENIED = 0x33,
        NRC_RESPONSE_PENDING = 0x78,
    };
    enum ResponseStatus_t { POSITIVE = 0, NEGATIVE = 1 };

    static constexpr int kDefaultPendingMs = 1000;
    static constexpr int kMaxPendingReruns = 30;
    static constexpr int kMaxCsrLength = 4091;
    static constexpr int kNoItem = 54;

    explicit cUdsCore(IUdsPort& port, int pendingMs = kDefaultPendingMs);
    // Without sources the tests and settings that need them fail.
    void setSources(IUdsSources* sources) { m_sources = sources; }

    // The entry: requests (kinds 58, 60, 62, 66, 77) and re-entries (20, LED confirmations).
    void iCanUdsApplication(uint8_t service, uint16_t identifier, uint8_t kind, const QByteArray& data, int item);
    void respondToUdsRequset(uint8_t service, uint16_t identifier, QByteArray data, ResponseStatus_t status,
                             uint8_t nrc);

    // Co-processor notifications that concern a waiting request.
    void onMemReadConf(int item);
    void onMemWriteConf();
    // An LED confirmation (types 30, 32, 34, 51, 53, 55, 57): decoded and passed on when the
    // matching request waits and the status is 0. True when it went to the application.
    bool onLedConfirmation(int type, const QByteArray& payload);

    void onPendingExpiry();
    void stopPendingResponseTimer();
    void onCsrChanged();
    void onStoreCertificateConf(bool result);

    bool isReady() const { return m_ready; }
    bool isPendingTimerRunning() const { return m_pendingRunning; }
    int pendingCount() const { return m_pendingCount; }
    uint8_t currentService() const { return m_service; }
    uint16_t currentIdentifier() const { return m_identifier; }
    int currentItem() const { return m_item; }
    uint8_t storeState() const { return m_storeState; }
    bool storeResult() const { return m_storeResult; }
    bool ledReadPending() const { return m_ledReadPending; }
    bool ledWritePending() const { return m_ledWritePending; }
    uint8_t routineInfo() const { return m_routineInfo; }
    uint16_t testMessageLength() const { return m_testMessageLength; }

private:
    void answer(uint8_t nrc, const QByteArray& data = {});
    void readEeprom(int item);
    void writeEeprom(int item, const QByteArray& data);
    void eepromConfirmed(int item);
    void readLed(uint16_t identifier);
    void controlLed(uint16_t identifier, const QByteArray& data);
    void ledConfirmed(uint8_t kind, const QByteArray& payload);
    void readOther(uint16_t identifier);
    void readIdentifier(uint16_t identifier);
    void routine(const QByteArray& request);
    void controlOther(uint16_t identifier, const QByteArray& data);
    void controlPlc(const QByteArray& data);
    void writeOther(uint16_t identifier, const QByteArray& data);
    void storeCertificate(uint16_t identifier, const QByteArray& data);
    void startRoutine(uint16_t routine);
    void stopRoutine(uint16_t routine);
    void routineResults(uint16_t routine);
    void restoreWifiClient();
    bool lteStatusGood(const QString& status) const;
    int modemRevision();
    void readModem(uint16_t identifier);
    uint8_t handleCsrRequest(const QString& type, ResponseStatus_t& status, QByteArray& data);
    void ledPending(const char* name);
    void sendLed(int type, const QByteArray& payload);

    IUdsPort& m_port;
    int m_pendingMs;

    bool m_ready = true;
    uint8_t m_service = 0;
    uint16_t m_identifier = 0;
    int m_item = 0;
    bool m_writeConfirmed = false;
    bool m_itemConfirmed = false;
    // An EEPROM read or write waits for the item's read confirmation.
    bool m_eepromWaiting = false;
    bool m_ledReadPending = false;
    bool m_ledWritePending = false;
    bool m_keepColour = false;
    uint8_t m_ledTarget = 0;
    uint8_t m_ledLevel = 0;
    QByteArray m_ledAnswer;
    uint8_t m_routineSubfunction = 0;
    uint16_t m_routineIdentifier = 0;
    // Low nibble: routine state (1 running); 0x20: a result was taken.
    uint8_t m_routineInfo = 0;
    bool m_wifiWasEnabled = false;
    uint16_t m_testMessageLength = 0;
    IUdsSources* m_sources = nullptr;
    uint8_t m_storeState = 0;
    bool m_storeResult = false;
    bool m_pendingRunning = false;
    int m_pendingCount = 0;
};
