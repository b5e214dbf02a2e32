#pragma once
// What phase switching needs of the application object behind the served SECC interface:
// the three signals the interface relays, and the checked request that automatic switching
// stores for the basic-charging states. SccDBusApp implements it; its signals are these.

#include <QObject>

class iPhaseSwitchApp : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~iPhaseSwitchApp() override = default;

    // Runs the application's switch checks; true when the request was stored.
    virtual bool methRequestPhaseSwitch(int numberOfPhases) = 0;

signals:
    void sigPhaseSwitchStarted();
    void sigPhaseSwitchPending();
    void sigPhaseSwitchCompleted();
};
