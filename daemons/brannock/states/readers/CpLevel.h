#pragma once
// The co-processor's control-pilot text ("propjIcanCP"): a JSON object with the low and the
// high level of the pilot signal in volts.

#include <QByteArray>

namespace cplevel {

enum class Parse
{
    Ok,
    NotJsonObject, // null document or not an object
    NotValid,      // no "LevelLow", or "LevelHigh" not a number
};

// The high level into level when the text is valid; level is left untouched otherwise.
Parse parseHighLevel(const QByteArray& utf8, double& level);

} // namespace cplevel
