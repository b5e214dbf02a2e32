#pragma once
// Mirrors the co-processor's iCAN and EEPROM interfaces into the store, and carries the
// store's flags, phase limits and grid parameters back. Lives in "IcanProcessingThread".

#include "core/readers/PropertyFilter.h"
#include "core/readers/cBusReader.h"

#include <QPointer>
#include <QVariant>

class QDBusAbstractInterface;
class iCanDbusInterface;
namespace libCommon {
class ITimer;
}
class m4EEPROMControllerDbusInterface;
class iDatabase;

class cICanReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cICanReader(iDatabase& store, QObject* parent = nullptr);
    ~cICanReader() override;

    bool startProcessing(QDBusConnection* connection) override;
    static int cableCurrentFromCode(int code);

    // The power board answers a change of the SECC's HLC request with its next heartbeat, once
    // this board's heartbeat has carried the change; each board beats once a second. A vehicle
    // that connects before the answer waits for it this long at most.
    static constexpr int kHlcAnswerMs = 4000;

    Q_INVOKABLE bool SendPhaseLimitToiCan(int phaseNumber, double phaseLimit);
    Q_INVOKABLE bool SetICanPropSeccPowerDeliveryOn(bool onOffFlag);
    Q_INVOKABLE bool SetICanPropSeccHlcCpSetStateF(bool onOffFlag);
    Q_INVOKABLE bool SetICanPropSeccHlcRequest(bool onOffFlag);
    Q_INVOKABLE bool SetICanPropEepHlcGlobalEnabled(bool eepHlcGlobalEnabled);
    Q_INVOKABLE bool SetICanPropIcanErrICAN(bool errFlag);

    // At the daemon's start the SECC's own HLC request is not known until the modem has been
    // asked: a vehicle already at the plug waits for it as for the board's answer. Called
    // before the reader's thread runs; onHlcRequestKnown in that thread once the request is set.
    void awaitHlcRequest() { m_hlcRequestAwaited = true; }
    Q_INVOKABLE void onHlcRequestKnown();

    // True when the read was complete.
    bool readInitialData();
    void sendGridParameters();

public slots:
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanSig_iCANInitialized();
    void onICanSig_iCANCarCable(bool connected);
    void onICanSig_iCANEVSEState(uint evse_state);
    void onICanSig_iCANChargeLock(bool chargeLock_enabled);
    void onICanSig_iCANSystemState(uint system_state);
    void onICanSig_iCanCurrentLimitChanged(const QString& json_currentLimits);
    void onICanSig_iCanActualCurrents(const QString& json_actualCurrents);
    void onICanSig_iCanMeterChanged(const QString& json_meter);
    void onICanSig_PwrButton(uint buttonValue);
    void onICanSig_iCanStateCharging(const QString& json_stateCharging);
    void onICanSig_iCanActualPhaseTerminals(uint actual_phase_terminals);
    void onICanSig_iCanOtpParameters(const QString& json_otpParameters);
    void onICanSig_IcanErriCAN(bool pwr_err_iCAN_value);
    void onICanSig_PwrStateReprogramming(bool state);
    void onICanSig_KomStateReprogramming(bool state);
    void onICanSig_KomStartProgramming(bool state);
    void onICanSig_HLCAllowed(bool allowed);
    void onICanSig_UdsChangeHlcGlobalFlag(bool value);
    void onICanSig_GridHzChanged(double pwr_gridhz_value);
    void onICanSig_SleepRequest(bool pwr_sleeprequest_value);
    void onV2GPublicHashesChanged(const QString& json);
    void onV2GPrivateHashesChanged(const QString& json);
    void onICanSig_EepHLCGlobalEnabled(bool isEnabled);
    void onDatabaseUpdate(int dbUpdateID);

signals:
    void sig_initialiCANStart();

protected:
    void attach() override;
    void detach() override;
    void foundAtStart() override;

private:
    struct InitialRow;
    static const InitialRow s_initialRows[];

    bool icanUsable() const;
    bool eepromUsable() const;
    bool writeFlag(QDBusAbstractInterface* proxy, const char* property, const QVariant& value, const char* before,
                   const char* failure, bool flag);
    void storeCableCurrent(const QString& text);
    void storeEvseState(int state);
    bool hlcAnswerPending() const;
    void awaitHlcAnswer();
    void onHlcAnswered();
    void releaseHeldConnect();
    void storeHash(const QString& json, bool isPublic);

    iDatabase& m_store;
    QPointer<iCanDbusInterface> m_ican;
    QPointer<m4EEPROMControllerDbusInterface> m_eeprom;
    V2G::UsedNumberOfPhaseFilter m_filter;
    libCommon::ITimer* m_hlcAnswerTimer;
    // Set from each write of an HLC request until the board's answer or the timer.
    bool m_hlcAnswerDue = false;
    // Set from the daemon's start until its own HLC request is known, or the timer.
    bool m_hlcRequestAwaited = false;
    // The EVSE state of a vehicle that connected while the answer was due; -1 for none.
    int m_heldEvseState = -1;
};
