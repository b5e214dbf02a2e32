/*
 * Sets up the virtual bridge with shell commands and hands out modem options whose station address
 * is the one given to eth1.
 */
#include "Powerline.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace v2gtest {

const QString kModemUp = QStringLiteral("7 eth1 00:B0:52:11:22:33 Read Module from Memory");

bool buildPowerline()
{
    // The static runs the commands on the first call only; later calls return that first result,
    // failure included. nodad makes the IPv6 addresses usable at once.
    static const bool built =
        std::system("ip link add br0 type bridge && ip link set br0 up"
                    " && for p in eth1 pev0 plc0; do ip link add $p type veth peer name $p-br"
                    " && ip link set $p-br master br0 && ip link set $p-br up; done"
                    " && ip link set eth1 address 02:00:00:00:00:5e && ip link set plc0 address 00:b0:52:00:00:01"
                    " && ip link set eth1 up && ip link set pev0 up && ip link set plc0 up"
                    " && ip -6 addr add fe80::5e/64 dev eth1 nodad && ip -6 addr add fe80::e5/64 dev pev0 nodad") == 0;
    return built;
}

plcmodem::Options modemOptions()
{
    plcmodem::Options options;
    // Must stay equal to the address buildPowerline() gives eth1.
    const std::uint8_t stationMac[6] = {0x02, 0, 0, 0, 0, 0x5E};
    std::copy(stationMac, stationMac + 6, options.station.begin());
    return options;
}

} // namespace v2gtest
