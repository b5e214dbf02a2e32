#pragma once
// Takes part in the power controller's sleep handshake under the process's application name:
// registers when the power controller is (or comes) on the bus, relays its sleep
// announcement as indicateSleep, and acknowledges with ackknowledgeSleep once the daemon
// has finished what must survive the sleep. No reply of the power controller is awaited.

#include <QDBusConnection>
#include <QObject>

class CPowerControllerDBusInterface;
class cBusLink;

class PowerControlClient : public QObject
{
    Q_OBJECT
public:
    explicit PowerControlClient(QObject* parent = nullptr);
    ~PowerControlClient() override;

    // Tells the power controller that this application is ready to sleep. Any thread.
    void ackknowledgeSleep();

Q_SIGNALS:
    void indicateSleep();

private:
    void registerClient();

    QDBusConnection m_connection;
    CPowerControllerDBusInterface* m_power = nullptr;
    cBusLink* m_link = nullptr;
};
