#include "csms/CGatewayLink.h"

#include "sendal/WSGateway.h"

namespace ocpp2 {

CGatewayLink::CGatewayLink(ocpp::CWSGateway& gateway) : m_gateway(gateway)
{
    // Direct connections: the state must be current before any queued slot of the proxy runs.
    connect(&gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, this,
            [this](ocpp::WebsocketGatewayConnectionStatus status) {
                m_connected = status == ocpp::WebsocketGatewayConnectionStatus::Connected;
                m_bootAccepted = false; // acceptance belongs to one connection
            },
            Qt::DirectConnection);
    connect(&gateway, &ocpp::CWSGateway::sigSetCSMSBootAccepted, this,
            [this] { m_bootAccepted = m_connected.load(); }, Qt::DirectConnection);
}

unsigned CGatewayLink::Enqueue(const QByteArray& frame, bool guaranteed, bool waitForBootAccepted, bool isRequest)
{
    return m_gateway.m_sendQueue.Enqueue(frame, guaranteed, !waitForBootAccepted, isRequest);
}

bool CGatewayLink::IsSendQueueEmpty() const
{
    return m_gateway.m_sendQueue.IsEmpty();
}

} // namespace ocpp2
