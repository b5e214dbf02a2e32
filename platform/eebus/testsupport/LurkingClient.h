#pragma once
// A client of a SHIP port that holds a connection without ever getting to trust, and comes
// back each time the server closes it, until it is destroyed.

#include "ShipPeer.h"

#include <atomic>
#include <string>
#include <thread>

struct ssl_ctx_st;

namespace eebustest {

enum class Lurk {
    SilentTcp,    // connects and sends nothing
    PartialHello, // stops inside its TLS ClientHello
    UntrustedTls, // through TLS with a certificate nobody trusts, then deaf to the close
};

// A blocking TCP connection to 127.0.0.1:port (reads wait 2 s at most), from the loopback
// address given (127.0.0.x; none: the kernel's choice); -1 when refused.
int connectLoopback(int port, const char* source = nullptr);
// Lowers the calling thread's priority (nice 10): a crowd's client thread.
void yieldTheCores();
// True once the server ended the connection; bytes before its end are dropped unread.
bool endedByServer(int fd);

class LurkingClient
{
public:
    // The credentials are those shown in TLS (UntrustedTls only); each connection comes from
    // the source address (see connectLoopback).
    LurkingClient(int port, Lurk kind, const PemCredentials& credentials, const std::string& source = {});
    ~LurkingClient();
    LurkingClient(const LurkingClient&) = delete;
    LurkingClient& operator=(const LurkingClient&) = delete;
    // Connections made so far.
    int connections() const { return m_connections; }

private:
    ssl_ctx_st* m_context;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace eebustest
