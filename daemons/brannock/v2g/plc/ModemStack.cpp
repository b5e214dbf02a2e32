/*
 * Reads the modem's link state and sets its network key through the stack entity, holding the
 * entity's guard for each call into it.
 */
#include "v2g/plc/ModemStack.h"

#include "halvard/MMEFrame.h"
#include "halvard/VV2GTPEntity.h"

#include <mutex>

namespace V2G::Plc {

std::uint8_t EntityModemStack::linkState()
{
    std::lock_guard<std::recursive_mutex> lock(m_entity.Guard());
    return m_entity.SCC_GetLinkState();
}

bool EntityModemStack::setKey(std::vector<std::uint8_t> nmk)
{
    std::vector<std::uint8_t> nid(7, 0);
    // Worked out before the guard is taken; a failure here sends nothing to the modem.
    if (!SCC_SLAC_CalculateNidFromNmk(nmk, static_cast<std::uint8_t>(nmk.size()), nid, 7))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_entity.Guard());
    return m_entity.SCC_SetNmkAndNid(nmk, nid, false, true);
}

} // namespace V2G::Plc
