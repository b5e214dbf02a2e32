#include "ReaderFakes.h"

#include "core/readers/PeerServices.h"

#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

standin::StandinClient& readerFakes()
{
    namespace peers = brannock::peers;
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        QStringList arguments;
        for (const QString& service : {peers::coprocessorService, peers::fieldBridgeService, peers::ocpp16Service,
                                       peers::ocpp201Service, peers::permiraService, peers::hemsService,
                                       peers::frostlineService, QStringLiteral("de.tolvik.SCC")})
            arguments << QStringLiteral("--without") << service;
        auto c = std::make_unique<standin::StandinClient>(arguments, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}
