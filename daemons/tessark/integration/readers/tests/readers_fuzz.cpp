// Arbitrary text into the text handlers of the SECC and co-processor readers, without a bus:
// no crash, no exception out of a handler, and what reaches the hub stays in its range.

#include "core/CDatabase.h"
#include "readers/CDBICanSync.h"
#include "readers/CDBV2GSync.h"
#include "setup/CBaseConfiguration.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness
{
    Harness()
    {
        // No bus: the readers' connection fails at once and every handler runs bus-less.
        setenv("STATION_BUS_ADDRESS", "unix:path=/nonexistent/readers-fuzz-bus", 1);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
    int argc = 1;
    char name[16] = "readers_fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    CProductSetup setup{QPointer<cBranding>()};
    CDatabase hub{setup};
    CDBICanSync ican{hub};
    CDBV2GSync v2g{hub};
};

void Call(QObject& reader, const char* handler, const QString& text)
{
    QMetaObject::invokeMethod(&reader, handler, Qt::DirectConnection, Q_ARG(QString, text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness* harness = new Harness;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    harness->hub.SetPowerStatusEV(scc::data::PowerStatusEV(text));
    const int soc = CDBV2GSync::SocOf(text);
    if (soc < -1 || soc > 2147483647)
        std::abort();
    QString failure;
    const std::optional<int> reason = CDBV2GSync::PowerLimitReasonOf(text, &failure);
    if (reason && (*reason < 0 || *reason > 9))
        std::abort();
    if (!reason && failure.isEmpty())
        std::abort();

    CDBV2GSync& v2g = harness->v2g;
    v2g.onV2GSig_powerLimitReasonChanged(text);
    v2g.onV2GSig_EVChargingNeeds(text);
    v2g.onV2GSig_EVChargeSchedule(text);
    v2g.onV2Gsig_ConnectedCarDetailsChanged(text);
    v2g.onV2Gsig_ChargeParamEVUpdated(text);
    v2g.onV2GSig_PhaseSwitchInfoChanged(text);
    const double offered = harness->hub.GetMeterValues().offeredPower;
    if (offered < 0)
        std::abort();

    for (const char* handler : {"onICanSig_StateChargingChanged", "onICanSig_IcanCurrentChanged",
                                "onICanSig_IcanCurrentLimitChanged", "onICanSig_IcanPwrTempChanged"})
        Call(harness->ican, handler, text);
    const int phases = harness->hub.GetNumberOfPhases();
    if (phases != -1 && (phases < 1 || phases > 3))
        std::abort();
    return 0;
}
