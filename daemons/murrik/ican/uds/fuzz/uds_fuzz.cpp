// A forwarded request of any shape, then a script of co-processor confirmations, expiries,
// signing-request changes and store results: the state machine must answer within its bounds
// and never read past a request.

#include "ican/uds/cUdsCore.h"
#include "uds/UdsRequest.h"

#include "frames/MessageTypes.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzPort : public IUdsPort, public IUdsSources
{
public:
    void writeAnswer(const QByteArray& bytes) override
    {
        // A negative answer has three bytes; a positive one at least three.
        if (bytes.size() < 3)
            std::abort();
    }
    void sendToM4(int, int, const QByteArray& payload) override
    {
        if (payload.size() > 120)
            std::abort();
    }
    void startPendingTimer(int) override {}
    void stopPendingTimer() override {}
    QByteArray memMapValue(int item) override { return QByteArray(item % 7, 'm'); }
    bool csrConfigExists() override { return config; }
    QString csrName() override { return QStringLiteral("fuzz"); }
    bool isPkiReady() override { return pki; }
    void requestCsr(const QString&, const QString&) override {}
    QString csr() override { return csrText; }

    // The services answer from the script's switches.
    void isConnectionManagerRegistered() override {}
    bool isWifiClientEnabled() override { return pki; }
    void enableWifiClient() override {}
    void disableWifiClient() override {}
    void wifiClientScan() override {}
    QString wifiClientScanResults() override { return csrText; }
    QString modemStatus() override { return config ? QStringLiteral("connected") : QStringLiteral("error"); }
    QString komIdentHw() override { return csrText; }
    bool isEthernetCableConnected() override { return config; }
    void keepEthernetConnected(bool) override {}
    bool performFactoryReset(unsigned) override { return pki; }
    bool setOnboarding(bool) override { return true; }
    unsigned hlcGlobalEnabled() override { return 1; }
    void changeHlcGlobalFlag(bool) override {}
    void storeCertificate(const QString&, const QString&) override {}
    QString brandName(unsigned brand) override { return brand % 2 ? QStringLiteral("BrandNotExist") : QString(); }
    bool setDeviceBrand(unsigned) override { return pki; }
    bool storeDefaultRootCertificate(const QString&) override { return false; }
    uint8_t updateWebPassword(const QString&, const QString& password) override { return password.size() % 2; }
    uint8_t checkWebPassword(const QString&, const QString& password) override { return password.size() % 3; }
    uint8_t setMaxCurrent(unsigned ampere) override { return ampere > 32 ? 0x13 : 0; }
    bool writeNfcTag(const QString&) override { return config; }
    bool writeLineFile(const QString&, const QByteArray&, QString*) override { return pki; }
    uint8_t passwordPolicy(const QByteArray& password) override { return password.size() > 8 ? 0 : 0x13; }
    uint8_t systemPassword(const QString&, const QByteArray&, bool check) override { return check ? 0x10 : 0; }
    QString leafCertificate(const QString&) override { return csrText; }
    QString rootCertificate(const QString&) override { return QString(); }
    unsigned currentBrand() override { return config ? 3 : 255; }
    int readFile(const QString&, QByteArray* content) override
    {
        *content = csrText.toUtf8();
        return config ? 0 : 1;
    }
    double ambientLux() override { return pki ? 1.2345 : -1; }
    QByteArray macAddress(const QString&) override { return QByteArray(pki ? 6 : 0, 'm'); }
    int isSeccInitialized() override { return 1; }
    bool isOnboarding() override { return pki; }
    bool hmiCurrentLimit(int* limit) override
    {
        *limit = 16;
        return config;
    }
    void triggerBuzzer() override {}
    bool isExtMeteringActive() override { return config; }
    double meterEnergyKWh() override { return pki ? 12.3456 : -1; }
    QString meterSerialNumber() override { return csrText; }
    QString meterSoftwareVersion() override { return QString(); }
    bool isModemEnabled() override { return pki; }
    QString modemImei() override { return csrText; }
    QString modemIccid() override { return csrText; }
    QString modemImsi() override { return QString(); }
    QString readNfcTag() override { return csrText; }
    QByteArray ethernetCarrier() override { return config ? "1\n" : "0\n"; }
    bool plcIniFileExists() override { return pki; }
    bool plcChargingReached() override { return config; }
    bool plcCallEvse() override { return pki; }
    bool plcStopEvse() override { return config; }
    bool plcControlSeccService(bool start) override { return start == pki; }

    bool config = true;
    bool pki = true;
    QString csrText;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const int kConfirmations[] = {LED_RGB_WRITE_CONF, LED_RGB_READ_CONF, LED_RGB_MODE_CONF, LED_RGB_RD_CONF,
                              LED_MODE_WR_CONF,   LED_BRIGHTNESS_WR_CONF, LED_BRIGHTNESS_RD_CONF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    if (size < 2)
        return 0;
    // First byte: length of the request; the rest after it: the script.
    const size_t length = std::min<size_t>(data[0], size - 1);
    const QByteArray request(reinterpret_cast<const char*>(data + 1), int(length));
    FuzzPort port;
    cUdsCore core(port);
    core.setSources(&port);
    const UdsRequest parsed = parseUdsRequest(request);
    core.iCanUdsApplication(parsed.service, parsed.identifier, parsed.kind, parsed.data, 54);
    for (size_t i = 1 + length; i + 1 < size; i += 2) {
        const uint8_t op = data[i];
        const uint8_t arg = data[i + 1];
        switch (op % 9) {
        case 0:
            core.onPendingExpiry();
            break;
        case 1:
            core.onMemReadConf(arg % 60);
            break;
        case 2:
            core.onMemWriteConf();
            break;
        case 3:
            core.onLedConfirmation(kConfirmations[arg % 7], QByteArray(arg % 6, char(arg >> 4)));
            break;
        case 4:
            port.csrText = arg % 2 ? QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----") + QString(arg * 20, 'c')
                                   : QString();
            core.onCsrChanged();
            break;
        case 5:
            core.onStoreCertificateConf(arg & 1);
            break;
        case 6:
            port.config = arg & 1;
            port.pki = arg & 2;
            break;
        case 7:
            core.stopPendingResponseTimer();
            break;
        default: {
            const UdsRequest next = parseUdsRequest(request.left(arg % (request.size() + 1)));
            core.iCanUdsApplication(next.service, next.identifier, next.kind, next.data, 54);
            break;
        }
        }
    }
    return 0;
}
