// canbus: the user-space CAN bus at STATION_CAN_BUS (or --socket PATH), with a
// socketcand endpoint on 127.0.0.1. First output line: "socketcand 127.0.0.1:<port>".

#include "Bus.h"

#include "station/runtime.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Points at the bus on main's stack, and is set only while that bus may be stopped by a signal.
canbus::CCanBus* g_bus = nullptr;
void onSignal(int)
{
    if (g_bus)
        g_bus->stop();
}
} // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("STATION_CAN_BUS");
    // An empty variable counts as unset; --socket overrides both.
    std::string path = env && *env ? env : station::path("/run/canbus.sock");
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--socketcand-port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--socket" && i + 1 < argc) {
            path = argv[++i];
        } else {
            std::fprintf(stderr, "usage: canbus [--socket PATH] [--socketcand-port N]\n");
            return 2;
        }
    }
    // Writing to a client that has gone then fails with EPIPE instead of killing the whole bus.
    std::signal(SIGPIPE, SIG_IGN);
    canbus::CCanBus bus;
    std::string reason;
    if (!bus.listen(path, port, reason)) {
        std::fprintf(stderr, "[canbus] %s\n", reason.c_str());
        return 1;
    }
    // Set before the handlers are installed, so the first signal already finds the bus.
    g_bus = &bus;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::printf("socketcand 127.0.0.1:%d\n", bus.tcpPort());
    std::printf("[canbus] bus at %s, can0 up\n", path.c_str());
    // Stdout is fully buffered on a pipe, so without the flush a parent process would not see the
    // port while the bus runs.
    std::fflush(stdout);
    bus.run();
    // Cleared before bus is destroyed, so a late signal does nothing.
    g_bus = nullptr;
    ::unlink(path.c_str());
    return 0;
}
