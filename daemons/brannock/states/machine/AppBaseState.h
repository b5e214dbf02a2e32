#pragma once
// Base of every application state: what a state does on entry, on every step while it is
// current, and on exit. States raise events on the machine they belong to; the machine
// takes them in a later step.

#include <QObject>

class BasisStateMachine;

class AppBaseState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppBaseState() override = default;

    virtual void doEntry() {}
    virtual void doAction() {}
    virtual void doExit() {}

    void setMachine(BasisStateMachine* machine) { m_machine = machine; }
    BasisStateMachine* machine() const { return m_machine; }

    // Queued to the machine, so it is taken in a later step; ignored while the state belongs
    // to no machine.
    void raiseEvent(int event);

signals:
    void signalMachineEvent(int event);

private:
    BasisStateMachine* m_machine = nullptr;
};
