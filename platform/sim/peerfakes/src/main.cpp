// Fakes of this system's daemons that are not yet served on the private bus.
//
//   peerfakes [--scenario FILE]... [--without SERVICE]...

#include "StandinMain.h"

int main(int argc, char** argv)
{
    return standin::runStandin(argc, argv, "peerfakes", QStringLiteral("station.sim.PeerFakes"));
}
