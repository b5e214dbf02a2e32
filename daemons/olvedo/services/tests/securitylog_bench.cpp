// Filtering the security log for an upload (the window's records written out as the upload's
// indented text) against reading the log's text: 10,000 events by a window of half of them,
// against a bare QJsonDocument parse of the same compact text, the two taking turns (target
// 1.8x). The log and its text are made before either is timed.

#include "BenchTurns.h"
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

} // namespace

int main(int argc, char** argv)
{
    if (events().size() != securitylog::kMaxEvents || text().isEmpty())
        return 1;
    // The middle half of the log.
    const QDateTime start = kFirst.addSecs(2500 * 60);
    const QDateTime end = kFirst.addSecs(7500 * 60);
    olvtest::BenchTurns turns(
        "FilterLogByWindow", "ParseLogText", 15,
        [&] { return !securitylog::FilteredLog(events(), start, end).isEmpty(); },
        [] { return QJsonDocument::fromJson(text()).isArray(); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return turns.report("", 1.8) ? 0 : 1;
}
