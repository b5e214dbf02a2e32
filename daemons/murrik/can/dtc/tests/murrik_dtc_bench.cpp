// Mirroring a steady list of 60 codes (30 active, 30 passive) onto this board's error messages,
// the second and later passes of the same text, against parsing that text alone (target 3.7x).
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The log lines go to DLT on the station; here they would measure the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QString text = listText();
    const QByteArray utf8 = text.toUtf8();
    ciCanDtcDbus bridge;
    long writes = 0;
    QObject::connect(&bridge, &ciCanDtcDbus::sigSendingToICAN, [&](ICAN_SIGNAME_TYP, quint64, bool) { ++writes; });
    bridge.onUpdateDbcVersion(0x3000F, true);
    bridge.initDone();
    bridge.changedDtcList(text, true);
    bool ok = false;
    {
        // The two rows' batches alternate, so a busy spell of the machine falls on both.
        const stationtest::AlternatedPair pair(
            "changed_dtc_list_steady", "parse_list_text",
            [&] {
                bridge.changedDtcList(text, false);
                return true;
            },
            [&] {
                benchmark::DoNotOptimize(QJsonDocument::fromJson(utf8).object().size());
                return true;
            });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        benchmark::DoNotOptimize(writes);
        ok = pair.report("", 3.7);
    }
    return ok ? 0 : 1;
}
