#pragma once
// What the CSMS proxy needs of the websocket gateway: its send queue and whether the CSMS has
// accepted the BootNotification on the current session.

#include <QByteArray>

namespace ocpp16 {

class IGatewayLink
{
public:
    virtual ~IGatewayLink() = default;
    // transactional frames wait for the first accepted BootNotification.
    virtual void Enqueue(const QByteArray& frame, bool transactional) = 0;
    // 1 while the current session's BootNotification was accepted, else 0.
    virtual int GatewayStatus() const = 0;
    // The CSMS accepted the BootNotification: held transaction frames may go.
    virtual void SetBootAccepted() = 0;
};

} // namespace ocpp16
