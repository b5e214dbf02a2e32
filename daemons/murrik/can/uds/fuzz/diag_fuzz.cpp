// Meter, light-sensor and NFC texts come from other services, ifconfig's output from a tool.

#include "uds/DiagTexts.h"

#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext&, const QString&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silent), true);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    const QString serial = diagdata::meterIdentification(text, "serial", 8, 16);
    if (!serial.isEmpty() && (serial.size() < 8 || serial.size() > 16))
        __builtin_trap();
    const double kWh = diagdata::meterEnergyKWh(text);
    if (kWh != -1 && !(kWh >= 0 && kWh < 4294968.0))
        __builtin_trap();
    (void)diagdata::ambientLux(text);
    (void)diagdata::nfcTagPresent(bytes);
    const QString mac = diagdata::macFromIfconfig(bytes);
    if (!mac.isEmpty() && mac.size() != 17)
        __builtin_trap();
    (void)diagdata::macBytes(text);
    return 0;
}
