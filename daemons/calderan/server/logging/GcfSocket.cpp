#include "GcfSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gcf {

CSocket::CSocket(bool blocking) : m_blocking(blocking) {}

CSocket::~CSocket()
{
    Close();
}

bool CSocket::CreateSocket()
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

int CSocket::Close()
{
    if (m_fd < 0)
        return m_fd;
    const int result = ::close(m_fd);
    if (result < 0)
        m_lastError = errno;
    m_fd = -1;
    return result;
}

int CSocket::Write(const void* data, unsigned int length)
{
    if (m_fd < 0) {
        m_lastError = EBADF;
        return -1;
    }
    if (!data || length == 0) {
        m_lastError = EFAULT;
        return -1;
    }
    for (;;) {
        const ssize_t written = ::send(m_fd, data, length, MSG_NOSIGNAL);
        if (written >= 0)
            return int(written);
        m_lastError = errno;
        if (m_lastError != EAGAIN)
            return -1;
    }
}

bool CSocket::CheckConnection()
{
    if (m_fd < 0)
        return false;
    char peek[4];
    const ssize_t result = ::recv(m_fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (result > 0)
        return true;
    if (result < 0) {
        m_lastError = errno;
        if (m_lastError == EAGAIN)
            return true;
    }
    Close();
    return false;
}

int CSocket::PollRead(int timeoutMs)
{
    if (m_fd < 0) {
        m_lastError = EBADF;
        return -1;
    }
    pollfd entry{m_fd, POLLIN | POLLPRI, 0};
    const int result = ::poll(&entry, 1, timeoutMs);
    if (result < 0)
        m_lastError = errno;
    return result;
}

void CSocket::adopt(int fd)
{
    Close();
    m_fd = fd;
}

bool CSocket::setNonBlocking()
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool CServerSocket::Bind(unsigned short port, bool reuse)
{
    if (m_fd < 0 && !CreateSocket())
        return false;
    if (reuse) {
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool CServerSocket::Listen(int backlog)
{
    if (m_fd < 0 && !CreateSocket())
        return false;
    if (::listen(m_fd, backlog) < 0) {
        m_lastError = errno;
        return false;
    }
    return m_blocking || setNonBlocking();
}

bool CServerSocket::Accept(CClientSocket& client)
{
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    client.adopt(fd);
    return client.m_blocking || client.setNonBlocking();
}

} // namespace gcf
