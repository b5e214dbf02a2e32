// The local list requests of the charge point against the bare libraries doing the same work,
// measured in one run:
//   GetLocalListVersion answered over the real gateway  vs  an npm ws echo of the same size
//       from a server process of its own, taking turns round by round                     (1.8x)
//   a Full SendLocalList of 3000 entries handled and stored  vs  serialising the entries and
//       storing them as one setting with bare SQLite on the same file, in turns           (1.4x)

#include "CChargePointImpl.h"

#include "NodePeer.h"
#include "BenchStation.h"
#include "TransactionDoubles.h"

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/IErrorHandler.h"
#include "core/SettingKey.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

ocpp2::message::SendLocalListRequest fullList(int version)
{
    ocpp2::message::SendLocalListRequest request;
    request.updateType = ocpp2_enum_decl::UpdateEnum::Full;
    request.versionNumber = version;
    for (int i = 0; i < 3000; ++i) {
        ocpp2::type::AuthorizationData entry;
        entry.idToken.idToken = QStringLiteral("TAG-%1").arg(i);
        entry.idToken.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
        entry.idTokenInfo = ocpp2::type::IdTokenInfo();
        entry.idTokenInfo->status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
        request.localAuthorizationList.push_back(entry);
    }
    return request;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    cpbench::Files files;
    if (!files.open())
        return 1;
    COcpp2Persistency& store = files.store;
    sqlite3* settings = files.settings;

    csmstest::NodePeer csms(QStringLiteral("daemons/tessark/chargepoint/tests/peers/listversion_bench.js"),
                            {QStringLiteral("300")});
    const QString port = csms.port();
    if (port.isEmpty())
        return 1;

    txtest::TestSetup setup;
    CDatabase hub(setup);
    cpbench::useCsms(hub, QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(port));
    cpbench::NoErrors errors;
    ocpp::CWSGateway gateway(QStringLiteral("ocpp2.0.1"));
    CChargePointImpl cp(gateway, hub, QDBusConnection(QString()), errors, store);
    cp.Model().LocalAuthListCtrlr.Enabled.SetValue(true, false);
    if (!cp.Initialize(nullptr, setup))
        return 1;
    QMetaObject::invokeMethod(&cp, "onNewRouteFound", Qt::DirectConnection);
    QMetaObject::invokeMethod(&gateway, "onTimer", Qt::QueuedConnection);
    // A free-running event loop meanwhile: polling the peer's output would delay the station.
    QStringList result;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QStringList done = csms.lines().filter(QRegularExpression(QStringLiteral("^(RESULT|FAIL) ")));
        if (!done.isEmpty()) {
            result = done.first().split(QLatin1Char(' '));
            loop.quit();
        }
    });
    look.start(50);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (result.size() != 3 || result[0] != QLatin1String("RESULT"))
        return 1;
    const double callSeconds = result[1].toDouble();
    const double echoSeconds = result[2].toDouble();

    benchmark::RegisterBenchmark("GetLocalListVersion", [&](benchmark::State& state) {
        for (auto _ : state)
            state.SetIterationTime(callSeconds);
    })->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("WsEcho", [&](benchmark::State& state) {
        for (auto _ : state)
            state.SetIterationTime(echoSeconds);
    })->UseManualTime()->Iterations(1);

    // Both take turns, one list at a time (which first alternating): the disk's latency swings.
    // The row is the median of the turns' ratios.
    double baselineSeconds = 0;
    long rounds = 0;
    std::vector<double> ratios;
    benchmark::RegisterBenchmark("SendLocalListFull3000", [&](benchmark::State& state) {
        const auto a = fullList(1);
        const auto b = fullList(2);
        const int key = static_cast<int>(ocpp2::SettingKey::LocalAuthList);
        static const char sql[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, ?3, ?4);";
        const auto store = [&](const ocpp2::message::SendLocalListRequest& request) {
            const std::string text = nlohmann::json(request.localAuthorizationList).dump();
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(settings, sql, sizeof sql, &s, nullptr);
            sqlite3_bind_int(s, 1, key);
            sqlite3_bind_text(s, 2, "LocalAuthList", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, text.data(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_int64(s, 4, request.versionNumber);
            sqlite3_step(s);
            sqlite3_finalize(s);
        };
        for (auto _ : state) {
            const auto& request = rounds % 2 ? b : a;
            const bool bareFirst = (rounds / 2) % 2 == 1;
            double bare = bareFirst ? stationtest::secondsOf([&] { store(request); }) : 0;
            const double own = stationtest::secondsOf(
                [&] { cp.OnSendLocalListRequest(cp.Proxy(), QStringLiteral("bench"), request); });
            if (!bareFirst)
                bare = stationtest::secondsOf([&] { store(request); });
            baselineSeconds += bare;
            ratios.push_back(own / bare);
            ++rounds;
            state.SetIterationTime(own);
        }
    })->UseManualTime()->Iterations(40);
    benchmark::RegisterBenchmark("SerializeAndStore", [&](benchmark::State& state) {
        const double each = rounds > 0 ? baselineSeconds / double(rounds) : 0;
        for (auto _ : state)
            state.SetIterationTime(each);
    })->UseManualTime()->Iterations(1);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    gateway.RequestExit();
    bool ok = stationtest::reportRatio(times, "GetLocalListVersion", "WsEcho", 1.8);
    std::sort(ratios.begin(), ratios.end());
    ok = stationtest::reportRatioOf("SendLocalListFull3000", ratios.empty() ? 0 : ratios[ratios.size() / 2],
                                    "SerializeAndStore", 1.0, 1.4,
                                    "(median of " + std::to_string(ratios.size()) + " turns)")
         && ok;
    return ok ? 0 : 1;
}
