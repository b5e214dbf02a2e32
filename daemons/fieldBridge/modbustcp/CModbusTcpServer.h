#pragma once
// The Modbus TCP server around the frame engine: one listening socket, one thread per client
// connection, an idle time-out and a limit of connections served at once (a connection
// beyond it is closed at once). A connection holds at most one frame of bytes.

#include "modbustcp/Frame.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace fieldbridge::modbustcp {

class CModbusTcpServer
{
public:
    struct Settings
    {
        std::string url;              // "tcp://host:port"
        std::uint32_t timeoutSeconds; // 0: 120 s
        std::uint32_t maxClients;     // 0: 10
    };

    // "configuration error" for a URL without scheme; other faults of the URL likewise fail.
    static Error create(const Settings& settings, IRequestHandler& handler, std::unique_ptr<CModbusTcpServer>& out);
    ~CModbusTcpServer();
    CModbusTcpServer(const CModbusTcpServer&) = delete;
    CModbusTcpServer& operator=(const CModbusTcpServer&) = delete;

    // Binds and listens; connections are served from here on.
    Error start();
    // Closes the listening socket and every connection and waits for their threads.
    void stop();

    // The bound port (useful when the URL asked for port 0).
    std::uint16_t port() const { return m_boundPort; }
    std::size_t connections() const;
    const std::string& url() const { return m_url; }

private:
    CModbusTcpServer(IRequestHandler& handler, std::string url, std::string host, std::uint16_t port,
                     std::uint32_t timeoutSeconds, std::uint32_t maxClients);
    void acceptLoop();
    void serve(int fd, std::string client);

    IRequestHandler& m_handler;
    const std::string m_url;
    const std::string m_host;
    const std::uint16_t m_port;
    const int m_timeoutMs;
    const std::size_t m_maxClients;

    int m_listenFd = -1;
    std::uint16_t m_boundPort = 0;
    std::thread m_acceptor;
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::set<int> m_clients;
    bool m_stopping = false;
    bool m_atLimit = false;
};

} // namespace fieldbridge::modbustcp
