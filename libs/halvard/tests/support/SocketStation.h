// The entity behind real sockets on one link: the discovery port [::]:15118 and, from the
// first discovery request on, a V2GTP listener on the link's address whose port the entity
// announces. One thread serves both under the entity's guard; set the `on` hooks before the
// first vehicle comes.
#pragma once

#include "SessionSupport.h"

#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>

namespace halvardtest {

// A veth pair in the test's own network namespace, both ends up with their link-local
// addresses usable at once (no duplicate detection); the second end takes secondMac when one
// is given. True when it was made.
bool makeVethPair(const std::string& first, const std::string& firstAddress, const std::string& second,
                  const std::string& secondAddress, const std::string& secondMac = "");

class SocketStation : public SessionEnvironment
{
public:
    SocketStation(const std::string& link, const std::string& address, const std::string& evseId);
    ~SocketStation() override;

    int SendV2GMessage(VV2GRawMessage* message, bool onConnection) override;

    VV2GTPEntity entity;
    bool bound = false;                     // the discovery port
    std::atomic<bool> receiveFailed{false}; // the entity refused bytes

private:
    void listen();
    void receive(const uint8_t* data, size_t n, ReceiveSocketType socket);
    void run();

    std::string m_link;
    std::string m_address;
    int m_udp = -1;
    int m_listener = -1;
    int m_connection = -1;
    sockaddr_in6 m_peer{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace halvardtest
