#pragma once
// Records the hub keeps whole: the vehicle session and the electrical measurements.

#include <QDateTime>
#include <QString>

#include <array>

struct V2GStatus
{
    QDateTime timestamp;      // UTC time of the snapshot
    double sessionEnergy = 0; // Wh
    int v2gState = 0;         // 0 Unplugged, 1 Connecting, 2 Error, 3 Established, 4 Idle, 5 Active, 6 Finished
    int soc = 0;              // percent; -1 when unknown
};

struct MeterValues
{
    double currentL1 = 0, currentL2 = 0, currentL3 = 0; // A
    double powerL1 = 0, powerL2 = 0, powerL3 = 0;       // W
    double voltageL1 = 0, voltageL2 = 0, voltageL3 = 0; // V
    int frequency = 0;                                  // Hz
    double offeredCurrentL1 = 0, offeredCurrentL2 = 0, offeredCurrentL3 = 0; // the SECC's limit, A
    double offeredPower = 0;                                                 // phases x limit x 230.0, W
    QDateTime timestamp;                                                     // UTC
};

// The station's eleven identification texts, by index (OEM software version ... time stamp).
using StationIdentification = std::array<QString, 11>;

// One entry of the trouble-code configuration; the reported lists hold copies of entries.
struct DtcConfigEntry
{
    int code = 0;
    int classification = 0;
    bool operator==(const DtcConfigEntry& other) const
    {
        return code == other.code && classification == other.classification;
    }
};
