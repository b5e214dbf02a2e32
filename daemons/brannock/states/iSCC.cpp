#include "states/iSCC.h"

QString evseStateTextOf(int state)
{
    switch (state) {
    case 0: return QStringLiteral("Status A1, Unplugged, 12V");
    case 1: return QStringLiteral("Status A2, Unplugged, PWM, 12V");
    case 2: return QStringLiteral("Status B1, Plugged-in, 9V");
    case 3: return QStringLiteral("Status B2, Ready, PWM, 9V");
    case 4: return QStringLiteral("Status C1, EV ready, 6V, Relays open");
    case 5: return QStringLiteral("Status C2, Charging, PWM, 6V, Relays should be closed");
    case 6: return QStringLiteral("Status C3, EV ready, HLC PWM, 6V");
    case 7: return QStringLiteral("Status E, Error, 0V");
    case 8: return QStringLiteral("Status F, Error, -12V");
    case 14: return QStringLiteral("Initial value");
    case 15: return QStringLiteral("Error");
    default: return QStringLiteral("Unexpected status value");
    }
}
