/*
 * Starts one peer-fakes process on first use and keeps it for the whole test binary; serveSecc
 * sets its replies anew for a test.
 */
#include "SeccFakes.h"

#include "clients/secc/SccDbusInterface.h"
#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

namespace profiletest {

standin::StandinClient& seccFakes()
{
    // A failed start is recorded as a test failure, yet the client is still returned, so serveSecc
    // asks isRunning first.
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

bool serveSecc(standin::StandinClient& fakes)
{
    const QString scc = SccDbusInterface::staticInterfaceName();
    // Calls are cleared last, once every reply is set.
    return fakes.isRunning() && fakes.setServiceRegistered(scc, true)
           && fakes.replyDefault(scc, QStringLiteral("getCompositeSchedule"))
           && fakes.replyWith(scc, QStringLiteral("addChargingProfile"), {true})
           && fakes.replyWith(scc, QStringLiteral("clearChargingProfiles"), {true}) && fakes.clearCalls();
}

} // namespace profiletest
