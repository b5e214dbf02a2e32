/*
 * Gathers the settings that govern how the station talks to the CSMS, each group a component with
 * its variables as members. The base serves them from its list, and changes go from there to the
 * observer and the store. DeviceModel reaches into the security group directly, to recognise the
 * password.
 */
#pragma once
// Controllers of the link to the CSMS, Plug and Charge, message sizes, clock and security.

#include "devicemodel/ComponentBase.h"
#include "devicemodel/ProtectedText.h"

namespace devicemodel {

using namespace ocpp2::cmodel;

class COCPPCommCtrlr final : public CComponentBase
{
public:
    COCPPCommCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    IntRO ActiveNetworkProfile;
    IntRO MessageTimeoutDefault;
    ProtocolsROP FileTransferProtocols;
    IntRWP HeartbeatInterval;
    IntListRW NetworkConfigurationPriority;
    IntRWP NetworkProfileConnectionAttempts;
    IntRWP OfflineThreshold;
    BoolRWP QueueAllMessages;
    IntRWP MessageAttemptsTransactionEvent;
    // In OCPP the wait grows with the attempts already made: with 3 attempts and an interval of
    // 10, the waits are 10 and then 20 seconds.
    IntRWP MessageAttemptIntervalTransactionEvent;
    BoolRWP UnlockOnEVSideDisconnect;
    IntRWP WebSocketPingInterval;
    IntRWP ResetRetries;
    PublicKeyRWP PublicKeyWithSignedMeterValue;
    // In OCPP this counts the doublings of the reconnect wait: a minimum of 10 with 3 repeats
    // gives 10, 20, 40, 80, then stays at 80, each plus a random part up to the range.
    IntRWP RetryBackOffRepeatTimes;
    IntRWP RetryBackOffRandomRange;
    IntRWP RetryBackOffWaitMinimum;
};

class CISO15118Ctrlr final : public CComponentBase
{
public:
    CISO15118Ctrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP CentralContractValidationAllowed;
    BoolRWP ContractValidationOffline;
    BoolRW Enabled;
    BoolRWP PrivateEnvEnabled;
};

class CDeviceDataCtrlr final : public CComponentBase
{
public:
    CDeviceDataCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    IntRO ItemsPerMessageGetReport;
    IntRO ItemsPerMessageGetVariables;
    IntRO BytesPerMessageGetReport;
    IntRO BytesPerMessageGetVariables;
    IntRO ItemsPerMessageSetVariables;
    IntRO BytesPerMessageSetVariables;
};

class CClockCtrlr final : public CComponentBase
{
public:
    CClockCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    ClockVariable DateTime;
    TimeSourcesRWP TimeSource;
    StringRWP TimeZone;
};

class CSecurityCtrlr final : public CComponentBase
{
public:
    CSecurityCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    // DeviceModel::IsWriteOnly knows this variable by its address, which keeps it out of reads and
    // monitors; a copy held elsewhere would not be recognised.
    CProtectedText BasicAuthPassword;
    StringRWP Identity;
    StringRWP OrganizationName;
    IntROP CertificateEntries;
    IntROP SecurityProfile;
    BoolROP AdditionalRootCertificateCheck;
    IntRO MaxCertificateChainSize;
};

} // namespace devicemodel
