#pragma once
// Keys of the co-processor's temperature record (LED board sensors and the display).

#include "jsonkeys.h"

namespace jsonkeys_M4Temperatures {
STATION_JSONKEY(jsonkey_temp1, "temp1");
STATION_JSONKEY(jsonkey_temp2, "temp2");
STATION_JSONKEY(jsonkey_tempLCD, "tempLCD");
} // namespace jsonkeys_M4Temperatures
