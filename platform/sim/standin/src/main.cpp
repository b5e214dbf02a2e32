// The stand-in of the services outside the system (system controller, connection manager,
// energy-meter service, NFC reader service, energy manager) on the private bus.
//
//   standin [--scenario FILE]... [--without SERVICE]...
//
// The built-in defaults come first, then each scenario file in order; --without leaves a
// service name off the bus (tests take it on later through the control interface).

#include "Standin.h"
#include "StandinMain.h"

int main(int argc, char** argv)
{
    return standin::runStandin(argc, argv, "standin", QLatin1String(standin::Standin::kControlService));
}
