/*
 * Declares the pure virtual interface through which the program's parts share charging data, and
 * the numbers that tell them which piece of it changed. A writer hands over a value through a
 * setter; an update id then names what changed but holds no value, so a listener that wants the
 * value calls the matching getter. Scalars and strings come back as return values, while most
 * lists and larger records are filled into an object the caller supplies. The interface holds no
 * data and sets no locking rule; both are up to the class that implements it.
 */
#pragma once
// The HEMS manager's one in-memory store, as every feature, the LPC state machine, the SHIP
// control and the D-Bus objects see it. The slot order is fixed: keep new operations at the end.

#include "provider/LoadControlTypes.h"
#include "types/eebus/EEBusServiceDetails.h"
#include "types/scc/PVExcessMode.h"
#include "types/scc/VehicleRecords.h"
#include "zez/zez_datagram.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <vector>

// What sigUpdatedDatabaseData announces; emitted and compared as plain integers.
enum eDataUpdateId : int
{
    // Only the first number is written out and the rest count up by one, so LoadControlLimits is
    // 87655 and AcMaxPowerPlan is 87666. Inserting or removing an entry shifts the number of every
    // entry after it, and code that compares plain integers would then react to the wrong update.
    ConnectedCarInfo = 87654,
    LoadControlLimits,
    DeviceDiagnosisOperatingStateEVSE,
    DeviceDiagnosisOperatingStateEV,
    AsymetricChargingCommunicationStandard,
    ElectricalConnectionIdMap,
    MeasurementList,
    EVSEManufacturerData,
    EVManufacturerData,
    NumberOfConnectedPhases,
    AcEnergySingleDemandData,
    AcPowerMaxWritable,
    AcMaxPowerPlan,
    UseCaseVersion,
    UseCases,
    IncentiveTableData,
    IncentiveTableTierDescriptions,
    ChargingSummaryData,
    SlotCountMax,
    StateOfCharge,
    CarConnected,
    CoordinatedChargingAvailable,
    IncentiveTableWriteable,
    IncentiveTableUpdateRequiredFlag,
    AccummulatedChargingEnergy,
    VoltsL1,
    CurrentChargeProtocol,
    CurrentMaxAccumulated,
    LoadControlHemsSupport,
    SelfConsumptionHemsSupport,
    BillingHemsSupport,
    CoordinatedChargingHemsSupport,
    HemsHeartbeatTimeout,
    GridElectricPercentage,
    SelfProducedEnergyPercentage,
    BillListData,
    HeartbeatRunning,
    CarMinLimitValue,
    SelfConsumptionRequested,
    AsymmectricalChargingSupported,
    VASMinPower,
    VASSoc,
    VASAvailable,
    PVExcessMode,
    PvSurplusThreshold,
    CurrentConnectedHEMS,
    FoundServicesList,
    TrustStoreDeviceList,
    InitialTimeoutSucceeded,
    OwnSKI,
    OwnDeviceName,
    EMSDeviceInfo,
    ConnectionAttemptFailed,
    BillDataChangedId,
    BillUpdate,
    FailsafeLimits,
    ActivePowerConsumptionLimitWatt,
    LPCSupport,
    OSCEVPowerLimit,
    PhaseSwitchSupported,
    PhaseSwitchEnabled,
    EEBusServices,
};
// EEBusServices stands 61 steps after ConnectedCarInfo, and 87654 + 61 = 87715. An entry added or
// removed before it stops the build here. Two entries that change places keep the sum and go
// unnoticed, and an id appended after EEBusServices leaves the check true.
static_assert(EEBusServices == 87715, "update ids are fixed numbers");

class IEEBusDataProvider
{
public:
    using OpState = zez_datagram::DeviceDiagnosisOperatingState::Value;
    using UseCaseList = QList<zez_datagram::UseCaseSupport>;
    using ManufacturerData = zez_datagram::DeviceClassificationManufacturerData;

    // Virtual, so that deleting an implementation through a pointer to this interface runs the
    // destructor of the real class.
    virtual ~IEEBusDataProvider() = default;
    virtual void ResetTimeSeries() = 0;
    // Lists are filled into the caller's object instead of being returned. cZezCurrentlimit
    // compares by limit id alone, so comparing an old list with a new one does not show that a
    // limit value or its active flag changed; compare the fields for that.
    virtual void GetLoadControlLimits(QList<cZezCurrentlimit>& limits) const = 0;
    virtual void SetLoadControlLimits(QList<cZezCurrentlimit> const& limits) = 0;
    virtual OpState GetDeviceDiagnosisOperatingStateEVSE() const = 0;
    virtual void SetDeviceDiagnosisOperatingStateEVSE(OpState state) = 0;
    virtual OpState GetDeviceDiagnosisOperatingStateEV() const = 0;
    virtual void SetDeviceDiagnosisOperatingStateEV(OpState state) = 0;
    virtual void GetConnectedCarInfo(scc::data::CConnectedCarDetails& car) const = 0;
    virtual void SetConnectedCarInfo(scc::data::CConnectedCarDetails const& car) = 0;
    virtual bool GetAsymetricChargingCommunicationStandard() const = 0;

    // The text form can only be read. Writing goes through the bool setter that follows, so the
    // flag and its text have one source.
    virtual QString GetAsymetricChargingCommunicationStandardString() const = 0;
    virtual void SetAsymetricChargingCommunicationStandard(bool iec61851) = 0;
    virtual void GetElectricalConnectionIdMap(QList<cCurrentMeasurementId>& map) const = 0;
    virtual void SetElectricalConnectionIdMap(QList<cCurrentMeasurementId> const& map) = 0;
    virtual void GetMeasurementList(QList<cMeasurement>& list) const = 0;
    virtual void SetMeasurementList(QList<cMeasurement> const& list) = 0;
    virtual void GetEVSEManufacturerData(ManufacturerData& data) const = 0;
    virtual void SetEVSEManufacturerData(ManufacturerData const& data) = 0;
    virtual void GetEVManufacturerData(ManufacturerData& data) const = 0;
    virtual void SetEVManufacturerData(ManufacturerData const& data) = 0;

    virtual int GetNumberOfConnectedPhases() const = 0;
    virtual void SetNumberOfConnectedPhases(int phases) = 0;
    virtual QString GetUseCaseVersion() const = 0;
    virtual void SetUseCaseVersion(QString version) = 0;
    virtual void GetSupportedEvUseCases(UseCaseList& list) const = 0;
    virtual void SetSupportedEvUseCases(UseCaseList const& list) = 0;
    virtual void GetSupportedEvseUseCases(UseCaseList& list) const = 0;
    virtual void SetSupportedEvseUseCases(UseCaseList const& list) = 0;
    // Carries no data. The use-case lists and the version are handed over through the setters
    // above, so store them before calling this if listeners are to find the new ones.
    virtual void EmitSigUpdatedUseCases() = 0;

    virtual void GetAcPowerMaxWritable(zez_datagram::TimeSeriesData& series) const = 0;
    virtual void SetAcPowerMaxWritable(zez_datagram::TimeSeriesData const& series) = 0;
    virtual void GetAcMaxPowerPlan(zez_datagram::TimeSeriesData& series) const = 0;
    // Takes the plan both as text and as a series, but GetAcMaxPowerPlan gives back only the
    // series. A caller that needs the text later has to keep it.
    virtual void SetAcMaxPowerPlan(QString const& text, zez_datagram::TimeSeriesData const& series) = 0;
    virtual void GetAcEnergySingleDemandData(zez_datagram::TimeSeriesData& series) const = 0;
    virtual void SetAcEnergySingleDemandData(zez_datagram::TimeSeriesData const& series) = 0;
    // The text and the tables are two forms of the same data and are handed over in one call, so
    // that they can be kept in step. They are read back separately, the text with
    // GetIncentiveTableData and the tables with GetIncentiveTableDataZez; a reader who takes both
    // makes two calls, and a write may come between them.
    virtual void SetIncentiveTableData(QString const& text, std::vector<zez_datagram::IncentiveTable> const& tables) = 0;
    virtual void GetIncentiveTableData(QString& text) const = 0;
    virtual void GetIncentiveTableDataZez(std::vector<zez_datagram::IncentiveTable>& tables) const = 0;
    virtual void GetChargingSummaryData(zez_datagram::BillData& bill) const = 0;
    virtual void SetChargingSummaryData(zez_datagram::BillData const& bill) = 0;
    virtual void GetIncentiveTableTierDescriptions(std::vector<zez_datagram::IncentiveTableDescriptionTier>& tiers) const = 0;
    virtual void SetIncentiveTableTierDescriptions(std::vector<zez_datagram::IncentiveTableDescriptionTier> const& tiers) = 0;

    virtual int GetSlotCountMax() const = 0;
    virtual void SetSlotCountMax(int count) = 0;
    virtual int GetStateOfCharge() const = 0;
    virtual void SetStateOfCharge(int percent) = 0;
    virtual bool GetCarConnected() const = 0;
    virtual void SetCarConnected(bool connected) = 0;
    virtual bool GetCoordinatedChargingAvailable() const = 0;
    virtual void SetCoordinatedChargingAvailable(bool available) = 0;
    virtual bool GetIncentiveTableWriteable() const = 0;
    virtual void SetIncentiveTableWriteable(bool writeable) = 0;
    virtual bool GetIncentiveTableUpdateRequiredFlag() const = 0;
    virtual void SetIncentiveTableUpdateRequiredFlag(bool required) = 0;

    virtual double GetAccummulatedChargingEnergy() const = 0;
    virtual void SetAccummulatedChargingEnergy(double energy) = 0;
    virtual double GetVoltsL1() const = 0;
    virtual void SetVoltsL1(double volts) = 0;
    // This interface has no getter for the value set here, and GetCurrentMaxAccumulated next to it
    // has no setter of its own.
    virtual void SetSystemCurrentMax(double ampere) = 0;
    virtual double GetCurrentMaxAccumulated() const = 0;
    virtual int GetCurrentChargeProtocol() const = 0;
    virtual void SetCurrentChargeProtocol(int protocol) = 0;
    virtual double GetCarCurrentMin() const = 0;
    // Both ends are written together, but only the lower one can be read back here, through
    // GetCarCurrentMin.
    virtual void SetCarCurrentMinMax(double min, double max) = 0;

    virtual void ResetRemoteUseCaseSupport() = 0;
    virtual bool GetLoadControlHemsSupport() const = 0;
    virtual void SetLoadControlHemsSupport(bool support) = 0;
    virtual bool GetSelfConsumptionHemsSupport() const = 0;
    virtual void SetSelfConsumptionHemsSupport(bool support) = 0;
    virtual bool GetCoordinatedChargingHemsSupport() const = 0;
    virtual void SetCoordinatedChargingHemsSupport(bool support) = 0;
    // The EVSE flags are separate from the HEMS flags of the same features, so a feature that
    // needs both sides has to read both. eDataUpdateId has ids for the HEMS flags but none for
    // these three.
    virtual bool GetLoadControlEVSESupport() const = 0;
    virtual void SetLoadControlEVSESupport(bool support) = 0;
    virtual bool GetSelfConsumptionEVSESupport() const = 0;
    virtual void SetSelfConsumptionEVSESupport(bool support) = 0;
    virtual bool GetCoordinatedChargingEVSESupport() const = 0;
    virtual void SetCoordinatedChargingEVSESupport(bool support) = 0;
    virtual bool GetHemsHeartbeatTimeout() const = 0;
    virtual void SetHemsHeartbeatTimeout(bool timedOut) = 0;

    virtual double GetSelfProducedEnergyPercentage() const = 0;
    virtual void SetSelfProducedEnergyPercentage(double percent) = 0;
    virtual double GetGridElectricPercentage() const = 0;
    virtual void SetGridElectricPercentage(double percent) = 0;
    virtual void GetBillListData(QJsonObject& bills) const = 0;
    virtual void SetBillListData(QJsonObject const& bills) = 0;
    // Not const, unlike most getters here, so it cannot be called through a const reference to the
    // provider. The same holds for the OPEV, LPC and phase switch getters further down.
    virtual bool GetHeartbeatRunning() = 0;
    virtual void SetHeartbeatRunning(bool running) = 0;
    virtual bool GetImportantDataInitialized() const = 0;
    // Takes no argument, so through this interface the flag can be raised but not lowered again.
    virtual void SetImportantDataInitialized() = 0;
    virtual double GetCarMinLimitValue() const = 0;
    virtual void SetCarMinLimitValue(double value) = 0;
    virtual bool GetSelfConsumptionRequested() const = 0;
    virtual void SetSelfConsumptionRequested(bool requested) = 0;
    virtual bool GetAsymmectricalChargingSupported() const = 0;
    virtual void SetAsymmectricalChargingSupported(bool supported) = 0;

    virtual double GetVASMinPower() const = 0;
    virtual void SetVASMinPower(double watt) = 0;
    virtual int GetVASSoc() const = 0;
    virtual void SetVASSoc(int percent) = 0;
    virtual bool GetVASAvailable() const = 0;
    virtual void SetVASAvailable(bool available) = 0;
    virtual scc::data::PVExcessMode GetPVExcessMode() const = 0;
    virtual void SetPVExcessMode(scc::data::PVExcessMode const& mode) = 0;
    virtual int GetPvSurplusThreshold() const = 0;
    virtual void SetPvSurplusThreshold(int const& threshold) = 0;
    virtual bool GetBillingHemsSupport() const = 0;
    virtual void SetBillingHemsSupport(bool support) = 0;

    // From here to the device info, lists and names travel as one QString each. The interface does
    // not fix the format of the text, so writer and reader must agree on it.
    virtual QString GetFoundServicesList() const = 0;
    virtual void SetFoundServicesList(QString const& text) = 0;
    virtual QString GetCurrentConnectedHEMS() const = 0;
    virtual void SetCurrentConnectedHEMS(QString const& text) = 0;
    virtual QString GetTrustStoreDeviceList() const = 0;
    virtual void SetTrustStoreDeviceList(QString const& text) = 0;
    virtual QString GetOwnSKI() const = 0;
    virtual void SetOwnSKI(QString const& text) = 0;
    virtual QString GetOwnDeviceName() const = 0;
    virtual void SetOwnDeviceName(QString const& text) = 0;
    virtual bool GetInitialTimeoutSucceeded() const = 0;
    virtual void SetInitialTimeoutSucceeded(bool succeeded) = 0;
    virtual QString GetEMSDeviceInfo() const = 0;
    virtual void SetEMSDeviceInfo(QString const& text) = 0;
    virtual int GetConnectionAttemptFailed() const = 0;
    // The count can only be raised through this interface; there is no reset. A caller interested
    // in new failures has to remember the last count it saw and compare.
    virtual void IncrementConnectionAttemptFailed() = 0;
    virtual quint32 GetBillDataChangedId() const = 0;
    // A quint32 starts again at 0 after 4294967295, so a reader should test whether the id differs
    // from the one it remembers, not whether it is larger.
    virtual void IncrementBillDataChangedId() = 0;
    virtual void SignalBillUpdate() = 0;

    // Replaces consume limit, produce limit and duration as one object. To change a single one,
    // read the object with GetFailsafeLimits, alter the copy and write it back; a write by someone
    // else between the two calls would be overwritten.
    virtual void SetFailsafeLimits(EEBus::Data::CFailsafeLimitsDesr const& limits) = 0;
    virtual EEBus::Data::CFailsafeLimitsDesr GetFailsafeLimits() const = 0;
    // eDataUpdateId has no entry named for this flag, whereas LPCSupport and both phase switch
    // flags have one.
    virtual void SetOPEVSupport(bool support) = 0;
    virtual bool GetOPEVSupport() = 0;
    virtual void SetLPCSupport(bool support) = 0;
    virtual bool GetLPCSupport() = 0;
    virtual void SetPhaseSwitchSupported(bool supported) = 0;
    virtual bool GetPhaseSwitchSupported() = 0;
    virtual void SetPhaseSwitchEnabled(bool enabled) = 0;
    virtual bool GetPhaseSwitchEnabled() = 0;
    // Value, active flag and expiry travel in one object, so a reader gets all three from a single
    // call and need not combine a new limit with an old flag.
    virtual void SetActivePowerConsumptionLimitWatt(EEBus::Data::ActiveStateValue const& limit) = 0;
    virtual EEBus::Data::ActiveStateValue GetActivePowerConsumptionLimitWatt() const = 0;
    virtual void SetOSCEVPowerLimit(EEBus::Data::ActiveStateValue const& limit) = 0;
    virtual EEBus::Data::ActiveStateValue GetOSCEVPowerLimit() const = 0;
    virtual void GetEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services) const = 0;
    virtual void SetEEBusServices(QList<EEBus::Data::EEBusServiceDetails> const& services) = 0;
};
