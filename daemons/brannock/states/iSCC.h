#pragma once
// What the charging states may ask of the V2G application. The states call it from the
// machine's thread while the application lives in its own, so each operation only reads or
// sets flags, forwards to thread-safe parts or emits a signal.

#include "halvard/VEnvironment.h"

#include <QObject>
#include <QString>

// Text of a control-pilot state number as the store holds it.
QString evseStateTextOf(int state);

class iSCC : public QObject, public VEnvironment
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~iSCC() override = default;

    virtual bool reserveSessionId() = 0;
    virtual bool isMaxCurrentSheriffEnabled() = 0;
    virtual void requestPauseEnd() = 0;
    virtual bool isSccReadyForHlcCommunication() = 0;
    virtual QString evseStateText(int state) = 0;
    virtual void stopSLACConnection() = 0;
    virtual int getSessionStopRetryCountValue() = 0;
    virtual void resetPrematureSessionStopRetryCountValue() = 0;

public slots:
    virtual void setBasicChargingEVDetails() = 0;

public:
    virtual QString carMacAddress() = 0;
    virtual void clearCarMacAddress() = 0;
    virtual void triggerNewLedEvent(int event) = 0;
    virtual bool isUpdateOn() = 0;
    virtual QString printTariffSource() = 0;
    virtual QString* peid() = 0;
    virtual void resetSessionRelatedV2GErrors() = 0;

public slots:
    virtual void resetChargingEVDetails() = 0;
    virtual void ResetPauseState() = 0;

public:
    // Milliseconds left of the running retry of the V2G connection, 0 when none runs.
    virtual int retryConnectionRemainingTime() = 0;
    virtual void requestStopCharging() = 0;

signals:
    void signalVASResetValues();
    void signalResetPauseState();
    void activateMaxCurrentSheriff(bool activate);
    void maxCurrentSheriffReset();
    void resetSessionEnergy();
};
