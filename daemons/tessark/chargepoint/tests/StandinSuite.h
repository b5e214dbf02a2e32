#pragma once
// The outside-services stand-in for one test suite: started before its first test, stopped
// after its last.

#include "ChargePointFixture.h"

#include "standin/StandinClient.h"

namespace cptest {

class StandinSuite : public ChargePointTest
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        sim = new standin::StandinClient;
        ASSERT_TRUE(sim->start()) << qPrintable(sim->lastError());
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    static inline standin::StandinClient* sim = nullptr;
};

} // namespace cptest
