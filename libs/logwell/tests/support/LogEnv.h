#pragma once

#include "DltReader.h"

#include "stationtest/PrivateDlt.h"
#include "stationtest/ScratchRoot.h"

#include <memory>

namespace logwelltest {

// A dlt-daemon of the test binary's own, with extra configuration lines, and a reader on it.
// Kept until the process ends, so libdlt can still flush at exit.
struct DltEnv
{
    explicit DltEnv(const QString& extraConfig);

    // A fresh dlt-receive for one test (fatal test failure when it cannot connect).
    std::unique_ptr<DltReader> reader() const;

    stationtest::ScratchRoot root{false};
    stationtest::PrivateDlt dlt;
    bool ok = false;
};

} // namespace logwelltest
