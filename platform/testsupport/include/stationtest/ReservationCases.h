#pragma once
// The table of both OCPP daemons' reservation tests: the connector status a reservation meets,
// and what comes to it there.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace stationtest {

enum class Held { Reserved, PluggedIn, Faulted, Unavailable };
enum class Comes { Cancel, ReservedCard, GroupCard, OtherCard, VehicleMac };
using HoldCase = std::tuple<Held, Comes>;

inline std::string holdCaseName(const ::testing::TestParamInfo<HoldCase>& info)
{
    const char* held[] = {"Reserved", "PluggedIn", "Faulted", "Unavailable"};
    const char* comes[] = {"Cancel", "ReservedCard", "GroupCard", "OtherCard", "VehicleMac"};
    return std::string(held[static_cast<int>(std::get<0>(info.param))]) + "_"
           + comes[static_cast<int>(std::get<1>(info.param))];
}

// Every status with everything that may come.
inline auto holdCases()
{
    return ::testing::Combine(::testing::Values(Held::Reserved, Held::PluggedIn, Held::Faulted, Held::Unavailable),
                              ::testing::Values(Comes::Cancel, Comes::ReservedCard, Comes::GroupCard, Comes::OtherCard,
                                                Comes::VehicleMac));
}

} // namespace stationtest
