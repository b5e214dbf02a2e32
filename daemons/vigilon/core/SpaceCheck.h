#pragma once
// The eMMC check's pure rules: the free share of a file system and the warning and error
// latches of one partition (no hysteresis; a share equal to a setpoint changes nothing).

#include <QString>
#include <QtGlobal>

namespace vigilon {

// available × 100 / total; -1 when the counts make no sense (total 0, available above it).
double freeShare(qint64 available, qint64 total);

struct SpaceLatches
{
    bool warning = false;
    bool error = false;
};

struct SpaceTexts
{
    const char* invalid;     // "Calculated free system space"
    const char* warning;     // "Free system space warning:"
    const char* warningGone; // "Free system space situation improved:"
    const char* error;       // "Free system space error:"
    const char* errorGone;   // "Free system space situation improved"
};

extern const SpaceTexts kSystemSpaceTexts;
extern const SpaceTexts kPersistencySpaceTexts;

// Updates the latches from one share and logs each change.
void judgeSpace(double share, double warningSetpoint, double errorSetpoint, const SpaceTexts& texts,
                SpaceLatches& latches);

// A setpoint as it is stored: shortest form, six significant digits.
inline QString setpointText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace vigilon
