// The device: straight system calls.
#include "kernelcrypto/KernelCrypto.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace kernelcrypto {

namespace {
constexpr long kKeyctlRead = 11;
}

KeySerial addKey(const char* type, const char* description, const void* payload, size_t length, KeySerial keyring)
{
    return KeySerial(::syscall(SYS_add_key, type, description, payload, length, keyring));
}

KeySerial requestKey(const char* type, const char* description, const char* calloutInfo, KeySerial destination)
{
    return KeySerial(::syscall(SYS_request_key, type, description, calloutInfo, destination));
}

long readKey(KeySerial key, char* buffer, size_t bufferLength)
{
    return ::syscall(SYS_keyctl, kKeyctlRead, key, buffer, bufferLength);
}

int socket(int domain, int type, int protocol)
{
    return ::socket(domain, type, protocol); // source-calls: allowed, the caller's type carries SOCK_CLOEXEC
}

int bind(int fd, const struct sockaddr* address, socklen_t length)
{
    return ::bind(fd, address, length);
}

int accept(int fd, struct sockaddr* address, socklen_t* length)
{
    return ::accept4(fd, address, length, SOCK_CLOEXEC);
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    return ::setsockopt(fd, level, name, value, length);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    return ::sendmsg(fd, message, flags);
}

ssize_t recv(int fd, void* buffer, size_t length, int flags)
{
    return ::recv(fd, buffer, length, flags);
}

int close(int fd)
{
    return ::close(fd);
}

} // namespace kernelcrypto
