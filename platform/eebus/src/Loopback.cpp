/*
 * Carries datagrams in process as JSON text: deliver parses incoming text for the handler,
 * sendDatagram hands outgoing text to the peer callback, and a shared closed flag stops both.
 */
#include "zez/zez_loopback.h"

namespace zez_spine {

LoopbackConnection::LoopbackConnection(std::string id, std::shared_ptr<TransportConnectionHandler> handler, Peer peer)
    : m_id(std::move(id)), m_handler(std::move(handler)), m_peer(std::move(peer))
{
}

void LoopbackConnection::open()
{
    // shared_from_this needs the object to be owned by a shared_ptr already, which is why this is
    // not done in the constructor.
    if (m_handler && !m_closed)
        m_handler->onTransportConnectionAdded(shared_from_this());
}

void LoopbackConnection::deliver(const std::string& text)
{
    if (m_handler && !m_closed)
        m_handler->onDatagramReceived(zez_datagram::Datagram::fromJson(text), m_id);
}

void LoopbackConnection::sendDatagram(const zez_datagram::Datagram& datagram)
{
    if (m_closed || datagram.isEmpty() || !m_peer)
        return;
    m_peer(datagram.toJson());
}

void LoopbackConnection::closeConnection()
{
    // exchange returns the previous value, so a repeated close, even from inside the handler,
    // reports nothing.
    if (m_closed.exchange(true))
        return;
    if (m_handler)
        m_handler->onTransportConnectionClosed(m_id);
}

} // namespace zez_spine
