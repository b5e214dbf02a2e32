#pragma once
// A port that records what the UDS application sends and answers from set values.

#include "ican/uds/cUdsCore.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

struct SentToM4
{
    int type;
    int destination;
    QByteArray payload;
};

class UdsFakePort : public IUdsPort
{
public:
    void writeAnswer(const QByteArray& bytes) override { answers.push_back(bytes); }
    void sendToM4(int type, int destination, const QByteArray& payload) override
    {
        m4.push_back({type, destination, payload});
    }
    void startPendingTimer(int ms) override
    {
        timerRunning = true;
        timerMs = ms;
        ++timerStarts;
    }
    void stopPendingTimer() override { timerRunning = false; }
    QByteArray memMapValue(int item) override { return memory.value(item); }
    bool csrConfigExists() override { return configExists; }
    QString csrName() override { return QStringLiteral("KORAM-1"); }
    bool isPkiReady() override { return pkiReady; }
    void requestCsr(const QString& name, const QString& type) override
    {
        csrRequests.push_back(name + QLatin1Char('|') + type);
    }
    QString csr() override { return csrText; }

    // The last answer as spaced hex, or empty.
    QString last() const { return answers.empty() ? QString() : QString::fromLatin1(answers.back().toHex(' ')); }

    std::vector<QByteArray> answers;
    std::vector<SentToM4> m4;
    bool timerRunning = false;
    int timerMs = 0;
    int timerStarts = 0;
    QMap<int, QByteArray> memory;
    bool configExists = true;
    bool pkiReady = true;
    std::vector<QString> csrRequests;
    QString csrText;
};

// The services of the production tests and settings, with recorded calls.
class UdsFakeSources : public IUdsSources
{
public:
    void isConnectionManagerRegistered() override { calls << QStringLiteral("registered?"); }
    bool isWifiClientEnabled() override { return wifiEnabled; }
    void enableWifiClient() override
    {
        calls << QStringLiteral("wifi on");
        wifiEnabled = true;
    }
    void disableWifiClient() override
    {
        calls << QStringLiteral("wifi off");
        wifiEnabled = false;
    }
    void wifiClientScan() override { calls << QStringLiteral("scan"); }
    QString wifiClientScanResults() override { return scanResults; }
    QString modemStatus() override { return modem; }
    QString komIdentHw() override { return identHw; }
    bool isEthernetCableConnected() override { return cable; }
    void keepEthernetConnected(bool connected) override { ethernetKept.push_back(connected); }
    bool performFactoryReset(unsigned method) override
    {
        calls << QStringLiteral("reset %1").arg(method);
        return resetAccepted;
    }
    bool setOnboarding(bool flag) override
    {
        onboarding = flag;
        return true;
    }
    unsigned hlcGlobalEnabled() override { return eepromHlc; }
    void changeHlcGlobalFlag(bool flag) override { hlcFlags.push_back(flag); }
    void storeCertificate(const QString& type, const QString& pem) override
    {
        calls << QStringLiteral("store ") + type + QLatin1Char(' ') + pem;
    }
    QString brandName(unsigned brand) override
    {
        return brand == 7 ? QStringLiteral("Seven") : QStringLiteral("BrandNotExist");
    }
    bool setDeviceBrand(unsigned brand) override
    {
        calls << QStringLiteral("brand %1").arg(brand);
        return true;
    }
    bool storeDefaultRootCertificate(const QString& name) override
    {
        calls << QStringLiteral("root ") + name;
        return false;
    }
    uint8_t updateWebPassword(const QString& user, const QString& password) override
    {
        passwords[user] = password;
        return webResult;
    }
    uint8_t checkWebPassword(const QString& user, const QString& password) override
    {
        return passwords.value(user) == password ? 0 : 2;
    }
    uint8_t setMaxCurrent(unsigned ampere) override { return ampere >= 6 && ampere <= 32 ? 0 : 0x13; }
    bool writeNfcTag(const QString& data) override
    {
        calls << QStringLiteral("nfc ") + data;
        return true;
    }
    uint8_t passwordPolicy(const QByteArray& password) override { return password.size() >= 8 ? 0 : 0x13; }
    uint8_t systemPassword(const QString& user, const QByteArray& password, bool check) override
    {
        if (check)
            return passwords.value(user) == QString::fromUtf8(password) ? 0 : 0x10;
        passwords[user] = QString::fromUtf8(password);
        return scriptResult;
    }
    bool writeLineFile(const QString& path, const QByteArray& data, QString*) override
    {
        files[path] = data + "\r\n";
        return true;
    }
    QString leafCertificate(const QString& type) override { return certificates.value(type); }
    QString rootCertificate(const QString& type) override { return certificates.value(QStringLiteral("root ") + type); }
    unsigned currentBrand() override { return brand; }
    int readFile(const QString& path, QByteArray* content) override
    {
        if (!files.contains(path))
            return 1;
        *content = files.value(path);
        return 0;
    }
    double ambientLux() override { return lux; }
    QByteArray macAddress(const QString& interface) override { return macs.value(interface); }
    int isSeccInitialized() override { return 1; }
    bool isOnboarding() override { return onboarding == 1; }
    bool hmiCurrentLimit(int* limit) override
    {
        *limit = currentLimit;
        return currentLimit >= 0;
    }
    void triggerBuzzer() override { calls << QStringLiteral("buzzer"); }
    bool isExtMeteringActive() override { return meter; }
    double meterEnergyKWh() override { return energy; }
    QString meterSerialNumber() override { return serial; }
    QString meterSoftwareVersion() override { return QString(); }
    bool isModemEnabled() override { return modemEnabled; }
    QString modemImei() override { return QStringLiteral("356938035643809"); }
    QString modemIccid() override { return QStringLiteral("8949"); }
    QString modemImsi() override { return QStringLiteral("26201"); }
    QString readNfcTag() override { return tag; }
    QByteArray ethernetCarrier() override { return "1\n"; }
    bool plcIniFileExists() override { return files.contains(QLatin1String(kPlcIniFile)); }
    bool plcChargingReached() override { return plcCharging; }
    bool plcCallEvse() override
    {
        calls << QStringLiteral("evse start");
        return plcStarts && plcIniFileExists();
    }
    bool plcStopEvse() override
    {
        calls << QStringLiteral("evse stop");
        return plcStops;
    }
    bool plcControlSeccService(bool start) override
    {
        calls << (start ? QStringLiteral("secc start") : QStringLiteral("secc stop"));
        return seccResult;
    }

    bool plcCharging = false;
    bool plcStarts = true;
    bool plcStops = true;
    bool seccResult = true;

    QStringList calls;
    bool wifiEnabled = false;
    QString scanResults;
    QString modem = QStringLiteral("connected");
    QString identHw = QStringLiteral(R"({"HwRvkMajor": 1, "HwRvkMinor": 2})");
    bool cable = true;
    std::vector<bool> ethernetKept;
    bool resetAccepted = true;
    int onboarding = -1;
    unsigned eepromHlc = 1;
    std::vector<bool> hlcFlags;
    QMap<QString, QString> passwords;
    uint8_t webResult = 0;
    uint8_t scriptResult = 0;
    QMap<QString, QByteArray> files;
    QMap<QString, QString> certificates;
    unsigned brand = 255;
    double lux = 0;
    QMap<QString, QByteArray> macs;
    int currentLimit = -1;
    bool meter = false;
    double energy = 0;
    QString serial;
    bool modemEnabled = true;
    QString tag;
};
