#pragma once
// The one peer-fakes program of the test binary, serving the SECC daemon on the private bus.

#include "standin/StandinClient.h"

namespace profiletest {

standin::StandinClient& seccFakes();

} // namespace profiletest
