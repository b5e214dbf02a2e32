#pragma once
// The charge point of the benchmarks: its real parts in a scratch root, an unreachable CSMS,
// no trouble codes and no log output.

#include "CChargePointImpl.h"

#include "TransactionDoubles.h"

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "BenchStation.h"

#include "stationtest/ScratchRoot.h"

#include <memory>

namespace cpbench {

struct BenchChargePoint
{
    BenchChargePoint()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        if (!store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()))
            return;
        useCsms(hub, QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"));
        cp = std::make_unique<CChargePointImpl>(gateway, hub, QDBusConnection(QString()), errors, store);
        ready = cp->Initialize(nullptr, setup);
    }

    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    txtest::TestSetup setup;
    CDatabase hub{setup};
    cptest::NoErrors errors;
    ocpp::CWSGateway gateway{QStringLiteral("ocpp2.0.1")};
    std::unique_ptr<CChargePointImpl> cp;
    bool ready = false;
};

} // namespace cpbench
