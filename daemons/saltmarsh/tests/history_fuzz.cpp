// Lines of history files written by earlier software, over any bytes: parsed, written back
// and parsed again; the second reading must equal the first.

#include "statistics/CSVDataCollector.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    ChargeSessionData first;
    CSVDataCollector::parseSessionLine(first, QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    first.costValid = true;
    const QString line = CSVDataCollector::sessionLine(first);
    if (line.count(QLatin1Char(';')) != 11 || line.count(QLatin1Char('\n')) != 1 || !line.endsWith(QLatin1Char('\n')))
        std::abort();
    ChargeSessionData second;
    CSVDataCollector::parseSessionLine(second, line);
    if (second.sessionId != first.sessionId || second.duration != first.duration)
        std::abort();
    return 0;
}
