#pragma once
// The program around the stand-in engine: reads its compiled-in layout and defaults, the
// scenario files and --without options of the command line, serves until SIGTERM. Shared by
// the stand-in of the outside services and the peer fakes of this system's own daemons.

#include <QString>

namespace standin {

int runStandin(int argc, char** argv, const char* name, const QString& controlService);

} // namespace standin
