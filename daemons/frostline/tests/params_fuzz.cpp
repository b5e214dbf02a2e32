// The derating parameter file's reader over any bytes, writing into the real store.

#include "core/CDeratingParamsFileIO.h"
#include "core/cDatabase.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Quiet: the reader warns about nearly every input.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    cDatabase store;
    CDeratingParamsFileIO(store).parseContent(
        QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    // Whatever the file held, every value reads back.
    volatile double sink = store.getThresholdTemperatureRelay() + store.getSamplingIntervalLTE();
    (void)sink;
    return 0;
}
