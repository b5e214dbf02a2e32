// The vehicle's requests. Until the message handlers land, a new session takes the stored
// session id and leaves its successor; every other request is answered with what the stack
// has by default.

#include "v2g/app/SCC.h"

#include "halvard/VV2GTPEntity.h"

#include <QDebug>

namespace V2G {

void SCC::IndSupportedAppProtocol(int) {}

void SCC::IndSessionSetup(uint64_t, const char*)
{
    loadSessionId();
    storeNextSessionId();
    if (m_entity)
        m_entity->SCC_SetSessionId(m_sessionId);
}

void SCC::IndServiceDiscovery(uint64_t, bool, bool) {}
void SCC::IndServiceDetail(uint64_t, uint16_t) {}
void SCC::IndServicePaymentSelection(uint64_t, const char*, int) {}
void SCC::IndPaymentDetails(uint64_t, const char*) {}
void SCC::IndContractAuthentication(uint64_t, bool) {}
void SCC::IndChargeParameterDiscoveryAC(uint64_t, double, uint32_t, int) {}
void SCC::IndChargeParameterDiscoveryDC(uint64_t, double, double, uint32_t, const uint8_t*, int, int) {}
void SCC::IndPowerDeliveryAC(uint64_t, int, int, uint8_t) {}
void SCC::IndMeteringReceipt(uint64_t, int, bool) {}
void SCC::IndChargingStatus(uint64_t) {}
void SCC::IndSessionStop(uint64_t) {}
void SCC::IndCertificateInstallation(uint64_t, const uint8_t*, int) {}
void SCC::IndCertificateUpdate(uint64_t, const uint8_t*, int) {}
void SCC::IndV2GSequenceError(uint64_t sessionId, unsigned) { raiseSessionError(sessionId, 15); }
void SCC::IndProtocolFinished(uint64_t) {}

} // namespace V2G
