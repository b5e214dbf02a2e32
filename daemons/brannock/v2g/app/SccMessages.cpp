// The vehicle's requests: each callback hands over to the message handlers with the entity the
// stack called from (its guard is held by the caller).

#include "v2g/app/SCC.h"
#include "v2g/app/SccHost.h"

#include "halvard/VV2GTPEntity.h"

namespace V2G {

void SCC::IndSupportedAppProtocol(int count) { m_handlers->supportedAppProtocol(*m_entity, count); }

void SCC::IndSessionSetup(uint64_t sessionId, const char* evccId)
{
    m_handlers->sessionSetup(*m_entity, sessionId, evccId);
}

void SCC::IndServiceDiscovery(uint64_t sessionId, bool, bool) { m_handlers->serviceDiscovery(*m_entity, sessionId); }

void SCC::IndServiceDetail(uint64_t sessionId, uint16_t serviceId)
{
    m_handlers->serviceDetail(*m_entity, sessionId, serviceId);
}

void SCC::IndServicePaymentSelection(uint64_t sessionId, const char* option, int count)
{
    m_handlers->paymentSelection(*m_entity, sessionId, option, count);
}

void SCC::IndPaymentDetails(uint64_t sessionId, const char* eMAID)
{
    m_handlers->paymentDetails(*m_entity, sessionId, eMAID);
}

void SCC::IndContractAuthentication(uint64_t sessionId, bool)
{
    m_handlers->contractAuthentication(*m_entity, sessionId);
}

void SCC::IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departureTime, int)
{
    m_handlers->chargeParameterDiscoveryAC(*m_entity, sessionId, eAmount, departureTime);
}

void SCC::IndChargeParameterDiscoveryDC(uint64_t sessionId, double, double, uint32_t, const uint8_t*, int, int)
{
    m_handlers->chargeParameterDiscoveryDC(*m_entity, sessionId);
}

void SCC::IndPowerDeliveryAC(uint64_t sessionId, int count, int progress, uint8_t tupleId)
{
    m_handlers->powerDeliveryAC(*m_entity, sessionId, count, progress, tupleId);
}

void SCC::IndMeteringReceipt(uint64_t sessionId, int, bool) { m_handlers->meteringReceipt(sessionId); }
void SCC::IndChargingStatus(uint64_t sessionId) { m_handlers->chargingStatus(*m_entity, sessionId); }
void SCC::IndSessionStop(uint64_t sessionId) { m_handlers->sessionStop(*m_entity, sessionId); }

void SCC::IndCertificateInstallation(uint64_t sessionId, const uint8_t* exi, int length)
{
    m_handlers->certificateInstallation(*m_entity, sessionId, exi, length);
}

void SCC::IndCertificateUpdate(uint64_t sessionId, const uint8_t*, int)
{
    m_handlers->certificateUpdate(*m_entity, sessionId);
}

void SCC::IndV2GSequenceError(uint64_t sessionId, unsigned exiMessageId)
{
    m_handlers->sequenceError(sessionId, exiMessageId);
}

void SCC::IndProtocolFinished(uint64_t sessionId) { m_handlers->protocolFinished(sessionId); }

} // namespace V2G
