// The models against the bare Qt JSON calls doing the same work, in the same run:
// - the list reader on 1,000 texts within 1.6 times a bare QJsonArray loop;
// - reading and writing OAIEnabled within 1.5 times QJsonObject::value().toBool() and insert;
// - a charging curve of 1,000 points read by fromJson and written by asJson within 2.8 times
//   QJsonDocument::fromJson and toJson of the same text, and a copy of it (the dispatch layer
//   copies models by value) cheaper than the read (an overhead over the model's own read).

#include "vantor/models/Models.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

QJsonArray thousandTexts()
{
    QJsonArray array;
    for (int i = 0; i < 1000; ++i)
        array.append(QStringLiteral("text-%1").arg(i));
    return array;
}

void BM_BareArrayLoop(benchmark::State& state)
{
    const QJsonValue json = thousandTexts();
    for (auto _ : state) {
        QList<QString> texts;
        const QJsonArray array = json.toArray();
        texts.reserve(array.size());
        for (const QJsonValue& entry : array)
            texts.append(entry.toString());
        benchmark::DoNotOptimize(texts);
    }
}

void BM_ListReader(benchmark::State& state)
{
    const QJsonValue json = thousandTexts();
    for (auto _ : state) {
        QList<QString> texts;
        const bool ok = OpenAPI::fromJsonValue(texts, json);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(texts);
    }
}

void BM_BareBool(benchmark::State& state)
{
    const QJsonObject in{{"enabled", true}};
    for (auto _ : state) {
        const bool enabled = in.value(QLatin1String("enabled")).toBool();
        QJsonObject out;
        out.insert(QLatin1String("enabled"), enabled);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Enabled(benchmark::State& state)
{
    const QJsonObject in{{"enabled", true}};
    for (auto _ : state) {
        OpenAPI::OAIEnabled model;
        model.fromJsonObject(in);
        QJsonObject out = model.asJsonObject();
        benchmark::DoNotOptimize(out);
    }
}

QByteArray thousandPointCurve()
{
    QJsonArray points;
    const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < 1000; ++i) {
        points.append(QJsonObject{{"availableSelfGeneratedPower", 1000.5 + i}, {"currentEnergyCost", 0.25},
                                  {"powerL1", 3680 + i}, {"powerL2", 3675.5}, {"powerL3", 3690.25},
                                  {"powerLimitL1", 3680}, {"powerLimitL2", 3680}, {"powerLimitL3", 3680},
                                  {"powerLimitReasonL1", "none"}, {"powerLimitReasonL2", "derating"},
                                  {"powerLimitReasonL3", "dso"}, {"sessionId", 42},
                                  {"timestamp", start.addSecs(60 * i).toString(Qt::ISODate)}});
    }
    const QJsonObject curve{{"curvePoints", points}, {"sessionId", 42}, {"startTime", start.toString(Qt::ISODate)}};
    return QJsonDocument(curve).toJson();
}

void BM_BareCurveJson(benchmark::State& state)
{
    const QByteArray text = thousandPointCurve();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        QByteArray out = document.toJson();
        benchmark::DoNotOptimize(out);
    }
}

void BM_CurveModel(benchmark::State& state)
{
    const QString text = QString::fromUtf8(thousandPointCurve());
    for (auto _ : state) {
        OpenAPI::OAIChargingCurve curve;
        curve.fromJson(text);
        QString out = curve.asJson();
        if (!curve.isValid() || curve.getCurvePoints().size() != 1000) {
            state.SkipWithError("curve not read");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_CurveRead(benchmark::State& state)
{
    const QString text = QString::fromUtf8(thousandPointCurve());
    for (auto _ : state) {
        OpenAPI::OAIChargingCurve curve;
        curve.fromJson(text);
        benchmark::DoNotOptimize(curve);
    }
}

void BM_CurveCopy(benchmark::State& state)
{
    const OpenAPI::OAIChargingCurve curve(QString::fromUtf8(thousandPointCurve()));
    for (auto _ : state) {
        OpenAPI::OAIChargingCurve copy = curve;
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(BM_BareArrayLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBool);
BENCHMARK(BM_Enabled);
BENCHMARK(BM_BareCurveJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "BM_ListReader", "BM_BareArrayLoop", 1.6);
    ok &= stationtest::reportRatio(times, "BM_Enabled", "BM_BareBool", 1.5);
    ok &= stationtest::reportRatio(times, "BM_CurveModel", "BM_BareCurveJson", 2.8);
    ok &= stationtest::reportOverhead(times, "BM_CurveCopy", "BM_CurveRead", 1.0);
    return ok ? 0 : 1;
}
