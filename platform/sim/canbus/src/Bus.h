#pragma once
// The user-space CAN bus: interfaces, RAW/BCM/ISO-TP sockets of seam clients, socketcand
// clients on TCP, a frame trace and failure injection. One thread, one poll loop.

#include "IsoTp.h"
#include "Socketcand.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <linux/can.h>
#include <linux/can/bcm.h>

namespace canbus {

struct Interface
{
    std::string name;
    int index = 0;
    bool up = true;
};

struct BcmJob
{
    can_frame frame{};
    uint32_t countLeft = 0;
    int64_t ival1Us = 0;
    int64_t ival2Us = 0;
    int64_t nextUs = -1;  // -1: not running
    uint64_t sent = 0;
};

struct Socket
{
    int id = 0;
    int kind = 0;  // stationcan::Kind
    int dataFd = -1;
    int controlFd = -1;
    int ifindex = -1;  // -1: not bound/connected
    std::vector<can_filter> filters{can_filter{0, 0}};
    canid_t rxId = 0, txId = 0;
    std::unique_ptr<CIsoTpEngine> isotp;
    IsoTpOptions isotpOptions;
    std::map<canid_t, BcmJob> jobs;
};

struct TraceEntry
{
    int64_t realUs = 0;
    int ifindex = 0;
    can_frame frame{};
    const char* originKind = "tcp";  // raw, bcm, isotp or tcp
    int origin = 0;                   // socket id, or the TCP client's descriptor
};

class CCanBus
{
public:
    CCanBus();
    // Listens on the unix socket path and on 127.0.0.1:tcpPort (0: chosen). False with a
    // reason when either fails.
    bool listen(const std::string& path, int tcpPort, std::string& reason);
    int tcpPort() const { return m_tcpPort; }
    // Runs until a signal ends it (SIGTERM/SIGINT through the stop pipe).
    void run();
    void stop();

private:
    struct Connection
    {
        int fd = -1;
        enum Role { Unknown, Data, Control } role = Unknown;
        int socketId = 0;
    };
    struct TcpClient
    {
        int fd = -1;
        CSocketcandParser parser;
        int ifindex = -1;
        bool raw = false;
        std::string out;  // what a slow client has not taken yet, whole messages only
    };

    void acceptUnix();
    void acceptTcp();
    bool handleRequest(Connection& connection);
    void handleTcp(TcpClient& client);
    // Queues text for a client; a frame is dropped whole when the client lags too far.
    void tcpSend(TcpClient& client, const std::string& text, bool droppable);
    void tcpFlush(TcpClient& client);
    void dropSocket(int id);

    std::string control(const std::string& command, bool& ok);
    int injected(const std::string& step) const;
    Interface* interfaceByIndex(int index);
    Interface* interfaceByName(const std::string& name);

    int writeRecord(Socket& socket, const uint8_t* data, size_t size);
    int setOption(Socket& socket, int level, int name, const uint8_t* data, size_t size);
    int bcmWrite(Socket& socket, const uint8_t* data, size_t size);

    // Puts a frame on an interface; delivered after the current step, in order.
    void transmit(int ifindex, const can_frame& frame, int originSocket, int originTcp);
    void pump();
    void deliver(int ifindex, const can_frame& frame, int originSocket, int originTcp);
    void flushIsoTp(Socket& socket);
    void sendData(Socket& socket, const void* data, size_t size);
    void sendError(Socket& socket, int error);
    void runTimers();
    int pollTimeoutMs() const;

    std::vector<Interface> m_interfaces;
    std::map<int, Socket> m_sockets;
    std::map<int, Connection> m_connections;  // by fd
    std::map<int, TcpClient> m_tcp;            // by fd
    int64_t m_lastSocketcandUs = 0;            // the last stamp given to a socketcand client
    std::map<std::string, int> m_failures;
    std::deque<TraceEntry> m_trace;
    uint64_t m_traceTotal = 0;

    struct Pending
    {
        int ifindex;
        can_frame frame;
        int originSocket;
        int originTcp;
    };
    std::deque<Pending> m_queue;
    bool m_pumping = false;

    int m_unixFd = -1;
    int m_tcpFd = -1;
    int m_tcpPort = 0;
    int m_stopPipe[2] = {-1, -1};
    int m_nextSocketId = 1;
    int m_nextIndex = 1;
};

int64_t monotonicUs();

} // namespace canbus
