#pragma once
// A client of a SHIP port that holds a connection without ever getting to trust, and comes
// back each time the server closes it, until it is destroyed (or, unless it outlasts restarts,
// until the port refuses it).

#include "ShipPeer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace eebustest {

enum class Lurk {
    SilentTcp,    // connects and sends nothing
    PartialHello, // stops inside its TLS ClientHello
    StalledHello, // sends its whole TLS ClientHello, then nothing (the station's answer is read)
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
    // the source address (see connectLoopback). One that outlasts restarts tries again every
    // few milliseconds while nobody listens, so it is back the moment a restarted server is.
    LurkingClient(int port, Lurk kind, const PemCredentials& credentials, const std::string& source = {},
                  bool outlastsRestarts = false);
    ~LurkingClient();
    LurkingClient(const LurkingClient&) = delete;
    LurkingClient& operator=(const LurkingClient&) = delete;
    // Connections made so far.
    int connections() const { return m_connections; }

private:
    ssl_ctx_st* m_context;
    std::atomic<bool> m_stop{false};
    // Wakes a wait for the next try at once when the client is destroyed.
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// One lurking client at each of `addresses` loopback addresses, 127.0.0.2 on.
class LurkingCrowd
{
public:
    LurkingCrowd(int port, Lurk kind, const PemCredentials& credentials, int addresses, bool outlastsRestarts);
    // Connections made so far by all of them.
    int connections() const;

private:
    std::vector<std::unique_ptr<LurkingClient>> m_holders;
};

} // namespace eebustest
