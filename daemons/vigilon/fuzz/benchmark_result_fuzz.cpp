// libFuzzer entry: whatever a benchmark program prints. A result is only ever a number.

#include "benchmarks/BenchmarkRecords.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), int(size));
    const std::optional<double> throughput =
        vigilon::throughputOf(output, QStringLiteral("bandwidth_megabytes_per_second"));
    if (throughput && !std::isfinite(*throughput))
        std::abort();
    const QJsonObject record = vigilon::parseRecord(QString::fromUtf8(output));
    vigilon::recordDate(record);
    vigilon::recordValue(record, QStringLiteral("speed_megabytes_per_second"));
    return 0;
}
