/*
 * Lets the daemon's components and the peer readers share state without knowing the class that
 * holds it or each other. Writers push a value through a setter and others pull it through a
 * getter; calls run in the caller's thread. The interface has no signals, so code that wants to
 * hear of changes has to connect to the CDatabase object, whose sigUpdate names the changed value
 * by its DatabaseId.
 */
#pragma once
// The OCPP 1.6 daemon's in-memory store of its peers' last state and of a few values of its
// own components, as the readers and the components see it.

#include "store/DatabaseId.h"
#include "store/StoreTypes.h"

#include "messages/Types.h"
#include "types/ocpp/OcppConnectionDetails.h"
#include "types/scc/VehicleRecords.h"
#include "types/sysctrl/UpdateRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Only pointers to this class and to the configuration are passed here, so users of the interface
// that call into them must include their headers themselves.
class CProductSetup;

namespace ocpp {
class CChargePointConfiguration;
}

class IDatabase
{
public:
    // Virtual, so that deleting a store through an IDatabase pointer also runs the destructor of
    // the implementing class.
    virtual ~IDatabase() = default;

    virtual CProductSetup* GetProductSetup() = 0;
    virtual ocpp::CChargePointConfiguration* GetChargePointConfiguration() = 0;
    virtual void SetLastIdTag(const QString& idTag) = 0;
    virtual QString GetLastIdTag() = 0;
    virtual void SetAuthType(const int& type) = 0;
    virtual int GetAuthType() = 0;
    // The token of the latest Authorize request, read back when its answer comes.
    virtual void SetAuthIdToken(const ocpp::type::IdTokenType& token) = 0;
    // CDatabase keeps a single token: a second SetAuthIdToken before the first answer has come
    // replaces the earlier one.
    virtual ocpp::type::IdTokenType GetAuthIdToken() = 0;
    // Takes JSON text while the getter returns an int, so the conversion is the store's work and
    // not the caller's.
    virtual void SetAuthCause(const QString& json) = 0;
    virtual int GetAuthCause() = 0;
    virtual void SetV2GStatus(const V2GStatus& status) = 0;
    virtual V2GStatus GetV2GStatus() = 0;
    virtual void SetDischargeMode(int mode) = 0;
    virtual int GetDischargeMode() = 0;
    virtual void SetVehicleConnectionTimeout(unsigned int seconds) = 0;
    virtual unsigned int GetVehicleConnectionTimeout() = 0;
    virtual void SetFakeFvk(int fvkMajor) = 0;
    virtual bool SetChargingAllowed(bool allowed) = 0;
    virtual bool IsChargingAllowed() = 0;
    virtual void SetSharedText(const QString& text) = 0;
    virtual QString GetSharedText() = 0;
    virtual void SetOcppConnected(bool connected) = 0;
    virtual bool IsOcppConnected() = 0;
    virtual void SetEichrechtEnabled(bool enabled) = 0;
    virtual bool IsEichrechtEnabled() = 0;
    virtual void SetRemoteChargingEnabled(bool enabled) = 0;
    virtual bool IsRemoteChargingEnabled() = 0;
    virtual void SetIcanMeterValues(const IcanMeterValues& values) = 0;
    // Returns the whole record at once, so the phases, powers and timestamp are fetched in one
    // call and not pieced together from several.
    virtual IcanMeterValues GetIcanMeterValues() = 0;
    virtual void SetChargePointIdentification(const DeviceIdentificationData& identification) = 0;
    virtual DeviceIdentificationData GetChargePointIdentification() = 0;
    virtual void SetUpdateState(int state) = 0;
    virtual int GetUpdateState() = 0;
    virtual void SetUpdateDownloadProgress(const int& progress) = 0;
    virtual int GetUpdateDownloadProgress() = 0;
    virtual void SetLastUpdate(const sysCtrl::update::data::CUpdateHistoryEntry& entry) = 0;
    virtual sysCtrl::update::data::CUpdateHistoryEntry GetLastUpdate() = 0;
    virtual void SetElectricalMeasurand(const MeasurandPhases& entry) = 0;
    virtual void SetObservedText(const QString& text) = 0;
    virtual void SetPowerSaving(bool powerSaving) = 0;
    virtual bool IsPowerSaving() = 0;
    virtual bool SetChargingCurrentLimit(const QJsonObject& limit) = 0;
    virtual QJsonObject GetChargingCurrentLimit() = 0;
    virtual void ResetChargingCurrentLimit() = 0;
    virtual QJsonObject GetProfileCurrentLimit() = 0;
    virtual bool SetAllCurrentLimits(const QJsonObject& limit) = 0;
    virtual void ResetProfileCurrentLimit() = 0;
    virtual QString GetMaxCurrentLimitsJson() = 0;
    virtual void SetMaxCurrentLimits(const QJsonObject& limits) = 0;
    virtual void MergeCurrentLimits() = 0;
    virtual int GetAccessMode() = 0;
    virtual void SetAccessMode(int mode) = 0;
    virtual int GetFvkValue() = 0;
    virtual void SetFvkValue(int fvk) = 0;
    virtual void SetConnectedCarDetails(const scc::data::CConnectedCarDetails& car) = 0;
    virtual scc::data::CConnectedCarDetails GetConnectedCarDetails() = 0;
    virtual void SetSocketLockConfig(unsigned int config) = 0;
    virtual bool CheckBrandingFeature(int feature) = 0;
    virtual int GetPowerLimitL1() = 0;
    // The result may be empty. Check it before use, and don't read an empty one as a limit of 0 A.
    virtual std::optional<double> GetMaxCurrentLimit() = 0;
    virtual void AddPowerMeasurands() = 0;
    // An entry with an empty phase list stands for every phase, not for none.
    virtual QList<MeasurandPhases> GetSupportedMeasurands() = 0;
    virtual void SetCarCableState(bool state) = 0;
    virtual bool GetCarCableState() = 0;
    virtual void SetConnectorEvseIds(const QString& ids) = 0;
    virtual QString GetConnectorEvseIds() = 0;
    virtual void SetNetworkConnectionProfile(const ocpp::type::NetworkConnectionProfileType& profile) = 0;
    virtual ocpp::type::NetworkConnectionProfileType GetNetworkConnectionProfile() = 0;
    virtual void SetOcppConnectionDetails(const ocpp::data::OcppConnectionDetails& details) = 0;
    virtual ocpp::data::OcppConnectionDetails GetOcppConnectionDetails() = 0;
    virtual QList<int> GetNetworkProfilePriorityList() = 0;
    virtual void SetAutoDownloadEnabled(bool enabled) = 0;
    virtual bool IsAutoDownloadEnabled() = 0;
    virtual void SetAutoUpdateEnabled(bool enabled) = 0;
    virtual bool IsAutoUpdateEnabled() = 0;
    virtual void SetMeterAvailability(const MeterAvailability& availability) = 0;
    // The one getter here that returns a reference. In CDatabase it refers to the member itself,
    // so copy the value if it has to stay the same while others write.
    virtual const MeterAvailability& GetMeterAvailability() = 0;
    virtual void SetIdentification(const IdentificationInfo& identification) = 0;
    virtual IdentificationInfo GetIdentification() = 0;
    virtual void SetServiceStatus(int status) = 0;
    virtual bool HasServiceStatus() = 0;
    virtual void ResetConnectedCarDetails() = 0;
    virtual QString GetSeccLeafSubjectCountry() = 0;
    virtual QString GetSeccLeafSubjectOrganization() = 0;
    // CDatabase declares this and the organization setter as slots too, so a change of the
    // parameter type here must also be made there and suit the signals connected to them.
    virtual void SetSeccLeafSubjectCountry(QString country) = 0;
    virtual void SetSeccLeafSubjectOrganization(QString organization) = 0;
    virtual bool IsUpdateOngoing() = 0;
    // In CDatabase this emits eNginxRestartRequest and stores nothing, so there is no getter to
    // ask whether a restart was requested.
    virtual void RequestNginxRestart() = 0;
    virtual void SetSuspendEVSE(bool suspend) = 0;
    virtual bool IsSuspendEVSE() = 0;
    virtual void SetPersistenceOverflow(bool overflow) = 0;
    virtual bool IsPersistenceOverflow() = 0;
    virtual void SetOcppInitialized(bool initialized) = 0;
    virtual bool IsOcppInitialized() = 0;
    virtual void UpdateSecureKeyPaths() = 0;
    // The path is an int chosen by a text name, so a misspelt name is not caught by the compiler.
    virtual int GetSecureKeyPath(const QString& name) = 0;
    virtual void SetCurrentOcppProfileId(int id) = 0;
    virtual int GetCurrentOcppProfileId() = 0;
    virtual void SetSocketOutletLockState(unsigned int state) = 0;
    virtual unsigned int GetSocketOutletLockState() = 0;
    virtual void SetMeterValuesStartFromZero(bool fromZero) = 0;
    virtual bool GetMeterValuesStartFromZero() = 0;
    // Takes no value: the store works out the energy itself. GetCumulativeEnergy in CDatabase only
    // returns the last result, which is 0.0 at the start, so call this first when a current figure
    // is needed.
    virtual void UpdateCumulativeEnergy() = 0;
    virtual double GetCumulativeEnergy() = 0;
};
