// logferry: log lines of components without the DLT wrapper arrive as UDP datagrams on
// 127.0.0.1:10000 and go to DLT under the ids they name.

#include "CDltRelay.h"
#include "Datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
constexpr unsigned short kPort = 10000;
}

int main()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("Socket");
        return 255;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    // Bound to loopback, so datagrams from other hosts do not reach the socket.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        std::perror("Bind");
        return 255;
    }

    dlt_check_library_version("2", "18");
    logferry::CDltRelay relay;
    // Needs no room for a NUL, as readDatagram() adds it in its own copy; recv cuts a longer
    // datagram to this size.
    char buffer[logferry::kMaxDatagram];
    logferry::Datagram datagram;
    for (;;) {
        const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
        if (received < 0) {
            // A signal that interrupts the wait is no failure; any other error ends the loop and
            // the program with status 1.
            if (errno == EINTR)
                continue;
            break;
        }
        logferry::readDatagram(buffer, std::size_t(received), datagram);
        DltContext& context = relay.select(datagram.appId, datagram.contextId);
        // An empty UDP datagram is valid and gives 0, not an end of stream. It still selects
        // UDPA/UDPC, but nothing is written.
        if (received > 0)
            logferry::CDltRelay::write(context, datagram.level, datagram.text);
    }
    close(fd);
    return 1;
}
