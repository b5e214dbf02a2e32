// libFuzzer entry: any bytes as the JSON texts the load-control value types read (a limit
// entry, the fail-safe values, an active limit, an operating state). Refused input leaves
// the value as it was; taken input writes back what was read.
#include "provider/LoadControlTypes.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return 0;
    }();
    (void)quiet;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    EEBus::Data::ActiveStateValue value(42, 0, false);
    if (value.FromString(QString::fromUtf8(bytes))) {
        EEBus::Data::ActiveStateValue again;
        const QString text = QString::fromUtf8(QJsonDocument(value.Serialize()).toJson(QJsonDocument::Compact));
        if (!again.FromString(text) || !(again.equals(value, 0) || std::isnan(value.value)))
            std::abort();
    } else if (value.value != 42 || value.active) {
        std::abort();
    }

    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    cZezCurrentlimit limit(1, 4, 1, 0, 37, 6, 32, 0.1, true, 16);
    limit.updateLimit(object);
    const double x = limit.currentLimit();
    if (x != 16 && !(x >= 6 && x <= 32) && !(x > -0.00001 && x < 0.00001))
        std::abort();
    if (cZezCurrentlimit::isACurrentLimit(object))
        (void)cZezCurrentlimit(object.value(QStringLiteral("measurementID")).toInt(), object.value(QStringLiteral("limitId")).toInt(),
                               object.value(QStringLiteral("limitType")).toInt(), 0, 37, 0, 1, 1, false, 0)
            .serialize();

    EEBus::Data::CFailsafeLimitsDesr failsafe;
    if (failsafe.LoadFromJson(object)) {
        QJsonObject written;
        failsafe.ToJson(written);
        (void)failsafe.GetDuration();
    } else if (failsafe != EEBus::Data::CFailsafeLimitsDesr()) {
        std::abort();
    }

    const int state = cZezDiagnosisOpState(object).getZezOpState();
    if (state < 0 || state > 6)
        std::abort();
    return 0;
}
