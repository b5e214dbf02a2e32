/*
 * Raw TCP helpers for exchanging HTTP bytes with a server on this machine: connect, send, collect
 * the answer, take out its status code. The descriptor belongs to the caller once the connect has
 * succeeded, since sending and reading leave it open.
 */
#include "stationtest/RawHttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stationtest {

int connectLoopback(int port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect usually reports EINPROGRESS, so the descriptor returned may still be
    // connecting.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string readToEnd(int fd, int silenceMs)
{
    std::string bytes;
    char buffer[4096];
    pollfd entry{fd, POLLIN, 0};
    // The timeout starts anew for each chunk: it limits the silence between chunks, not the whole
    // read.
    while (::poll(&entry, 1, silenceMs) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

int httpStatus(const std::string& answer)
{
    if (answer.compare(0, 5, "HTTP/") != 0 || answer.size() < 12)
        return 0;
    int status = 0;
    // In "HTTP/1.1 404" the digits sit at 9 to 11, and status grows 4, 40, 404.
    for (size_t i = 9; i < 12; ++i) {
        if (answer[i] < '0' || answer[i] > '9')
            return 0;
        status = status * 10 + (answer[i] - '0');
    }
    return status;
}

} // namespace stationtest
