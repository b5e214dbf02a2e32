#pragma once
// What the energy-meter facade needs of the daemon, answered from the data store and the
// product setup; the meter's key, name plate and reading outcome are kept here.

#include "ocpp/IEnergyMeterHub.h"

class IDatabase;

namespace cp16 {

class CMeterHub : public IEnergyMeterHub
{
public:
    explicit CMeterHub(IDatabase& store) : m_store(store) {}

    bool IsEichrechtEnabled() const override;
    void SetMeterPublicKey(const QString& value) override { m_publicKey = value; }
    void SetEnergyMeterIdentification(const emm::CEnergyMeterIdentification& value) override { m_identification = value; }
    void SetEnergyMeterErrorActive(int value) override { m_errorActive = value; }
    void SetEnergyMeterErrorPassive(int value) override { m_errorPassive = value; }
    QString GetCpVendor() const override;
    std::array<QString, 11> GetStationIdentification() const override;
    QString GetEvseId() const override;
    QString GetTariffText() const override { return {}; }

    QString publicKey() const { return m_publicKey; }

private:
    IDatabase& m_store;
    QString m_publicKey;
    emm::CEnergyMeterIdentification m_identification;
    int m_errorActive = 0;
    int m_errorPassive = 0;
};

} // namespace cp16
