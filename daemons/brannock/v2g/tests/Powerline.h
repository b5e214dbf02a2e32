#pragma once
// The powerline of the tests that run the application on its own sockets: eth1 (the station),
// pev0 (the vehicle) and plc0 (the modem simulator) on one bridge in the process's own network
// namespace, and the modem simulator answering for the station.

#include "plcmodem/PlcModem.h"

#include <QString>

namespace v2gtest {

// The modem host program's journal line of a modem that is up.
extern const QString kModemUp;

// Builds the bridge once per process; false when it could not be built.
bool buildPowerline();

plcmodem::Options modemOptions();

} // namespace v2gtest
