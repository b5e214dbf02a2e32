// libFuzzer entry: any bytes as a SPINE write datagram, read by the stack's parser and handed
// to the time series, incentive table and bill features' write hooks and to the tariff
// conversion. Whatever is stored must be a compact JSON array; nothing may crash.
#include "provider/CDatabase.h"
#include "spine/CBillEVSE_Server.h"
#include "spine/cFeatureIncentiveTable.h"
#include "spine/cFeatureTimeSeries.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace zez_datagram;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return 0;
    }();
    (void)quiet;
    static CDatabase db;
    static cFeatureTimeSeries timeSeries(db);
    static cFeatureIncentiveTable incentives(db);
    static CBillEVSE_Server bill(db);
    db.SetIncentiveTableWriteable(true);
    db.SetSlotCountMax(int(size % 5));

    const zez_spine::DatagramRecord record(Datagram::fromJson(std::string(reinterpret_cast<const char*>(data), size)),
                                           "d:_i:1_HEMS", "ship_1");
    const CmdData::Type type = record.getDatagram().getCmdDataType();
    timeSeries.GenericFeature_onWrite(type, record);
    incentives.GenericFeature_onWrite(type, record);
    bill.GenericFeature_onWrite(type, record);

    if (const auto tables = record.getDatagram().getCmd().getDataAs<zez_datagram::IncentiveTableData>()) {
        QString text;
        const bool converted = incentives.tariffTableToJsonString(tables->getIncentiveTable(), text);
        if (converted != !text.isEmpty())
            std::abort();
        if (converted && !QJsonDocument::fromJson(text.toUtf8()).isArray())
            std::abort();
    }
    QString stored;
    db.GetIncentiveTableData(stored);
    if (!stored.isEmpty() && !QJsonDocument::fromJson(stored.toUtf8()).isArray())
        std::abort();
    // The reads build from what was stored.
    (void)Datagram(Header(), incentives.createIncentiveTableData()).toJson();
    (void)Datagram(Header(), bill.createBillListDataResponse()).toJson();
    (void)Datagram(Header(), timeSeries.createTimeSeriesListData()).toJson();
    return 0;
}
