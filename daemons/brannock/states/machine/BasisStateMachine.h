#pragma once
// Base of the daemon's state machines: events raised anywhere are queued to the machine
// itself and processed one at a time in its own thread.

#include <QDBusConnection>
#include <QObject>

namespace libCommon {
class ITimer;
}

class BasisStateMachine : public QObject
{
    Q_OBJECT
public:
    explicit BasisStateMachine(QObject* parent = nullptr);
    ~BasisStateMachine() override;

signals:
    void signalMachineEvent(int event);

public slots:
    virtual void processMachineEvent(int event) = 0;
    virtual void onDoActionCycleTimeout() = 0;
    virtual void startMachine() = 0;

protected:
    // A spare timer of the factory, child of the machine, made on first use.
    libCommon::ITimer* timer();
    // The machine's own connection to the private bus (named "/"), opened on first use: the
    // application machine never needs one.
    QDBusConnection busConnection();
    // Factory timers wrap a coarse Qt timer; do-action cycles want their period.
    static void makePrecise(libCommon::ITimer* timer);

private:
    libCommon::ITimer* m_timer = nullptr;
    QDBusConnection m_bus{QString()};
};
