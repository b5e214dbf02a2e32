#pragma once
// One peer-fakes program for the readers' test binary, every peer off the bus at first.

#include "standin/StandinClient.h"

standin::StandinClient& readerFakes();
