/*
 * Exchanges use case support with an energy manager and derives power figures from energy
 * readings. For the outgoing side, updateUseCaseInformation() puts the offered use cases in the
 * database and onSetUCData() reads them back, adds the fixed ones and hands the whole to node
 * management. For the incoming side, onUseCaseDiscovery() sends each named use case through a
 * table to a setter, and propJsonHemsUseCaseInfo() reports the stored flags. m_database is the
 * shared state between these steps; the power calculations also keep their previous energy and
 * time in members.
 */
#include "core/cEEBusServer.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include <utility>

using namespace zez_datagram;
namespace names = jsonkeys_HEMS_Mgr::json_useCaseInfo;

// Entity addresses are paths: {1, 1} is the car as sub-entity 1 of the charging point {1}.
const std::vector<uint32_t> cEEBusServer::kEvseEntity{1};
const std::vector<uint32_t> cEEBusServer::kEvEntity{1, 1};

namespace {

const char* text(bool value)
{
    return value ? "true" : "false";
}

// Marks the use case as available; one that is not offered is left out of the list instead of
// being announced as unavailable.
UseCaseSupport useCase(const QString& name, const char* version, std::vector<uint32_t> scenarios)
{
    UseCaseSupport support;
    support.setUseCaseName(name.toStdString());
    support.setUseCaseVersion(version);
    support.setUseCaseAvailable(true);
    support.setScenarioSupport(std::move(scenarios));
    support.setUseCaseDocumentSubRevision("release");
    return support;
}

} // namespace

void cEEBusServer::attachDevice(std::shared_ptr<zez_spine::SmartDevice> device,
                                std::shared_ptr<zez_spine::PrimaryNodeManagementFeature> nodeManagement)
{
    m_device = std::move(device);
    m_nodeManagement = std::move(nodeManagement);
}

void cEEBusServer::addEVSECommissioningUseCase(UseCaseSupportList& list) const
{
    list.append(useCase(names::useCaseNameEVSECommissioningConfiguration, "1.0.1", {1, 2}));
}

void cEEBusServer::addFinalEVChargingUseCase(UseCaseSupportList& list) const
{
    list.append(useCase(names::useCaseNameFinalEVCharging, "1.0.0", {1}));
}

void cEEBusServer::addMeasurementUseCase(UseCaseSupportList& list) const
{
    list.append(useCase(QStringLiteral("measurementOfElectricityDuringEvCharging"), "1.0.1", {1, 2, 3}));
}

// Offering it and marking the station's support in the database belong together, which is why this
// method, unlike the plain add methods, is not const.
void cEEBusServer::addOSCEVUseCase(UseCaseSupportList& list)
{
    list.append(useCase(names::useCaseNameSelfConsumption, "1.1.0", {1, 2, 3, 4}));
    m_database.SetSelfConsumptionEVSESupport(true);
}

void cEEBusServer::addOLPUseCase(UseCaseSupportList& list)
{
    list.append(useCase(names::useCaseNameLoadControl, "1.0.1", {1, 2, 3}));
    m_database.SetLoadControlEVSESupport(true);
}

void cEEBusServer::addCoordinatedChargingUseCase(UseCaseSupportList& list)
{
    list.append(useCase(names::useCaseNameCoordinatedCharging, "1.0.1", {1, 2, 3, 4, 5, 6, 7, 8}));
    m_database.SetCoordinatedChargingEVSESupport(true);
}

void cEEBusServer::addEVCommissioningUseCase(UseCaseSupportList& list) const
{
    list.append(useCase(names::useCaseNameCommissioningConfiguration, "1.0.1", {1, 2, 3, 4, 5, 6, 7, 8}));
}

void cEEBusServer::addEVStateOfChargeUseCase(UseCaseSupportList& list) const
{
    list.append(useCase(QStringLiteral("evStateOfCharge"), "1.0.0", {1}));
}

// Goes straight into the announcement as a vector: LPC and MPC do not depend on database state and
// are not kept in the stored lists.
void cEEBusServer::addLPCUseCase(UseCaseSupportVector& list) const
{
    list.push_back(useCase(QStringLiteral("limitationOfPowerConsumption"), "1.0.0", {1, 2, 3, 4}));
}

void cEEBusServer::addMPCUseCase(UseCaseSupportVector& list) const
{
    list.push_back(useCase(QStringLiteral("monitoringOfPowerConsumption"), "1.0.0", {1}));
}

void cEEBusServer::fillSupportedEvseUseCaseList(UseCaseSupportList& list) const
{
    addEVSECommissioningUseCase(list);
    addFinalEVChargingUseCase(list);
    for (const UseCaseSupport& entry : list)
        qInfo("[EEBus Server] Is use case %s available: %s", entry.getUseCaseName().c_str(),
              text(entry.getUseCaseAvailable()));
}

void cEEBusServer::fillSupportedEvUseCaseList(UseCaseSupportList& list)
{
    const int pvMode = m_database.GetPVExcessMode().value;
    const bool selfConsumption = m_database.GetSelfConsumptionRequested();
    const bool vas = m_database.GetVASAvailable();
    qInfo("[EEBus Server] pv mode and selfConsumptionRequested: %d %s", pvMode, text(selfConsumption));

    addMeasurementUseCase(list);
    // VAS decides which input counts. Without it, a PV mode other than 0 is enough, so mode 2
    // offers self-consumption even if it was not requested; with it, the mode is ignored and only
    // the request matters.
    if ((pvMode != 0 && !vas) || (selfConsumption && vas))
        addOSCEVUseCase(list);
    addOLPUseCase(list);
    addCoordinatedChargingUseCase(list);
    addEVCommissioningUseCase(list);
    if (vas)
        addEVStateOfChargeUseCase(list);
}

void cEEBusServer::updateUseCaseInformation()
{
    UseCaseSupportList ev;
    UseCaseSupportList evse;
    fillSupportedEvUseCaseList(ev);
    fillSupportedEvseUseCaseList(evse);
    // Both lists are stored before the signal, so a receiver that reads the database at once gets
    // the new ones. The node's own announcement changes only when onSetUCData() runs.
    m_database.SetSupportedEvUseCases(ev);
    m_database.SetSupportedEvseUseCases(evse);
    m_database.EmitSigUpdatedUseCases();
    m_database.SetUseCaseVersion(QStringLiteral("1.0.1"));
}

// The device address comes from the configuration handler and is empty until its initialize() has
// run.
UseCaseInformationData cEEBusServer::record(const char* actor, const std::vector<uint32_t>& entity,
                                             const UseCaseSupportVector& useCases) const
{
    FeatureAddress address;
    address.setDevice(m_configuration.m_deviceAddress.toStdString());
    address.setEntity(entity);
    UseCaseInformationData data;
    data.setActor(actor);
    data.setAddress(address);
    data.setUseCaseSupport(useCases);
    return data;
}

namespace {

// Turns the database's list into the vector a record needs. Entries marked unavailable are logged
// as such but still passed on.
cEEBusServer::UseCaseSupportVector stored(const cEEBusServer::UseCaseSupportList& list, const char* what)
{
    cEEBusServer::UseCaseSupportVector useCases;
    for (const UseCaseSupport& entry : list) {
        qInfo("[cEEBusServer] Add %s UC %s as %s", what, entry.getUseCaseName().c_str(),
              entry.getUseCaseAvailable() ? "supported" : "not supported");
        useCases.push_back(entry);
    }
    return useCases;
}

} // namespace

void cEEBusServer::addEVSEUseCases(UseCaseRecords& records) const
{
    UseCaseSupportList list;
    m_database.GetSupportedEvseUseCases(list);
    records.push_back(record("EVSE", kEvseEntity, stored(list, "EVSE")));
}

void cEEBusServer::addCSUseCases(UseCaseRecords& records) const
{
    UseCaseSupportVector useCases;
    addLPCUseCase(useCases);
    records.push_back(record("ControllableSystem", kEvseEntity, useCases));
}

void cEEBusServer::addMUUseCases(UseCaseRecords& records) const
{
    UseCaseSupportVector useCases;
    addMPCUseCase(useCases);
    records.push_back(record("MonitoredUnit", kEvseEntity, useCases));
}

void cEEBusServer::addEVUseCases(UseCaseRecords& records) const
{
    UseCaseSupportList list;
    m_database.GetSupportedEvUseCases(list);
    const QByteArray actor = names::useCaseNameActorEV.toUtf8();
    records.push_back(record(actor.constData(), kEvEntity, stored(list, "EV")));
}

// Built afresh from the database, so updateUseCaseInformation() has to come first. Three records
// are always there, and the EV's is added only while m_evDescriptor is set: the data must be set
// again when a car comes or goes.
NodeManagementUseCaseData cEEBusServer::useCaseAnnouncement() const
{
    UseCaseRecords records;
    addEVSEUseCases(records);
    addCSUseCases(records);
    addMUUseCases(records);
    if (m_evDescriptor)
        addEVUseCases(records);
    NodeManagementUseCaseData data;
    data.setUseCaseInformation(records);
    return data;
}

void cEEBusServer::onSetUCData()
{
    const NodeManagementUseCaseData data = useCaseAnnouncement();
    if (m_nodeManagement)
        m_nodeManagement->setUseCaseData(data);
    if (m_device)
        m_device->initialize();
}

void cEEBusServer::onUseCaseDiscovery(const std::string&, const UseCaseDiscovery& discovery)
{
    const NodeManagementUseCaseData data = discovery.getRemoteUseCaseData();
    // Unset data says nothing about support and changes no flag, while a list that is set but
    // empty withdraws it.
    if (!data.isUseCaseInformationSet()) {
        qWarning("[EEBus Server] Data not set");
        return;
    }
    const std::vector<UseCaseInformationData>& records = data.getUseCaseInformation();
    if (records.empty()) {
        qWarning("[EEBus Server] No Use Case Information Data");
        m_database.ResetRemoteUseCaseSupport();
        return;
    }
    for (const UseCaseInformationData& information : records) {
        qInfo("[EEBus Server] %s", information.getActor().c_str());
        if (information.isUseCaseSupportSet()) {
            UseCaseSupportVector useCases = information.getUseCaseSupport();
            CheckForSupportedUseCases(useCases);
        } else {
            qWarning("[EEBus Server] Supported Use Cases not set for actor %s", information.getActor().c_str());
            m_database.ResetRemoteUseCaseSupport();
        }
    }
}

// Looks each name up in a table of setter methods; a further use case needs a row and a setter. A
// name without a row, such as evStateOfCharge, only logs a warning. Use cases the message does not
// name keep their flags.
void cEEBusServer::CheckForSupportedUseCases(UseCaseSupportVector& useCases)
{
    using Transfer = void (cEEBusServer::*)(UseCaseIt);
    const std::pair<QString, Transfer> transfers[] = {
        {names::useCaseNameLoadControl, &cEEBusServer::SetLoadControlUseCaseSupport},
        {names::useCaseNameSelfConsumption, &cEEBusServer::SetOSCEVUseCaseSupport},
        {QStringLiteral("limitationOfPowerConsumption"), &cEEBusServer::SetLPCUseCaseSupport},
        {names::useCaseNameCoordinatedCharging, &cEEBusServer::SetCCUseCaseSupport},
        {names::useCaseNameFinalEVCharging, &cEEBusServer::SetFinalEVChargingUseCaseSupport},
    };
    for (auto it = useCases.begin(); it != useCases.end(); ++it) {
        const QString name = QString::fromStdString(it->getUseCaseName());
        qInfo("[EEBus Server] New Use Case Info: %s", qUtf8Printable(name));
        bool known = false;
        for (const auto& transfer : transfers) {
            if (transfer.first == name) {
                (this->*transfer.second)(it);
                known = true;
                break;
            }
        }
        if (!known)
            qWarning("[EEBus Server] Not a known or interesting Use Case Name %s", qUtf8Printable(name));
    }
}

// The availability flag is optional in the message: a use case listed without it counts as
// available, and only an explicit false turns support off.
void cEEBusServer::SetLoadControlUseCaseSupport(UseCaseIt it)
{
    if (it->isUseCaseAvailableSet()) {
        m_database.SetLoadControlHemsSupport(it->getUseCaseAvailable());
        qInfo("[EEBus Server] Load Control HEMS Availability Changed to %s", text(it->getUseCaseAvailable()));
    } else {
        m_database.SetLoadControlHemsSupport(true);
        qInfo("[EEBus Server] Load Control HEMS available");
    }
}

void cEEBusServer::SetOSCEVUseCaseSupport(UseCaseIt it)
{
    const bool available = !it->isUseCaseAvailableSet() || it->getUseCaseAvailable();
    m_database.SetSelfConsumptionHemsSupport(available);
    if (it->isUseCaseAvailableSet())
        qInfo("[EEBus Server] Self Consumption HEMS Availability Changed to %s", text(available));
}

void cEEBusServer::SetLPCUseCaseSupport(UseCaseIt it)
{
    m_database.SetLPCSupport(!it->isUseCaseAvailableSet() || it->getUseCaseAvailable());
    qInfo("[EEBus Server] LPC Availability Changed to %s", text(m_database.GetLPCSupport()));
}

void cEEBusServer::SetCCUseCaseSupport(UseCaseIt it)
{
    const bool available = !it->isUseCaseAvailableSet() || it->getUseCaseAvailable();
    m_database.SetCoordinatedChargingHemsSupport(available);
    m_database.SetCoordinatedChargingAvailable(available);
    if (it->isUseCaseAvailableSet())
        qInfo("[EEBus Server] Coordinated Charging HEMS Availability Changed to %s", text(available));
}

void cEEBusServer::SetFinalEVChargingUseCaseSupport(UseCaseIt it)
{
    const bool available = !it->isUseCaseAvailableSet() || it->getUseCaseAvailable();
    // Final EV charging is kept under the billing flag, which propJsonHemsUseCaseInfo() reports
    // under the use case's name.
    m_database.SetBillingHemsSupport(available);
    if (it->isUseCaseAvailableSet())
        qInfo("[EEBus Server] Billing HEMS Availability Changed to %s", text(available));
}

// Both references take the same instant and both energies 0, so the next reading is averaged over
// the time since this call.
void cEEBusServer::resetBillCalculations()
{
    m_selfEnergyReference = m_totalEnergyReference = m_clock();
    m_previousSelfEnergy = m_previousTotalEnergy = 0;
    m_selfPowerFromBill = m_gridPowerFromBill = 0;
}

namespace {

// Whole seconds between two readings, in hours.
double hoursBetween(const QDateTime& from, const QDateTime& to)
{
    // Less than a second apart gives 0, which the callers test before dividing; a clock set back
    // gives a negative value.
    return double(from.secsTo(to)) / 3600.0;
}

} // namespace

// Average power since the last reading with positive energy: growth of the total energy divided by
// hours. A rise from 2.0 to 2.5 within 180 s, or 0.05 h, gives 10. Energy that is unchanged or
// lower gives 0 and leaves the previous value in place.
double cEEBusServer::calculatePowerFromBill()
{
    const double energy = m_database.GetGridElectricPercentage() + m_database.GetSelfProducedEnergyPercentage();
    // Written as a negation so that NaN also ends here. The previous energy returns to 0 and the
    // time reference stays.
    if (!(energy > 0)) {
        m_previousTotalEnergy = 0;
        return 0;
    }
    const QDateTime now = m_clock();
    double result = 0;
    if (energy > m_previousTotalEnergy) {
        const double hours = hoursBetween(m_totalEnergyReference, now);
        // No time has passed, so dividing is impossible; the energy still becomes the new starting
        // value below.
        if (std::abs(hours) <= 1e-12) {
            qWarning("[ChargeStatisticPowerCurve] Initial Read of GridPower");
        } else {
            result = std::max(0.0, (energy - m_previousTotalEnergy) / hours);
        }
        m_previousTotalEnergy = energy;
    }
    m_totalEnergyReference = now;
    return result;
}

// Same steps as calculatePowerFromBill(), but for the self-produced part, with its own energy and
// time members so the two calls do not disturb each other. The result is capped: 0.2 more within
// 60 s would be 12, and a limit of 11 returns 11.
double cEEBusServer::calculateSelfGenPowerFromBill(double limit)
{
    const double energy = m_database.GetSelfProducedEnergyPercentage();
    if (!(energy > 0)) {
        m_previousSelfEnergy = 0;
        return 0;
    }
    const QDateTime now = m_clock();
    double result = 0;
    if (energy > m_previousSelfEnergy) {
        const double hours = hoursBetween(m_selfEnergyReference, now);
        if (std::abs(hours) > 1e-12) {
            result = std::max(0.0, (energy - m_previousSelfEnergy) / hours);
            if (result > limit) {
                result = limit;
                qWarning("[ChargeStatisticPowerCurve] Limit converted PV Power Sum to %g", limit);
            }
        }
        m_previousSelfEnergy = energy;
    }
    m_selfEnergyReference = now;
    return result;
}

// Reads the database on each call and so shows the latest discovery. LPC support is stored as well
// but is not part of this object.
QString cEEBusServer::propJsonHemsUseCaseInfo() const
{
    const QJsonObject support{
        {names::useCaseNameLoadControl, m_database.GetLoadControlHemsSupport()},
        {names::useCaseNameSelfConsumption, m_database.GetSelfConsumptionHemsSupport()},
        {names::useCaseNameCoordinatedCharging, m_database.GetCoordinatedChargingHemsSupport()},
        {names::useCaseNameFinalEVCharging, m_database.GetBillingHemsSupport()},
    };
    return QString::fromUtf8(QJsonDocument(support).toJson(QJsonDocument::Compact));
}
