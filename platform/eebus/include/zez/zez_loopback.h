#pragma once
// A transport connection inside the process, in place of a SHIP connection: what the link
// sends leaves as SPINE JSON text through the peer function; texts of the peer come in
// through deliver(). Tests and simulations put a scripted peer behind it.

#include "zez/zez_spine.h"

#include <atomic>
#include <functional>

namespace zez_spine {

class LoopbackConnection : public TransportConnection, public std::enable_shared_from_this<LoopbackConnection>
{
public:
    using Peer = std::function<void(const std::string& text)>;

    LoopbackConnection(std::string id, std::shared_ptr<TransportConnectionHandler> handler, Peer peer);

    // Hands the connection to the link (data exchange may start).
    void open();
    // A text from the peer, parsed as the SHIP layer would and handed to the link.
    void deliver(const std::string& text);
    bool isClosed() const { return m_closed; }

    std::string getId() const override { return m_id; }
    void sendDatagram(const zez_datagram::Datagram& datagram) override;
    // Ends the connection once; the link hears of it.
    void closeConnection() override;

private:
    const std::string m_id;
    std::shared_ptr<TransportConnectionHandler> m_handler;
    Peer m_peer;
    std::atomic<bool> m_closed{false};
};

} // namespace zez_spine
