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

class FuzzPort : public IUdsPort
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
