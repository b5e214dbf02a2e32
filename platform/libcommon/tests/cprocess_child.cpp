// A minimal daemon for the process-base tests: it signals readiness twice (the second call
// must be harmless), prints when its loop ends and returns the loop's exit code.
#include "CProcess.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    CProcess process(argc, argv);
    process.setupSignalHandler(QStringLiteral("Child"));
    if (argc > 1 && std::strcmp(argv[1], "--no-init") != 0) {
        process.onInitDone();
        process.onInitDone();
    }
    std::printf("started\n");
    std::fflush(stdout);
    const int code = process.exec();
    std::printf("loop ended %d\n", code);
    return code;
}
