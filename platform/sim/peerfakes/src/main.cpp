// Fakes of this system's daemons on the private bus, for tests that need a daemon's peer
// without the daemon itself.
//
//   peerfakes [--scenario FILE]... [--without SERVICE]...

#include "StandinMain.h"

int main(int argc, char** argv)
{
    return standin::runStandin(argc, argv, "peerfakes", QStringLiteral("station.sim.PeerFakes"));
}
