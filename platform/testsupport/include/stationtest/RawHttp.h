#pragma once
// An HTTP client on a bare loopback socket, for tests that send what no client library would:
// a request cut off, sent a byte at a time or half-closed, and read the server's bytes as sent.

#include <string>

namespace stationtest {

// A TCP connection to 127.0.0.1:port (non-blocking: the connect may still be in progress); -1 when
// it failed.
int connectLoopback(int port, bool blocking = true);
bool sendAll(int fd, const std::string& bytes);
// Everything until the server closes, or until it has sent nothing for silenceMs.
std::string readToEnd(int fd, int silenceMs = 10000);
// The status of an answer's status line; 0 when the bytes hold none.
int httpStatus(const std::string& answer);

} // namespace stationtest
