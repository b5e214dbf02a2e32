/*
 * Passes the proxy's calls on to the websocket gateway: frames and status directly in the caller's
 * thread, boot acceptance as a signal.
 */
#include "csms/CGatewayLink.h"

#include "link/CWSGateway.h"

namespace ocpp16 {

void CGatewayLink::Enqueue(const QByteArray& frame, bool transactional)
{
    m_gateway.m_sendQueue.Enqueue(frame, transactional);
}

int CGatewayLink::GatewayStatus() const
{
    return int(m_gateway.gatewayStatus());
}

void CGatewayLink::SetBootAccepted()
{
    emit m_gateway.sigSetCSMSBootAccepted();
}

} // namespace ocpp16
