#pragma once
// The owners of the settings the daemon writes, one of each per test binary: the stand-in of
// the outside services and the peer fakes of this system's daemons.

#include <standin/StandinClient.h>
#include <stationtest/Station.h>

inline standin::StandinClient& outside()
{
    stationtest::station();
    return standin::StandinClient::shared();
}

inline standin::StandinClient& fakes()
{
    stationtest::station();
    return standin::StandinClient::sharedPeerFakes();
}
