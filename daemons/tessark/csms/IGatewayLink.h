#pragma once
// What the proxy needs of the websocket gateway: its send queue and its state.

#include <QByteArray>

namespace ocpp2 {

class IGatewayLink
{
public:
    virtual ~IGatewayLink() = default;
    // The packet id, 0 when refused (empty frame, or not connected unless guaranteed).
    virtual unsigned Enqueue(const QByteArray& frame, bool guaranteed, bool waitForBootAccepted, bool isRequest) = 0;
    virtual bool IsSendQueueEmpty() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsBootAccepted() const = 0;
};

} // namespace ocpp2
