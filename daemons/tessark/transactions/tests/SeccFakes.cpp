#include "SeccFakes.h"

#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

namespace profiletest {

standin::StandinClient& seccFakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

} // namespace profiletest
