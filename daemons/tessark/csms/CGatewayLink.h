#pragma once
// The proxy's view of the real gateway. The gateway does not publish its state, so the link
// follows it from the gateway's own signals.

#include "csms/IGatewayLink.h"

#include <QObject>

#include <atomic>

namespace ocpp {
class CWSGateway;
}

namespace ocpp2 {

class CGatewayLink : public QObject, public IGatewayLink
{
    Q_OBJECT
public:
    explicit CGatewayLink(ocpp::CWSGateway& gateway);

    unsigned Enqueue(const QByteArray& frame, bool guaranteed, bool waitForBootAccepted, bool isRequest) override;
    bool IsSendQueueEmpty() const override;
    bool IsConnected() const override { return m_connected; }
    bool IsBootAccepted() const override { return m_bootAccepted; }

private:
    ocpp::CWSGateway& m_gateway;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_bootAccepted{false};
};

} // namespace ocpp2
