// libFuzzer entry: any bytes as lines of the two simulation files, read by the file reader's
// line parser, and as a SPINE write datagram whose power-limit series become the power table.
// A table is empty or a JSON array; nothing may crash.
#include "provider/CDatabase.h"
#include "provider/cDebugDataReader.h"
#include "spine/CSimCoordChargUseCase.h"
#include "spine/cCoordinatedChargingUseCase.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace zez_datagram;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return 0;
    }();
    (void)quiet;
    static CDatabase db;
    static CSimCoordChargUseCase sim(db);
    static QDBusConnection none(QStringLiteral("none"));
    static cCoordinatedChargingUseCase useCase(none, db, sim);

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const QString& line : QString::fromUtf8(bytes.data(), int(size)).split(QLatin1Char('\n'))) {
        double values[6];
        cDebugDataReader::parseLine(line, 6, values);
        cDebugDataReader::parseLine(line, 3, values);
    }

    db.SetSlotCountMax(int(size % 7));
    const Datagram datagram = Datagram::fromJson(bytes);
    if (const auto list = datagram.getCmd().getDataAs<TimeSeriesListData>()) {
        for (const TimeSeriesData& series : list->getTimeSeriesData()) {
            const QString table = useCase.powerTableToJsonString(series);
            if (!table.isNull() && !QJsonDocument::fromJson(table.toLatin1()).isArray())
                std::abort();
        }
    }
    return 0;
}
