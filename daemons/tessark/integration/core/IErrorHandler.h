#pragma once
// How the daemon reports its own faults: its error ids become trouble codes of the
// trouble-code daemon, and the hub's active codes become the device model's groups and flags.

#include <QJsonArray>
#include <QMetaType>
#include <QtPlugin>

// The daemon's error ids; each stands for one trouble code (core/DtcTables.h).
enum eErrorId : int {
    NoValidProductSetup = 0,
    CsmsConnectionFailed = 1,
    CsmsConnectAttemptsExceeded = 2,
    BootNotificationRejected = 3,
    AuthorizationFailed = 4,
    CsmsMessageNotDeserialized = 5,
    WebsocketCommunicationError = 6,
    ReservedError = 7,
};
Q_DECLARE_METATYPE(eErrorId)

class IErrorHandler
{
public:
    virtual void UpdateDtcLists() = 0;
    virtual void SetDtcActive(eErrorId id) = 0;
    virtual void SetDtcPassive(eErrorId id) = 0;
    virtual void UpdateTemperatureDtcs() = 0;
    // One object per active, then passive code of the hub: the code's details, or empty.
    virtual void GetDtcDetails(QJsonArray& details) = 0;
    virtual void UpdateSocketLockFailure() = 0;
    virtual bool InitDtcTables() = 0;
    virtual void SetTemperatureFlag(int dtc) = 0;
    virtual void InitErrorIdMap() = 0;
    virtual void onNewError(eErrorId id, bool isActive) = 0;

protected:
    // Not virtual: holders of the interface never delete through it; the owner deletes the
    // error handler itself.
    ~IErrorHandler() = default;
};

Q_DECLARE_INTERFACE(IErrorHandler, "IErrorHandler")
