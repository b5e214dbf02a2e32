// libFuzzer entry: any bytes as every JSON text the charging-side records receive from other
// daemons (curve, curve point, history, session, lifetime totals, OCPP connection settings,
// connected car and white-list entry, relay state). Nothing may crash; refused text gives {}
// or [], and the connection JSON never carries the password.
#include "store/CarRecords.h"
#include "store/ChargingRecords.h"
#include "store/OcppRecords.h"
#include "store/PhaseRecords.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return 0;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    cChargingCurve curve;
    curve.setCurve(text);
    curve.setPoint(text);
    curve.curveJson();
    curve.pointJson();
    cChargingHistory history;
    history.setHistory(text);
    history.historyJson();
    cLastStartedSession session;
    session.setSession(text);
    session.sessionJson();
    cChargingState state;
    state.setLifetimeStatistics(text);
    const QJsonObject totals = state.lifetimeStatisticsJson();
    if (!totals.isEmpty() && !totals.value(QLatin1String("totalChargingTime")).isDouble())
        std::abort();

    cOcppStatus ocpp;
    ocpp.setConnectionSettings(text);
    const QJsonObject connection = ocpp.connectionJson();
    if (connection.contains(QLatin1String("Password")) || connection.size() > 7)
        std::abort();

    cVehicles vehicles;
    vehicles.setConnectedCarDetails(text);
    vehicles.getConnectedCarDetailsOrWhitelistItemJson();
    vehicles.setWhitelistItem(text);
    const QJsonObject plugged = vehicles.getConnectedCarDetailsOrWhitelistItemJson();
    for (const QJsonValue& value : plugged) {
        if (!value.isString())
            std::abort();
    }

    cRelaisSwitchStatus relais;
    relais.setState(text);
    relais.stateJson();
    return 0;
}
