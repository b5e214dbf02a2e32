#pragma once
// What the energy-meter facade needs of its daemon's hub: the calibration-law flag, where the
// meter's key, name plate and signed-reading outcome go, and the texts of a signed-reading
// request. Names and types are the hub's own, so the hub's interface simply derives from it.

#include "types/emm/EnergyMeterRecords.h"

#include <QString>

#include <array>

class IEnergyMeterHub
{
public:
    virtual ~IEnergyMeterHub() = default;

    virtual bool IsEichrechtEnabled() const = 0;
    // Base64 of the key of the meter in use; empty when there is none.
    virtual void SetMeterPublicKey(const QString& value) = 0;
    virtual void SetEnergyMeterIdentification(const emm::CEnergyMeterIdentification& value) = 0;
    // 1 after a failed, respectively successful, signed reading.
    virtual void SetEnergyMeterErrorActive(int value) = 0;
    virtual void SetEnergyMeterErrorPassive(int value) = 0;

    virtual QString GetCpVendor() const = 0;
    // Eleven texts: [2] software version, [6] station identification number, [7] serial
    // number, [9] station type text.
    virtual std::array<QString, 11> GetStationIdentification() const = 0;
    virtual QString GetEvseId() const = 0;
    virtual QString GetTariffText() const = 0;
};
