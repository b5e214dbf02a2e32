// Mirroring a steady list of 60 codes (30 active, 30 passive) onto this board's error messages,
// the second and later passes of the same text, against parsing that text alone (target 4.1x).
#include "dtc/ciCanDtcDbus.h"
#include "dtc/ciCanDtcTables.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QString listText()
{
    QJsonArray active;
    QJsonArray passive;
    for (int i = 0; i < 60; ++i)
        (i % 2 ? passive : active).append(kKomDtcRows[size_t(i)].code);
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"active_dtcs", active}, {"passive_dtcs", passive}}).toJson(QJsonDocument::Indented));
}

void parseOnly(benchmark::State& state)
{
    const QByteArray text = listText().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text).object().size());
}

void steadyPass(benchmark::State& state)
{
    const QString text = listText();
    ciCanDtcDbus bridge;
    long writes = 0;
    QObject::connect(&bridge, &ciCanDtcDbus::sigSendingToICAN, [&](ICAN_SIGNAME_TYP, quint64, bool) { ++writes; });
    bridge.onUpdateDbcVersion(0x3000F, true);
    bridge.initDone();
    bridge.changedDtcList(text, true);
    for (auto _ : state)
        bridge.changedDtcList(text, false);
    benchmark::DoNotOptimize(writes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The log lines go to DLT on the station; here they would measure the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::RegisterBenchmark("parse_list_text", parseOnly);
    benchmark::RegisterBenchmark("changed_dtc_list_steady", steadyPass);
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);
    return stationtest::reportRatio(times, "changed_dtc_list_steady", "parse_list_text", 4.1) ? 0 : 1;
}
