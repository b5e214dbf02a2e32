#pragma once
// The one peer-fakes program of the test binary, serving the SECC daemon on the private bus.

#include "standin/StandinClient.h"

namespace profiletest {

standin::StandinClient& seccFakes();
// The SECC daemon registered, taking every profile and clear request, answering the composite
// schedule by default, with no calls recorded yet; false when the fakes do not run.
bool serveSecc(standin::StandinClient& fakes);

} // namespace profiletest
