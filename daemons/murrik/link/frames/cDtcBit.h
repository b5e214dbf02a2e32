#pragma once
// One trouble code fed by a pair of iCAN error bits (active, passive) and its mode.

#include <QString>

class cDtcBit
{
public:
    enum Mode { NoError = 0, ActiveError = 1, PassiveError = 2, NotAllowed = 3 };

    cDtcBit() = default;
    cDtcBit(int code, int parameter, int activeSignal, int passiveSignal);
    cDtcBit(int code, int initialMode);

    void setActiveBit(bool on);
    void setPassiveBit(bool on);
    void setUpdateCount(int count) { updateCount = count; }
    void updateMode();
    static QString modeToString(int mode);

    int dtcCode = 0;
    int param = 0;
    int icanErrActiveSignal = 0;
    int icanErrPassiveSignal = 0;
    bool activeBit = false;
    bool passiveBit = false;
    int mode = NotAllowed;
    bool isUpdated = false;
    int updateCount = 0;
};
