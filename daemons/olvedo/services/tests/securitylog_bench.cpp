// Filtering the security log for an upload must cost about what reading its text costs:
// 10,000 events by a window, against a bare QJsonDocument parse of the same compact text.

#include "logs/SecurityLog.h"

#include "stationtest/BenchTimes.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

const QDateTime kFirst = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

const QJsonArray& events()
{
    static const QJsonArray log = [] {
        QJsonArray made;
        for (int i = 0; i < securitylog::kMaxEvents; ++i)
            made.append(securitylog::EventRecord(i % securitylog::kEventCount, kFirst.addSecs(i * 60),
                                                 QStringLiteral("c0ffee00-1234-4321-8888-%1").arg(i, 12, 10, QLatin1Char('0'))));
        return made;
    }();
    return log;
}

const QByteArray& text()
{
    static const QByteArray compact = QJsonDocument(events()).toJson(QJsonDocument::Compact);
    return compact;
}

void ParseLogText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text()));
}

void FilterLogByWindow(benchmark::State& state)
{
    // The middle half of the log.
    const QDateTime start = kFirst.addSecs(2500 * 60);
    const QDateTime end = kFirst.addSecs(7500 * 60);
    for (auto _ : state)
        benchmark::DoNotOptimize(securitylog::FilteredLog(events(), start, end));
}

BENCHMARK(ParseLogText)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterLogByWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return stationtest::reportRatio(times, "FilterLogByWindow", "ParseLogText", 0.18) ? 0 : 1;
}
