#pragma once
// Small records that only the SECC daemon's store and its readers share.

#include <QString>

#include <optional>

#include "core/limits/CurrentLimit.h"

// Minimum and maximum current of the vehicle for the pulse-width signal, derived from the
// hardware limit and the charging state.
struct CarMinMaxPwm
{
    double value = 0.0;
    double minimum = 6.0;
    double maximum = 0.0;
    bool valid = false;
};

// Which directions of power flow the grid lock admits: charging, discharging, and
// bidirectional transfer at all.
struct GridAllowance
{
    bool chargingAllowed = false;
    bool dischargingAllowed = false;
    bool bptAllowed = true;
};

// The station's current parameters handed to the vehicle extension.
class cILFEVSEPowerParam
{
public:
    cILFEVSEPowerParam() = default;
    cILFEVSEPowerParam(double max1, double max2, double max3, double own1, double own2, double own3)
        : m_max{max1, max2, max3}, m_own{own1, own2, own3}, m_hasOwn{true, true, true}
    {
    }

    double getEVSEMaxCurrentL1() const { return m_max[0]; }
    double getEVSEMaxCurrentL2() const { return m_max[1]; }
    double getEVSEMaxCurrentL3() const { return m_max[2]; }
    cILFEVSEPowerParam& setEVSEMaxCurrentL1(double v) { m_max[0] = v; return *this; }
    cILFEVSEPowerParam& setEVSEMaxCurrentL2(double v) { m_max[1] = v; return *this; }
    cILFEVSEPowerParam& setEVSEMaxCurrentL3(double v) { m_max[2] = v; return *this; }
    double getEVSEOwnCurrentL1() const { return m_own[0]; }
    double getEVSEOwnCurrentL2() const { return m_own[1]; }
    double getEVSEOwnCurrentL3() const { return m_own[2]; }
    cILFEVSEPowerParam& setEVSEOwnCurrentL1(double v) { m_own[0] = v; return *this; }
    cILFEVSEPowerParam& setEVSEOwnCurrentL2(double v) { m_own[1] = v; return *this; }
    cILFEVSEPowerParam& setEVSEOwnCurrentL3(double v) { m_own[2] = v; return *this; }
    bool getHasEVSEOwnCurrentL1() const { return m_hasOwn[0]; }
    bool getHasEVSEOwnCurrentL2() const { return m_hasOwn[1]; }
    bool getHasEVSEOwnCurrentL3() const { return m_hasOwn[2]; }
    void setHasEVSEOwnCurrentL1(bool v) { m_hasOwn[0] = v; }
    void setHasEVSEOwnCurrentL2(bool v) { m_hasOwn[1] = v; }
    void setHasEVSEOwnCurrentL3(bool v) { m_hasOwn[2] = v; }

private:
    double m_max[3] = {0.0, 0.0, 0.0};
    double m_own[3] = {0.0, 0.0, 0.0};
    bool m_hasOwn[3] = {false, false, false};
};

// Text of a control-pilot state code for logs.
QString cpStateName(int code);
