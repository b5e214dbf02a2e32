#include "v2g/app/TariffSheriffAdapter.h"

#include "limits/core/cTariffSheriff.h"

#include <cstdint>

namespace V2G {

void CTariffSheriffAdapter::reset(bool clearWriteable) { m_sheriff.reset(clearWriteable); }

void CTariffSheriffAdapter::stopTariffWriteableTimeout() { m_sheriff.stopTariffWriteableTimeout(); }

QString CTariffSheriffAdapter::printTariffSource() const { return m_sheriff.printTariffSource(); }

int CTariffSheriffAdapter::tariffState() const { return static_cast<int>(m_sheriff.state()); }

int CTariffSheriffAdapter::tariffSource() const { return static_cast<int>(m_sheriff.source()); }

bool CTariffSheriffAdapter::computeMaxPower(unsigned& pMax)
{
    std::uint32_t value = 0;
    if (!m_sheriff.calcPMax(value))
        return false;
    pMax = value;
    return true;
}

void CTariffSheriffAdapter::keepPMax(unsigned pMax) { m_sheriff.setPMax(pMax); }

unsigned CTariffSheriffAdapter::keptPMax() const { return m_sheriff.getPMax(); }

void CTariffSheriffAdapter::requestTariffInformation() { m_sheriff.requestTariffInformation(); }

bool CTariffSheriffAdapter::getTariffInformation(QJsonArray& tariff) { return m_sheriff.getTariffInformation(tariff); }

bool CTariffSheriffAdapter::getPowerTable(QJsonArray& table) { return m_sheriff.getPowerTable(table); }

void CTariffSheriffAdapter::fillTariffTables(QJsonArray& table, unsigned pMax)
{
    m_sheriff.getPowerTableOrDefault(table, static_cast<double>(pMax));
}

void CTariffSheriffAdapter::requestTableUpdate() { m_sheriff.requestTableUpdate(); }

void CTariffSheriffAdapter::startTariffWriteableTimeout() { m_sheriff.startTariffWriteableTimeout(); }

} // namespace V2G
