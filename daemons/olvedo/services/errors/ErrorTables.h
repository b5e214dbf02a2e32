#pragma once
// The error handler's tables: the daemon's own error events as trouble codes, and the trouble
// codes of the station as fatal and non-fatal OCPP ChargePointErrorCodes.

#include <QMap>

namespace errortables {

// The trouble code of an error event (0..7); 0 for any other number.
int TroubleCodeOf(int errorId);

// Trouble code to ChargePointErrorCode index.
const QMap<int, int>& FatalMap();
const QMap<int, int>& NonFatalMap();

} // namespace errortables
