/*
 * Answers the energy meter's questions about the station by reading the store anew on each call,
 * so nothing read there is cached here.
 */
#include "peers/CMeterHub.h"

#include "setup/CProductSetup.h"
#include "store/IDatabase.h"

namespace cp16 {

bool CMeterHub::IsEichrechtEnabled() const
{
    return m_store.IsEichrechtEnabled();
}

QString CMeterHub::GetCpVendor() const
{
    const CProductSetup* setup = m_store.GetProductSetup();
    // Without a product setup the vendor is an empty string, not an error.
    return setup ? QString::fromStdString(setup->getCpVendor()) : QString();
}

std::array<QString, 11> CMeterHub::GetStationIdentification() const
{
    const DeviceIdentificationData id = m_store.GetChargePointIdentification();
    // The position in the array carries the meaning; slots not assigned below stay null strings.
    std::array<QString, 11> texts;
    texts[2] = id.comSoftwareVersion;
    texts[6] = id.koramIdentification;
    texts[7] = id.serialNumber;
    texts[9] = id.deviceType;
    return texts;
}

QString CMeterHub::GetEvseId() const
{
    const CProductSetup* setup = m_store.GetProductSetup();
    return setup ? QString::fromStdString(setup->getEvseId()) : QString();
}

} // namespace cp16
