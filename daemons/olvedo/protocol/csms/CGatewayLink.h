#pragma once
// The gateway as the proxy sees it.

#include "csms/IGatewayLink.h"

namespace ocpp16 {

class CWSGateway;

class CGatewayLink : public IGatewayLink
{
public:
    explicit CGatewayLink(CWSGateway& gateway) : m_gateway(gateway) {}
    void Enqueue(const QByteArray& frame, bool transactional) override;
    int GatewayStatus() const override;
    void SetBootAccepted() override;
    CWSGateway& gateway() const { return m_gateway; }

private:
    CWSGateway& m_gateway;
};

} // namespace ocpp16
