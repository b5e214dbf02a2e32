/*
 * Groups the variables of each function into a component that DeviceModel holds by value and finds
 * by name. Listing, lookup and state come from the component base; no class here overrides them.
 * The constructors pass on the observer and the store, which the base keeps as plain pointers and
 * does not delete, so both must outlive the components.
 */
#pragma once
// Controllers of smart charging, tariffs and costs, monitoring, display messages and the
// station's active trouble codes.

#include "devicemodel/ComponentBase.h"

namespace devicemodel {

using namespace ocpp2::cmodel;

class CSmartChargingCtrlr final : public CComponentBase
{
public:
    CSmartChargingCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP Enabled;
    BoolRO Available;
    BoolROP ACPhaseSwitchingSupported;
    IntROP ProfileStackLevel;
    RateUnitsROP RateUnit;
    IntROP PeriodsPerSchedule;
    BoolROP ExternalControlSignalsEnabled;
    BoolRWP NotifyChargingLimitWithSchedules;
    BoolROP Phases3to1;
    IntROP EntriesChargingProfiles;
    DoubleRWP LimitChangeSignificance;
    PvModeRWP PVExcessMode;
};

// Enabled and available whatever its own Enabled and Available variables hold.
class CTariffCostCtrlr final : public CComponentBase
{
public:
    CTariffCostCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    // The base has room for one enabled and one available variable, so two pairs cannot both
    // answer the state. In OCPP both pairs are named Enabled and Available and differ by instance,
    // so SelectVariables with an empty instance takes both.
    BoolRWP EnabledTariff;
    BoolROP AvailableTariff;
    StringRWP TariffFallbackMessage;
    BoolRWP EnabledCost;
    BoolROP AvailableCost;
    StringRWP TotalCostFallbackMessage;
    StringRWP Currency;
};

class CMonitoringCtrlr final : public CComponentBase
{
public:
    CMonitoringCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP Enabled;
    BoolRO Available;
    IntRO ItemsPerMessageClearVariableMonitoring;
    IntRO ItemsPerMessageSetVariableMonitoring;
    IntRO BytesPerMessageClearVariableMonitoring;
    IntRO BytesPerMessageSetVariableMonitoring;
    // ProcessPeriodicMonitors splits the due events between its two output lists by this severity.
    IntRWP OfflineQueuingSeverity;
};

class CDisplayMessageCtrlr final : public CComponentBase
{
public:
    CDisplayMessageCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP Enabled;
    BoolRO Available;
    IntROP DisplayMessages;
    FormatsRO SupportedFormats;
    PrioritiesRO SupportedPriorities;
};

class CDTCCtrlr final : public CComponentBase
{
public:
    // Only this constructor in the group takes the data source; the others have none to give the
    // base, so their Source() is null.
    CDTCCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Enabled;
    StringListRO Fatal;
    StringListRO Critical;
    StringListRO NonCritical;
};

} // namespace devicemodel
