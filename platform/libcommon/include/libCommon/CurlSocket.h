#pragma once
// curl opens its connections without close-on-exec, so a program the daemon starts during a
// transfer would hold the connection: given as CURLOPT_OPENSOCKETFUNCTION, this opens them with
// the flag (curl closes them as its own).

#include <curl/curl.h>

#include <sys/socket.h>

namespace libCommon {

inline curl_socket_t openCurlSocket(void*, curlsocktype, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace libCommon
