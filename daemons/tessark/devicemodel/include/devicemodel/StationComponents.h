#pragma once
// The station, its EVSE and connector, the plug lock, the fiscal meter and the
// temperature points, as the CSMS sees them. The charge point fills them from the hub.

#include "devicemodel/ComponentBase.h"

namespace devicemodel {

using namespace ocpp2::cmodel;

class CChargingStation final : public CComponentBase
{
public:
    CChargingStation(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Available;
    ConnectorStatusROP AvailabilityState;
    IntRO SupplyPhases;
    UIntRWP ConfiguredCustomerLimit;
    DoubleRO ConfiguredInstallerLimit;
    BoolROP GroundMonitoring;
    StringROP Country;
    StringROP Language;
    StringROP PowerCtrlSWVersion;
    StringROP ComCtrlSWVersion;
    StringROP TemperatureUnit;
    StringROP SerialNumber;
    BoolRO EnergySave;
    StringROP DateFormat;
    StringROP PartNumber;
};

class CEVSE final : public CComponentBase
{
public:
    // Asks the source once for the EVSE's maximum power, the maxLimit of Power.
    CEVSE(int evseId, IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);
    int GetEvseId() const override { return m_evseId; }

private:
    int m_evseId;

public:
    BoolRO Available;
    ConnectorStatusROP AvailabilityState;
    BoolRO AllowReset;
    IntRO SupplyPhases;
    DoubleRO Power;
    IntRO ACPowerL1;
    IntRO ACPowerL2;
    IntRO ACPowerL3;
    DoubleRO ACVoltageL1;
    DoubleRO ACVoltageL2;
    DoubleRO ACVoltageL3;
};

class CConnector final : public CComponentBase
{
public:
    CConnector(int evseId, int connectorId, IModelDataSource* source, IMonitorsObserver* observer,
               IModelPersistencyProvider* persistency);
    int GetEvseId() const override { return m_evseId; }
    int GetConnectorId() const override { return m_connectorId; }

private:
    int m_evseId;
    int m_connectorId;

public:
    BoolRO Available;
    BoolRWP Enabled;
    StringROP ConnectorType;
    IntRO SupplyPhases;
};

class CConnectorPlugRetentionLock final : public CComponentBase
{
public:
    CConnectorPlugRetentionLock(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Problem;
};

class CFiscalMetering final : public CComponentBase
{
public:
    CFiscalMetering(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Available;
    StringRO Manufacturer;
    StringRO Model;
    StringRO SerialNumber;
    StringRO SWVersion;
    StringRO HWVersion;
    StringRO PublicKey;
    BoolRO Eichrecht;
};

class CTemperatureSensor final : public CComponentBase
{
public:
    CTemperatureSensor(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    // One temperature point: its variable name with the instances Active, Problem, Temperature.
    struct Point
    {
        Point(IComponent* owner, const QString& name);
        BoolRO Active;
        BoolRO Problem;
        IntRO Temperature;
    };
    Point Relais;
    Point eMMC;
    Point MCU;
    Point InputPath;
    Point OutputPath;
    Point ComCPU;
};

} // namespace devicemodel
