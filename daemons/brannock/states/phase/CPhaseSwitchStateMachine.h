#pragma once
// One change of the number of phases offered: the co-processor daemon does the relay work
// through the iCAN interface (at once, or by disconnecting, waiting 60 s and connecting
// back through control-pilot state E); the machine follows it by the switching-mode signal
// and reports through the store's pending flag and the application's three signals.

#include "core/errors/cErrorHandler.h"
#include "states/machine/BasisStateMachine.h"

class iCanDbusInterface;
class iDatabase;
class iPhaseSwitchApp;
class PhaseSwitchStateFactory;

namespace PhaseSwitch {

class CPhaseSwitchBaseState;

class CPhaseSwitchStateMachine : public BasisStateMachine
{
    Q_OBJECT
public:
    enum eState { StateSet = 0, StateSwitching = 1, StateUnset = 2, StateError = 3 };
    enum eEvent {
        EvStart = 1,
        EvSwitchingModeOn = 2,
        EvSwitchingModeOff = 3,
        EvConnectBack = 4,
        EvSequenceFailed = 5,
        EvAcknowledgeFailure = 8,
        EvDoAction = 9,
    };
    // Values of methPhaseSwitch.
    enum eCommand : unsigned { SequenceOver = 0, DisconnectPhase = 1, ConnectPhaseBack = 2, SwitchAtOnce = 3 };

    static constexpr int kDoActionCycleMs = 500;
    static constexpr int kReconnectDelayMs = 60000;
    static constexpr int kModeSignalSupervisionMs = 60000;

    // The requested number of phases is kept for the record: nothing sent depends on it.
    CPhaseSwitchStateMachine(int requestedPhases, bool switchViaEState, iDatabase& database, iPhaseSwitchApp* app,
                             PhaseSwitchStateFactory* factory, QObject* parent = nullptr);
    ~CPhaseSwitchStateMachine() override;

    // In the creating thread, before the move to the machine's own.
    void initICanInterface();

    bool isInitialised() const { return m_initialised; }
    int currentState() const { return m_currentState; }
    libCommon::ITimer* reconnectTimer() const { return m_reconnect; }
    libCommon::ITimer* supervisionTimer() const { return m_supervision; }
    libCommon::ITimer* cycleTimer() const { return m_cycle; }

signals:
    void sigResetError(cErrorHandler::eErrorId errorId);

public slots:
    void processMachineEvent(int event) override;
    void onDoActionCycleTimeout() override;
    void startMachine() override;
    void stopMachine();
    // Only a failed sequence (trouble code 0x401100) concerns the machine.
    void onErrorEvent(cErrorHandler::eErrorId errorId);

protected:
    // A new proxy of the co-processor's iCAN interface on the machine's bus connection.
    virtual iCanDbusInterface* makeICanInterface();

private:
    void handleEvent(int event);
    void enter(int next);
    CPhaseSwitchBaseState* state(int number) const;
    void sendPhaseSwitch(unsigned value);
    void endOfSequence();
    void superviseModeSignal();
    void onModeSignalMissing();

    bool m_initialised = false;
    int m_currentState = StateSet;
    CPhaseSwitchBaseState* m_setState = nullptr;
    CPhaseSwitchBaseState* m_switchingState = nullptr;
    CPhaseSwitchBaseState* m_unsetState = nullptr;
    CPhaseSwitchBaseState* m_errorState = nullptr;
    PhaseSwitchStateFactory* m_factory;
    bool m_switchViaEState;
    iCanDbusInterface* m_ican = nullptr;
    iDatabase& m_database;
    iPhaseSwitchApp* m_app;
    [[maybe_unused]] int m_requestedPhases;
    libCommon::ITimer* m_cycle = nullptr;
    libCommon::ITimer* m_reconnect = nullptr;
    libCommon::ITimer* m_supervision = nullptr;
};

} // namespace PhaseSwitch
