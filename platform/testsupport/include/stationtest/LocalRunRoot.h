#pragma once

#include <QString>

namespace stationtest {

// The end of a local run's scratch root in a test: removed when the test passed; kept when it
// failed, with the run's own output written beside its logs as "station.out", and its path
// printed, so that a failure on CI leaves its logs to read.
void endLocalRunRoot(const QString& root, const QString& runOutput);

} // namespace stationtest
