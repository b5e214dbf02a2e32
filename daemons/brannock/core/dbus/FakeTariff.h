#pragma once
// The fake energy manager's tariff table: its "absoluteCost" prices get a value scale raised
// by 5; everything else, also entries of another shape, stays as it was.

#include <QJsonArray>

namespace fake_tariff {

QJsonArray scaleAbsoluteCosts(QJsonArray tariffTable);

} // namespace fake_tariff
