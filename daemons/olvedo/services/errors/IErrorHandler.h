/*
 * Lets components raise and clear the daemon's own errors by ErrorId and pass in trouble codes,
 * without depending on the implementing class.
 */
#pragma once
// What the daemon's components see of its error handler.

#include "link/ErrorId.h"

#include <QJsonArray>
#include <QJsonObject>

class IErrorHandler
{
public:
    virtual void init() = 0;
    virtual void purgeDtcs() = 0;
    virtual void onNewError(ocpp16::ErrorId id, bool isActive) = 0;
    virtual void onUpdatedDtcsList(QString dtcs, bool updated) = 0;
    virtual void onWebsocketConnectedChanged(bool isConnected) = 0;
    virtual void onFaultwardenServiceStarted() = 0;
    virtual void processActiveDtcs(const QJsonArray& codes) = 0;
    virtual bool isInFatalList(int code) = 0;
    // The list argument is 0 for fatal, else non-fatal; false means the code was not there.
    virtual bool removeError(int code, int list) = 0;
    virtual bool isInNonFatalList(int code) = 0;
    virtual bool initMappingTable() = 0;
    virtual void setDtcActive(ocpp16::ErrorId id, unsigned int) = 0;
    virtual void setDtcPassive(ocpp16::ErrorId id, unsigned int) = 0;
    virtual void getDtcs(QJsonObject& dtcs) = 0;

protected:
    // Protected, so nobody can delete the handler through this interface.
    ~IErrorHandler() = default;
};
