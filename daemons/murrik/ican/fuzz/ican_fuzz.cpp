// The application's entries for outside bytes: co-processor messages of any type and
// payload, and power-board signal values of any number and length.
// Input: byte 0 even: byte 1 the message type, byte 2 its source, the rest the payload;
// byte 0 odd: bytes 1..2 the signal number (little-endian), the rest its raw bytes; then
// the views are read. Byte 0 of 2: bytes 1..2 ignored, the rest as the texts that bus callers
// and the thermal service give (grid parameters, temperatures, an LED list).

#include "ican/ciCanApplication.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

ciCanApplication& application()
{
    static int argc = 1;
    static char name[] = "murrik_ican_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static ciCanApplication* object = [] {
        qInstallMessageHandler(quiet);
        // No version file: the defaults apply.
        setenv("STATION_ROOT", "/nonexistent-murrik-ican-fuzz", 1);
        return new ciCanApplication(nullptr, nullptr, nullptr);
    }();
    return *object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    ciCanApplication& app = application();
    const QByteArray rest(reinterpret_cast<const char*>(data + 3), int(size - 3));
    if (data[0] == 2) {
        const QString text = QString::fromUtf8(rest);
        app.methSetGridParameter(text);
        QMetaObject::invokeMethod(&app, "onTemperaturesRead", Qt::DirectConnection, Q_ARG(QString, text));
        app.methM4SyncMultiLEDs(1, text, 1, 2, 3, 0, 0, 0);
        app.propjIcanComGridParameter();
        return 0;
    }
    if ((data[0] & 1) == 0) {
        app.onNewNotificationFromM4(CTTYMessage(data[1], data[2], 1, 7, rest, 3));
        app.propjIcanPwrIdentSW();
        app.propjIcanKomIdentSW();
        return 0;
    }
    QByteArray raw = rest;
    const quint32 signal = quint32(data[1]) | quint32(data[2]) << 8;
    app.onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), raw);
    // The ground-monitor evaluation queued by a net selection runs here.
    if (signal == 70)
        QCoreApplication::processEvents();
    app.propjIcanPwrIdentSW();
    // Every view over the values that arrived.
    app.propjIcanStateCharging();
    app.propjIcanCurrentLimit();
    app.propjIcanEnergy();
    app.propjIcanMeter();
    app.propjIcanCable();
    app.propjIcanTempChanged();
    app.propjIcanOtpParameters();
    app.propjIcanErrSignals();
    app.propIcanSocketoutletLockState();
    app.isExtMeteringActive();
    return 0;
}
