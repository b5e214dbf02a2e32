#pragma once
// What phase switching needs of the application object behind the served SECC interface:
// the three signals the interface relays, the checked request that automatic switching
// stores for the basic-charging states, and the switch itself that the charging states
// trigger. SccDBusApp implements it; its signals are these.

#include <QObject>

class iPhaseSwitchApp : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~iPhaseSwitchApp() override = default;

    // Runs the application's switch checks; true when the request was stored.
    virtual bool methRequestPhaseSwitch(int numberOfPhases) = 0;
    // Runs the same checks; true when the switch was started.
    virtual bool methTriggerPhaseSwitch(int numberOfPhases) = 0;
    // True while the minimum time between two switches runs.
    virtual bool isPhaseSwitchImpossible() const = 0;
    // Asks automatic switching for a decision.
    virtual void methTriggerAutomaticPhaseSwitch() = 0;

signals:
    void sigPhaseSwitchStarted();
    void sigPhaseSwitchPending();
    void sigPhaseSwitchCompleted();
};
