#pragma once
// The EEBus server core: the station as a SPINE device. This part holds the use cases the
// station announces and the evaluation of those the energy manager announces in return.

#include "provider/CDatabase.h"

#include <zez/zez_datagram.h>
#include <zez/zez_spine.h>

#include <QDateTime>
#include <QObject>

#include <functional>

#include <memory>
#include <string>
#include <vector>

class cEEBusServer : public QObject, public zez_spine::DeviceCallbackInterface
{
    Q_OBJECT
public:
    using UseCaseSupportList = QList<zez_datagram::UseCaseSupport>;
    using UseCaseSupportVector = std::vector<zez_datagram::UseCaseSupport>;
    using UseCaseRecords = std::vector<zez_datagram::UseCaseInformationData>;

    cEEBusServer(CDatabase& database, std::string deviceAddress, QObject* parent = nullptr);

    // Addresses of the EVSE and the EV entity.
    static const std::vector<uint32_t> kEvseEntity;
    static const std::vector<uint32_t> kEvEntity;

    // Local use cases.
    void fillSupportedEvseUseCaseList(UseCaseSupportList& list) const;
    void fillSupportedEvUseCaseList(UseCaseSupportList& list) const;
    void updateUseCaseInformation();
    void addEVSEUseCases(UseCaseRecords& records) const;
    void addCSUseCases(UseCaseRecords& records) const;
    void addMUUseCases(UseCaseRecords& records) const;
    void addEVUseCases(UseCaseRecords& records) const;
    // The announcement as onSetUCData builds it.
    zez_datagram::NodeManagementUseCaseData useCaseAnnouncement() const;

    // Remote use cases into the provider's support flags.
    void onUseCaseDiscovery(const std::string& device, const zez_datagram::UseCaseDiscovery& discovery) override;
    void CheckForSupportedUseCases(UseCaseSupportVector& useCases);

    bool evDescriptorSet() const { return m_evDescriptor; }
    // The connected energy manager's support per use case, as compact JSON.
    QString propJsonHemsUseCaseInfo() const;

    // Powers from the bill's energies: the energy gained per hour between two bill updates.
    void resetBillCalculations();
    double calculatePowerFromBill();
    double calculateSelfGenPowerFromBill(double limit);
    double propSelfProducedPowerFromBill() const { return m_selfPowerFromBill; }
    double propGridProducedPowerFromBill() const { return m_gridPowerFromBill; }
    // Tests step the UTC clock by hand.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

public slots:
    void onSetUCData();

protected:
    // The published device and its node management, once run built them.
    void attachDevice(std::shared_ptr<zez_spine::SmartDevice> device,
                      std::shared_ptr<zez_spine::PrimaryNodeManagementFeature> nodeManagement);
    void setEvDescriptor(bool set) { m_evDescriptor = set; }

private:
    using UseCaseIt = UseCaseSupportVector::iterator;
    void SetLoadControlUseCaseSupport(UseCaseIt it);
    void SetOSCEVUseCaseSupport(UseCaseIt it);
    void SetLPCUseCaseSupport(UseCaseIt it);
    void SetCCUseCaseSupport(UseCaseIt it);
    void SetFinalEVChargingUseCaseSupport(UseCaseIt it);

    void addEVSECommissioningUseCase(UseCaseSupportList& list) const;
    void addFinalEVChargingUseCase(UseCaseSupportList& list) const;
    void addMeasurementUseCase(UseCaseSupportList& list) const;
    void addOSCEVUseCase(UseCaseSupportList& list) const;
    void addOLPUseCase(UseCaseSupportList& list) const;
    void addCoordinatedChargingUseCase(UseCaseSupportList& list) const;
    void addEVCommissioningUseCase(UseCaseSupportList& list) const;
    void addEVStateOfChargeUseCase(UseCaseSupportList& list) const;
    void addLPCUseCase(UseCaseSupportVector& list) const;
    void addMPCUseCase(UseCaseSupportVector& list) const;

    zez_datagram::UseCaseInformationData record(const char* actor, const std::vector<uint32_t>& entity,
                                                 const UseCaseSupportVector& useCases) const;

    CDatabase& m_database;
    const std::string m_deviceAddress;
    std::shared_ptr<zez_spine::SmartDevice> m_device;
    std::shared_ptr<zez_spine::PrimaryNodeManagementFeature> m_nodeManagement;
    bool m_evDescriptor = false;

    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    QDateTime m_selfEnergyReference;
    QDateTime m_totalEnergyReference;
    double m_previousSelfEnergy = 0;
    double m_previousTotalEnergy = 0;
    double m_selfPowerFromBill = 0;
    double m_gridPowerFromBill = 0;
};
