// libFuzzer entry: any bytes as each JSON text the co-processor and SECC readers take (energy,
// current limit, charging state, power plan, energy demand, charge parameters, PWM range).
// Whatever is stored stays within the readers' bounds.
#include "provider/CDBICanSync.h"
#include "provider/CDBV2GSync.h"
#include "provider/CDatabase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
// Gives the ids in the order the reader stores for three phases: current and power of each phase,
// then 7 and 8. The energy handler goes by the stored map, so an empty one would leave no
// measurements to check.
QList<cCurrentMeasurementId> fullMap()
{
    QList<cCurrentMeasurementId> map;
    for (int id : {1, 4, 2, 5, 3, 6, 7, 8})
        map.append(cCurrentMeasurementId(eMeasurementIds(id), QStringLiteral("L1"), QStringLiteral("power"),
                                         QStringLiteral("W"), QStringLiteral("acPower"), 0, 0));
    return map;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return 0;
    }();
    (void)quiet;
    // Provider and readers live across inputs, so each input also meets what earlier ones left.
    static CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    static CDBICanSync ican(db);
    static CDBV2GSync v2g(db);
    // fromUtf8 replaces invalid sequences, so broken bytes still give a usable string.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    db.SetElectricalConnectionIdMap(fullMap());
    ican.onICanSig_IcanCurrentChanged(text);
    QList<cMeasurement> list;
    db.GetMeasurementList(list);
    for (const cMeasurement& m : list) {
        const double v = m.value();
        // The comparison is negated so that NaN aborts too. Currents are bounded on both sides,
        // power only above, because feeding back makes it negative.
        if (m.id() <= 3 && !(std::fabs(v) <= 30000))
            std::abort();
        if (m.id() >= 4 && m.id() <= 6 && !(v <= 15000000))
            std::abort();
    }
    if (!(db.GetVoltsL1() >= 0 && db.GetVoltsL1() <= 30000))
        std::abort();
    ican.onICanSig_IcanCurrentLimitChanged(text);
    ican.onICanSig_StateChargingChanged(text);

    v2g.takeChargeParams(text, text);
    v2g.convertPWMMinMax(text);
    v2g.takeACPowerPlan(text);
    v2g.onV2GSig_ACEnergySingleDemand(text);
    // The remainder gives 0 to 8: the states 0 to 6 and two unexpected ones.
    v2g.takeChargeState(int(size % 9));
    if (db.GetSlotCountMax() < 0)
        std::abort();
    return 0;
}
