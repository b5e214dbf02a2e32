#pragma once
// The station's network links (LTE, Ethernet, WLAN) and the external meter at the grid
// connection, filled by the charge point from the hub.

#include "devicemodel/ComponentBase.h"

namespace devicemodel {

using namespace ocpp2::cmodel;

class CDataLinkLte final : public CComponentBase
{
public:
    CDataLinkLte(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP Enabled;
    BoolRO Available;
    StringRWP APNUserName;
    StringRWP APN;
    StringRO IMSI;
    StringRO IMEI;
    StringRO ICCID;
    LteStateRO State;
    LteSignalRO SignalStrength;
    LteNetworkRO NetworkType;
    // Write-only towards the CSMS and never stored: its value comes from the hub.
    TVariable<int, false, false> simPin;
};

// The address variables the Ethernet and WLAN links share.
struct LinkAddresses
{
    LinkAddresses(IComponent* owner);
    BoolRO dhcpActive;
    StringRO ipV4;
    StringRO ipV4SubnetMask;
    StringRO ipV4Gateway;
    StringRO ipV6;
    StringRO ipV6Prefix;
    StringRO ipV6Gateway;
    StringRO dnsServer;
    StringRO hostname;
};

class CDataLinkEthernet final : public CComponentBase
{
public:
    CDataLinkEthernet(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Available;
    LinkAddresses Addresses;
};

class CDataLinkWlan final : public CComponentBase
{
public:
    CDataLinkWlan(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Enabled;
    BoolRO HotspotEnabled;
    LinkAddresses Addresses;
    StringRO currentSSID;
    WlanSignalRO SignalStrength;
    WlanEncryptionRO encryptionMethod;
};

class CGridConnectionPoint final : public CComponentBase
{
public:
    CGridConnectionPoint(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRO Enabled;
    BoolRO Available;
    StringRO Name;
    StringRO ipV4;
    StringRO swVersion;
    IntRO Power;
    IntRO ACPowerL1;
    IntRO ACPowerL2;
    IntRO ACPowerL3;
    IntRO ACVoltageL1;
    IntRO ACVoltageL2;
    IntRO ACVoltageL3;
    IntRO EnergyImport;
    IntRO EnergyExport;
};

} // namespace devicemodel
