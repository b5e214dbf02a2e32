// A full inventory as the charge point sends it: selection, one report entry per variable
// and the JSON text, against nlohmann building the same report data from plain texts and
// dumping it (target in devicemodel_bench.cpp). Also what the model's construction allocates.

#include "BareReport.h"
#include "ModelFixture.h"

#include "devicemodel/DeviceModel.h"
#include "stationtest/Allocations.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace report_bench {

struct BenchSource : devicemodel::IModelDataSource
{
    bool ReadEichrechtEnabled() const override { return false; }
    double ReadMaxPower() const override { return 11000.0; }
};

struct Station
{
    BenchSource source;
    dmtest::RecordingObserver observer;
    dmtest::RecordingProvider provider;
    devicemodel::DeviceModel model{&source, &observer, &provider};
};

Station& station()
{
    static Station s;
    return s;
}

std::size_t encode(const ocpp2::message::NotifyReportRequest& report)
{
    return nlohmann::json(report).dump().size();
}

ocpp2::message::NotifyReportRequest header()
{
    ocpp2::message::NotifyReportRequest report;
    report.generatedAt = ocpp::type::DateTime();
    report.requestId = 1;
    report.tbc = false;
    return report;
}

// The selection of the full inventory and one entry per selected variable.
ocpp2::message::NotifyReportRequest fullInventory(const devicemodel::DeviceModel& m)
{
    QVector<ocpp2::cmodel::IVariable*> selected;
    m.CollectBaseReport(ocpp2::type::ReportBaseEnum::fromNumber(1), selected);
    ocpp2::message::NotifyReportRequest report = header();
    report.reportData.resize(selected.size());
    for (int i = 0; i < selected.size(); ++i)
        m.MakeReportData(*selected[i], report.reportData[i], true);
    return report;
}

} // namespace report_bench

bool nlohmannReport()
{
    static const std::vector<bare_report::PlainEntry> plain = [] {
        const nlohmann::json report = report_bench::fullInventory(report_bench::station().model);
        return bare_report::plainEntries(report["reportData"]);
    }();
    return bare_report::bareReport(plain) > 0;
}

bool fullInventoryReport()
{
    return report_bench::encode(report_bench::fullInventory(report_bench::station().model)) > 0;
}

// Bytes and allocations of one construction of the model (what it keeps).
void printModelConstruction()
{
    report_bench::BenchSource source;
    dmtest::RecordingObserver observer;
    dmtest::RecordingProvider provider;
    const struct mallinfo2 before = mallinfo2();
    const long count = stationtest::allocationCount();
    auto* model = new devicemodel::DeviceModel(&source, &observer, &provider);
    const struct mallinfo2 after = mallinfo2();
    std::printf("DeviceModel construction: %zu bytes held in %ld allocations (object itself %zu bytes)\n",
                after.uordblks - before.uordblks, stationtest::allocationCount() - count,
                sizeof(devicemodel::DeviceModel));
    delete model;
}
