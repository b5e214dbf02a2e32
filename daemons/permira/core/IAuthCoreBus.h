#pragma once
// What the authorization core asks of the bus, so that its decisions stay free of D-Bus: the
// link to the SECC daemon, publishing its own interface, and the RFID LED.

#include <QtGlobal>

class QObject;

namespace chargeAuth {
namespace core {

class IAuthCoreBus
{
public:
    virtual ~IAuthCoreBus() = default;

    // Starts following the SECC daemon's charge state (once; a second call only warns). Its
    // start reaches the core as onInitialChargeState and checkAuthorization, its changes as
    // onChargingStateChanged.
    virtual void watchScc() = 0;
    // Exports the core's interface at "/" and requests the daemon's bus name, once.
    virtual void publish(QObject* core) = 0;
    // The core is going: its exported interface, if any, is scheduled for deletion.
    virtual void withdraw() = 0;
    // Sends an RFID LED event to the system controller without waiting for its answer.
    virtual void sendLedEvent(uint event) = 0;
};

} // namespace core
} // namespace chargeAuth
