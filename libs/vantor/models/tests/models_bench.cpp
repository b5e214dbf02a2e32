// The models against the bare Qt JSON calls doing the same work, in alternated pairs of the
// same run:
// - the list reader on 1,000 texts against a bare QJsonArray loop;
// - reading and writing OAIEnabled against QJsonObject::value().toBool() and insert;
// - a charging curve of 1,000 points read by fromJson and written by asJson against
//   QJsonDocument::fromJson and toJson of the same text, and a copy of it (the dispatch layer
//   copies models by value) against a copy of the same data in Qt's shared containers.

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

const QJsonValue kTexts = thousandTexts();

bool bareArrayLoop()
{
    QList<QString> texts;
    const QJsonArray array = kTexts.toArray();
    texts.reserve(array.size());
    for (const QJsonValue& entry : array)
        texts.append(entry.toString());
    benchmark::DoNotOptimize(texts);
    return texts.size() == 1000;
}

bool listReader()
{
    QList<QString> texts;
    const bool ok = OpenAPI::fromJsonValue(texts, kTexts);
    benchmark::DoNotOptimize(texts);
    return ok && texts.size() == 1000;
}

const QJsonObject kEnabled{{"enabled", true}};

bool bareBool()
{
    const bool enabled = kEnabled.value(QLatin1String("enabled")).toBool();
    QJsonObject out;
    out.insert(QLatin1String("enabled"), enabled);
    benchmark::DoNotOptimize(out);
    return enabled;
}

bool enabledModel()
{
    OpenAPI::OAIEnabled model;
    model.fromJsonObject(kEnabled);
    QJsonObject out = model.asJsonObject();
    benchmark::DoNotOptimize(out);
    return out.value(QLatin1String("enabled")).toBool();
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

bool bareCurveJson(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    QByteArray out = document.toJson();
    benchmark::DoNotOptimize(out);
    return !out.isEmpty();
}

bool curveModel(const QString& text)
{
    OpenAPI::OAIChargingCurve curve;
    curve.fromJson(text);
    QString out = curve.asJson();
    benchmark::DoNotOptimize(out);
    return curve.isValid() && curve.getCurvePoints().size() == 1000;
}

// What a copy of the curve holds, in Qt's own types: a shared list of 1,000 points, a number
// and a time.
struct BareCurve
{
    QList<QJsonObject> points;
    qint32 sessionId = 0;
    QDateTime startTime;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each model and its bare Qt calls in alternated batches of the same run.
    stationtest::AlternatedPair list("BM_ListReader", "BM_BareArrayLoop", listReader, bareArrayLoop);
    stationtest::AlternatedPair enabled("BM_Enabled", "BM_BareBool", enabledModel, bareBool);
    const QByteArray curveText = thousandPointCurve();
    const QString curveString = QString::fromUtf8(curveText);
    // Runs of tens of milliseconds: few pairs keep the run short.
    stationtest::AlternatedPair curve("BM_CurveModel", "BM_BareCurveJson", [&] { return curveModel(curveString); },
                                      [&] { return bareCurveJson(curveText); }, {21});
    const OpenAPI::OAIChargingCurve read(curveString);
    BareCurve bare;
    for (const QJsonValue& point : QJsonDocument::fromJson(curveText).object().value("curvePoints").toArray())
        bare.points.append(point.toObject());
    bare.sessionId = 42;
    bare.startTime = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // The dispatch layer copies models by value: a copy shares the points, as Qt's own do.
    stationtest::AlternatedPair copy(
        "BM_CurveCopy", "BM_BareSharedCopy",
        [&] {
            OpenAPI::OAIChargingCurve copied = read;
            benchmark::DoNotOptimize(copied);
            return true;
        },
        [&] {
            BareCurve copied = bare;
            benchmark::DoNotOptimize(copied);
            return true;
        });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = list.report({}, 1.5);
    ok &= enabled.report({}, 1.8);
    ok &= curve.report({}, 2.4);
    ok &= copy.report({}, 1.7);
    return ok ? 0 : 1;
}
