// canbusctl: the control interface of the user-space CAN bus.
//   canbusctl [--socket PATH] up|down|add IFACE | interfaces | fail STEP ERRNO | fail clear
//             | sockets | jobs | trace [N]

#include "stationcan/Can.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* env = std::getenv("STATION_CAN_BUS");
    std::string path = env ? env : "";
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--socket") {
        path = argv[2];
        first = 3;
    }
    std::string command;
    for (int i = first; i < argc; ++i)
        command += std::string(i > first ? " " : "") + argv[i];
    if (path.empty() || command.empty()) {
        std::fprintf(stderr, "usage: canbusctl [--socket PATH] COMMAND (STATION_CAN_BUS names the bus)\n");
        return 2;
    }
    std::string answer;
    const stationcan::Result result = stationcan::busControl(path.c_str(), command.c_str(), &answer);
    if (!result.ok() && answer.empty()) {
        std::fprintf(stderr, "canbusctl: %s: %s\n", path.c_str(), std::strerror(result.error));
        return 1;
    }
    std::fputs(answer.c_str(), result.ok() ? stdout : stderr);
    return result.ok() ? 0 : 1;
}
