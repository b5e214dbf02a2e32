#pragma once
// The snapshot of the station stored with every activation of a trouble code.

#include <QString>

#include <cstdint>

class CFreezeFrame
{
public:
    // Every field at its default, the current time as timestamp.
    CFreezeFrame();

    int32_t acVoltageL1 = -1;
    int32_t acVoltageL2 = -1;
    int32_t acVoltageL3 = -1;
    int32_t acCurrentL1 = -1;
    int32_t acCurrentL2 = -1;
    int32_t acCurrentL3 = -1;
    uint16_t operationTime = 0;
    uint8_t mac[6] = {};
    uint8_t macLength = 0; // bytes in use, at most 6
    uint8_t chargingState = 0;
    int32_t connMgrStatus = 0;
    int64_t timestampMs = 0; // ms since the epoch, shown in local time
    uint8_t cpuLoad = 0;
    int32_t rootPart1FreeMem = -1;
    int32_t rootPart2FreeMem = -1;
    int32_t userdataPart1FreeMem = 0;
    int32_t userdataPart2FreeMem = 0;
    double cpLow = 0;
    double cpHigh = 0;
    int32_t cpPwm = 0;
    int32_t cpPlcModemStatus = 0;
    int32_t linuxRamFree = 0;
    uint16_t m4coreStatus = 0;
    uint8_t wifiStatus = 0;
    uint8_t lteModemStatus = 0;
    uint8_t ethernetStatus = 0;
    int32_t tempInput = 0;
    int32_t tempOutput = 0;
    int32_t tempEMMC = 0;
    int32_t tempRelay = 0;
    int8_t tempUC = 0;
    int8_t tempCable = 0;
    int32_t derating = 0;
    uint32_t upTime = 0;
    QString userData;

    void reset() { *this = CFreezeFrame(); }

    // The user-specific data is a note of the reporter, not a store: beyond this many UTF-8
    // bytes it is cut (at a character boundary) with a warning naming the code.
    static constexpr int kMaxUserDataBytes = 4096;
    static QString boundedUserData(const QString& text, int code);

    // "dd.MM.yyyy-hh:mm:ss" in local time.
    QString timestampText() const;

    // Compact JSON with "userData" (what the persistency keeps).
    QString toPersistencyJson() const;
    // Reads a stored text; false (record unchanged) when it is empty, not JSON or no object.
    bool fromPersistencyJson(const QString& text);
};

bool operator==(const CFreezeFrame& a, const CFreezeFrame& b);
