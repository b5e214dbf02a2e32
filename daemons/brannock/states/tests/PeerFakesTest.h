#pragma once
// A suite against the peer fakes on the station's private bus, started once per suite, with
// the manual timer factory installed before the first store is built.

#include "core/tests/ManualTimers.h"

#include "standin/StandinClient.h"
#include "stationtest/Station.h"

#include <gtest/gtest.h>

class PeerFakesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        stationtest::station();
        fakes = new standin::StandinClient({}, "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        fakes = nullptr;
    }

    static inline standin::StandinClient* fakes = nullptr;
};
