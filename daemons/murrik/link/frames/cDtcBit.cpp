#include "frames/cDtcBit.h"

#include <QDebug>

cDtcBit::cDtcBit(int code, int parameter, int activeSignal, int passiveSignal)
    : dtcCode(code), param(parameter), icanErrActiveSignal(activeSignal), icanErrPassiveSignal(passiveSignal)
{
}

cDtcBit::cDtcBit(int code, int initialMode)
    : dtcCode(code), mode(initialMode)
{
}

void cDtcBit::setActiveBit(bool on)
{
    activeBit = on;
    updateMode();
}

void cDtcBit::setPassiveBit(bool on)
{
    passiveBit = on;
    updateMode();
}

void cDtcBit::updateMode()
{
    const int old = mode;
    if (activeBit && passiveBit) {
        qCritical("[DtcBit]: not allowed! Both bits are high -> ignored! dtcCode %d(0x%06X), keep mode %s", dtcCode,
                  unsigned(dtcCode), qPrintable(modeToString(mode)));
    } else if (activeBit) {
        mode = ActiveError;
    } else if (passiveBit) {
        mode = PassiveError;
    } else {
        mode = NoError;
    }
    isUpdated = mode != old;
}

QString cDtcBit::modeToString(int m)
{
    switch (m) {
    case NoError:
        return QStringLiteral("NoError");
    case ActiveError:
        return QStringLiteral("ActiveError");
    case PassiveError:
        return QStringLiteral("PassiveError");
    case NotAllowed:
        return QStringLiteral("NotAllowed");
    default:
        qWarning() << "unknown mode" << m;
        return QStringLiteral("unknown mode %1").arg(m);
    }
}
