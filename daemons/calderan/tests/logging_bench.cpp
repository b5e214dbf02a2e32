// A SHIP trace in net mode without a trace client against the bare work every trace does:
// the line formatted and sent as one UDP datagram on a fresh socket.
#include "logging/CEasierLogger.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QTime>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kPeer = "ship_0123456789abcdef";
const std::string kMessage(600, 'm');

// The line formatted and sent as one UDP datagram on a fresh socket.
bool bareUdpLine()
{
    char buffer[CEasierLogger::kUdpBufferSize];
    const QByteArray time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
    const int length = std::snprintf(buffer, sizeof buffer, "[%s] SEND to %s MSG: %s\r\n", time.constData(),
                                     kPeer.c_str(), kMessage.c_str());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(CEasierLogger::kUdpPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, buffer, std::size_t(length), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    ::close(fd);
    return fd >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CEasierLogger logger;
    // No client: records fill the buffer, then drop; the caller's cost is what counts.
    logger.SetLoggingModeToNet(0); // any free port: nothing connects
    // The two rows' batches alternate, so a busy spell of the machine falls on both.
    const stationtest::AlternatedPair pair(
        "NetModeTrace", "BareUdpLine",
        [&] {
            logger.TraceSendMsg(kPeer, kMessage);
            return true;
        },
        bareUdpLine);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report("", 1.4) ? 0 : 1;
}
