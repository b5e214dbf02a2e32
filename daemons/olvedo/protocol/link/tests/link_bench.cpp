// The datagram against the bare library doing the same work, in one run:
//   10,000 typical frames read and written  vs  QJsonDocument parse + compact write   (2x)

#include "link/OcppDatagram.h"

#include "stationtest/BenchTimes.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

QList<QByteArray> typicalFrames()
{
    const QByteArray kinds[] = {
        R"([2,"%1","MeterValues",{"connectorId":1,"meterValue":[{"sampledValue":[{"context":"Sample.Periodic","measurand":"Energy.Active.Import.Register","unit":"Wh","value":"1234.5"},{"measurand":"Current.Import","phase":"L1","unit":"A","value":"15.9"}],"timestamp":"2024-05-01T10:00:00Z"}],"transactionId":42}])",
        R"([3,"%1",{"currentTime":"2024-05-01T10:00:00Z","interval":300,"status":"Accepted"}])",
        R"([2,"%1","RemoteStartTransaction",{"connectorId":1,"idTag":"04A2B3C4D5"}])",
        R"([4,"%1","NotSupported","Request NotSupported",{}])",
    };
    QList<QByteArray> frames;
    for (int i = 0; i < 10000; ++i)
        frames << QString::fromUtf8(kinds[i % 4]).arg(i).toUtf8();
    return frames;
}

const QList<QByteArray>& frames()
{
    static const QList<QByteArray> list = typicalFrames();
    return list;
}

void Datagram(benchmark::State& state)
{
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (const QByteArray& frame : frames()) {
            ocpp16::COcppDatagram datagram;
            if (!datagram.Deserialize(frame, nullptr, nullptr))
                state.SkipWithError("refused");
            QByteArray out;
            datagram.Serialize(out);
            bytes += out.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void QJsonParseWrite(benchmark::State& state)
{
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (const QByteArray& frame : frames())
            bytes += QJsonDocument::fromJson(frame).toJson(QJsonDocument::Compact).size();
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(Datagram);
BENCHMARK(QJsonParseWrite);

} // namespace

int main(int argc, char** argv)
{
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return stationtest::reportRatio(times, "Datagram", "QJsonParseWrite", 2.0) ? 0 : 1;
}
