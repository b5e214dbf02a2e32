// The application's SLAC functions of the entity: forwarded to the SLAC handler, reported
// through the hook when there is none or it refuses.
#include "EVSEMMEHandler.h"

bool VV2GTPEntity::SCC_SetNumToggles(uint8_t count)
{
    return (m_slac && m_slac->SetParameter(102, count, true)) || Report("SCC_SetNumToggles");
}

bool VV2GTPEntity::SCC_SetValidationRequired(bool required, bool second)
{
    const int mode = required ? 1 + (second ? 1 : 0) : 0;
    return (m_slac && m_slac->SetParameter(103, mode, true)) || Report("SCC_SetValidationRequired");
}

bool VV2GTPEntity::SCC_SetNmkAndNid(std::vector<uint8_t>& nmk, std::vector<uint8_t>& nid, bool useVendorRequest,
                                    bool useSetKeyRequest)
{
    // A key or id too short for the match confirmation is refused, not reported as set.
    return (m_slac && m_slac->SetNmkAndNid(nmk, nid, useVendorRequest, useSetKeyRequest)) || Report("SCC_SetNmkAndNid");
}

bool VV2GTPEntity::SCC_SetAttnRxEvse(uint8_t* runId, unsigned index, int offset)
{
    return (m_slac && m_slac->SetAttnRxEvse(runId, index, offset)) || Report("SCC_SetAttnRxEvse");
}

bool VV2GTPEntity::SCC_SetLinkStatePollingInterval(uint16_t ms, bool start)
{
    if (!m_slac)
        return Report("SCC_SetLinkStatePollingInterval");
    m_slac->SetLinkStatePollingInterval(ms, start);
    return true;
}

uint8_t VV2GTPEntity::SCC_GetLinkState()
{
    if (!m_slac) {
        Report("SCC_GetLinkState");
        return 255;
    }
    return m_slac->GetLinkState();
}

bool VV2GTPEntity::SCC_SetEvseAmpMap(uint8_t* runId, unsigned index, unsigned value)
{
    return (m_slac && m_slac->SetEvseAmpMap(runId, index, value)) || Report("SCC_SetEvseAmpMap");
}
