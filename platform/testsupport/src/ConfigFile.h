#pragma once

#include <QString>

namespace stationtest {

// Writes one of the local run's daemon configurations (platform/station/<name>) to target,
// its placeholder replaced by value: the tests' daemons and the local run's share one file.
bool writeStationConfig(const QString& name, const QString& placeholder, const QString& value, const QString& target,
                        QString* error);

} // namespace stationtest
