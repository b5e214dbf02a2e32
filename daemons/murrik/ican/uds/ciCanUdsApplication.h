#pragma once
// The UDS application of the iCAN application object: the request state machine (cUdsCore)
// behind one lock, so entries from "CanUdsThread" (requests) and "appThread" (confirmations,
// re-runs, signing-request changes, store results) run one after the other. Lives on
// "appThread" with the pending-response timer.

#include "ican/uds/cUdsCore.h"
#include "uds/UdsRequest.h"
#include "uds/cPLC.h"

#include "frames/CTTYMessage.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class cM4EEPROMController;
class cICanDiagnostic;
class cSocketCan;

class ciCanUdsApplication : public QObject, public IUdsEntry, private IUdsPort, private IUdsSources
{
    Q_OBJECT
public:
    explicit ciCanUdsApplication(cM4EEPROMController* eeprom, QObject* parent = nullptr,
                                 int pendingMs = cUdsCore::kDefaultPendingMs);

    // Answers leave through this socket (queued to its thread); without an open one they are dropped.
    void setSocket(cSocketCan* socket);
    // Signing requests and certificate-store confirmations; not owned.
    void setDiagnostic(cICanDiagnostic* diagnostic);
    // Whether an external energy meter is fitted (the power board's heartbeat view).
    void setExtMeteringProbe(std::function<bool()> probe) { m_extMetering = std::move(probe); }

    void iCanUdsApplication(uint8_t service, uint16_t identifier, uint8_t kind, QByteArray data, int item) override;

    bool isReady() const;
    bool isPendingTimerActive() const { return m_pendingTimer->isActive(); }

Q_SIGNALS:
    void sendM4Message(CTTYMessage message);
    void sigWriteToCan(QByteArray bytes);
    // A tester switched high-level communication globally (IO control 0x2090).
    void sigUdsChangeHlcGlobalFlagRequest(bool hlcGlobal);
    // The Ethernet production test found the cable connected or not.
    void sigEthernetCableState(bool connected);

public Q_SLOTS:
    void onMemReadConf(int item);
    void onMemWriteConf();
    void onLedConfirmation(CTTYMessage message);
    void onPendingResponseTimeout();
    void stopPendingResponseTimer();
    void onCsrChanged();
    void onStoreCertificateConf(bool result);

private:
    void writeAnswer(const QByteArray& bytes) override;
    void sendToM4(int type, int destination, const QByteArray& payload) override;
    void startPendingTimer(int ms) override;
    void stopPendingTimer() override;
    QByteArray memMapValue(int item) override;
    bool csrConfigExists() override;
    QString csrName() override;
    bool isPkiReady() override;
    void requestCsr(const QString& name, const QString& type) override;
    QString csr() override;

    void isConnectionManagerRegistered() override;
    bool isWifiClientEnabled() override;
    void enableWifiClient() override;
    void disableWifiClient() override;
    void wifiClientScan() override;
    QString wifiClientScanResults() override;
    QString modemStatus() override;
    QString komIdentHw() override;
    bool isEthernetCableConnected() override;
    void keepEthernetConnected(bool connected) override;
    bool performFactoryReset(unsigned method) override;
    bool setOnboarding(bool flag) override;
    unsigned hlcGlobalEnabled() override;
    void changeHlcGlobalFlag(bool hlcGlobal) override;
    void storeCertificate(const QString& type, const QString& pem) override;
    QString brandName(unsigned brand) override;
    bool setDeviceBrand(unsigned brand) override;
    bool storeDefaultRootCertificate(const QString& name) override;
    uint8_t updateWebPassword(const QString& user, const QString& password) override;
    uint8_t checkWebPassword(const QString& user, const QString& password) override;
    uint8_t setMaxCurrent(unsigned ampere) override;
    bool writeNfcTag(const QString& data) override;
    bool writeLineFile(const QString& path, const QByteArray& data, QString* error) override;
    uint8_t passwordPolicy(const QByteArray& password) override;
    uint8_t systemPassword(const QString& user, const QByteArray& password, bool check) override;
    QString leafCertificate(const QString& type) override;
    QString rootCertificate(const QString& type) override;
    unsigned currentBrand() override;
    int readFile(const QString& path, QByteArray* content) override;
    double ambientLux() override;
    QByteArray macAddress(const QString& interface) override;
    int isSeccInitialized() override;
    bool isOnboarding() override;
    bool hmiCurrentLimit(int* limit) override;
    void triggerBuzzer() override;
    bool isExtMeteringActive() override;
    double meterEnergyKWh() override;
    QString meterSerialNumber() override;
    QString meterSoftwareVersion() override;
    bool isModemEnabled() override;
    QString modemImei() override;
    QString modemIccid() override;
    QString modemImsi() override;
    QString readNfcTag() override;
    QByteArray ethernetCarrier() override;
    bool plcIniFileExists() override { return m_plcV.iniFileExists(); }
    bool plcChargingReached() override { return m_plcV.chargingReached(); }
    bool plcCallEvse() override { return m_plcV.callEvse(); }
    bool plcStopEvse() override { return m_plcV.stopEvse(); }
    bool plcControlSeccService(bool start) override { return m_plcV.controlSeccService(start); }

    mutable QMutex m_mutex;
    cUdsCore m_core;
    QPointer<cM4EEPROMController> m_eeprom;
    QPointer<cICanDiagnostic> m_diagnostic;
    QPointer<cSocketCan> m_socket;
    QTimer* m_pendingTimer;
    std::function<bool()> m_extMetering;
    cPLC m_plcV{QStringLiteral("eth1"), QLatin1String(kPlcIniFile)};
};
