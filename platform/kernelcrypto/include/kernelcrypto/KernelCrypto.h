#pragma once
// The kernel's key retention service and crypto socket interface, as the hardware-bound
// key uses them. On the device these are the system calls of the same names; this build
// may use a software stand-in instead (STATION_KERNELCRYPTO_HARDWARE off), which keeps
// its keys under the station root and runs AES-CBC itself.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kernelcrypto {

using KeySerial = int32_t;

KeySerial addKey(const char* type, const char* description, const void* payload, size_t length, KeySerial keyring);
KeySerial requestKey(const char* type, const char* description, const char* calloutInfo, KeySerial destination);
// keyctl(KEYCTL_READ): the key's length, copying at most bufferLength bytes when buffer is set.
long readKey(KeySerial key, char* buffer, size_t bufferLength);

int socket(int domain, int type, int protocol);
int bind(int fd, const struct sockaddr* address, socklen_t length);
// The operation socket it gives is close-on-exec.
int accept(int fd, struct sockaddr* address, socklen_t* length);
int setsockopt(int fd, int level, int name, const void* value, socklen_t length);
ssize_t sendmsg(int fd, const struct msghdr* message, int flags);
ssize_t recv(int fd, void* buffer, size_t length, int flags);
int close(int fd);

} // namespace kernelcrypto
