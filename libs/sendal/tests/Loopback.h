#pragma once
// Loopback connections for the transport tests.

#include "sendal/Socket.h"
#include "sendal/Timeout.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sendaltest {

// A plain IPv4 listener of the test's own, independent of CSocket.
struct V4Listener
{
    int fd = -1;
    unsigned short port = 0;

    explicit V4Listener(int backlog = 16, const char* address = "127.0.0.1", unsigned short wantedPort = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(wantedPort);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, backlog) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~V4Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int accept() const { return ::accept(fd, nullptr, nullptr); }
};

// A connected pair over loopback: client made by Connect, server side accepted.
struct Pair
{
    V4Listener listener;
    utils::CSocket client;
    utils::CSocket server;

    Pair()
    {
        client = utils::CSocket::Connect(listener.port, "127.0.0.1", utils::Timeout::Create(2000));
        server = utils::CSocket(listener.accept());
    }
};

} // namespace sendaltest
