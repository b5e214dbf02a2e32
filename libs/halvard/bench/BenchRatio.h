// The ratio report of the library's benchmarks: a measured time against its baseline of the
// same run, with met or missed against the target.
#pragma once

#include "stationtest/BenchTimes.h"

#include <cstdio>
#include <string>

namespace halvardbench {

// Prints the ratio and whether it met its target; fails only beyond twice the target, as
// CI runs on loaded machines.
inline bool ratio(const stationtest::BenchTimes& times, const std::string& measured, const std::string& baseline,
                  double target)
{
    if (!times.has(measured) || !times.has(baseline) || times.at(baseline) <= 0)
        return true;
    const double value = times.at(measured) / times.at(baseline);
    std::printf("%s / %s = %.3f (target %.2f) %s\n", measured.c_str(), baseline.c_str(), value, target,
                value <= target ? "met" : "missed");
    return value <= 2 * target;
}

} // namespace halvardbench
