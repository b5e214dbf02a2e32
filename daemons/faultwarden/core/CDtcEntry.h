#pragma once
// One trouble code with its state, its time in that state and its freeze frame.

#include "CFreezeFrame.h"

#include <cstdint>

struct DtcConfigEntry;

enum eDTC_State : int {
    DTC_STATE_INIT = 1,    // stored states not restored yet; time is counted
    DTC_STATE_CLEARED = 2, // nothing stored
    DTC_STATE_ACTIVE = 3,
    DTC_STATE_PASSIVE = 4, // kept with its freeze frame until cleared
};

class CDtcEntry
{
public:
    // An object of a table record (INIT).
    explicit CDtcEntry(const DtcConfigEntry& config);
    // An object of a reported or restored code; the record comes from the lookup.
    CDtcEntry(uint32_t code, eDTC_State state, const CFreezeFrame& frame);

    uint32_t code = 0;
    eDTC_State state = DTC_STATE_INIT;
    uint32_t secondsElapsed = 0;
    CFreezeFrame freezeFrame;
    const DtcConfigEntry* config = nullptr;

    bool isValid() const;
    int32_t healLimit() const;
    int32_t clearLimit() const;
    uint32_t classification() const;
    const char* description() const;

    // Each returns whether the state changed; every one is a no-op for an invalid code.
    bool tick(uint32_t seconds);
    bool setActive(const CFreezeFrame& frame);
    bool setPassive();
    bool clear();
    bool restore(uint32_t elapsed);
    bool persistencyAvailable();

private:
    void check();
};
