#include "CDtcEntry.h"

#include "DtcConfig.h"

namespace {
bool limitReached(uint32_t elapsed, int32_t limit)
{
    return limit != -1 && elapsed >= uint32_t(limit);
}
} // namespace

CDtcEntry::CDtcEntry(const DtcConfigEntry& entry)
    : code(entry.code)
    , config(&entry)
{
}

CDtcEntry::CDtcEntry(uint32_t c, eDTC_State s, const CFreezeFrame& frame)
    : code(c)
    , state(s)
    , freezeFrame(frame)
    , config(DtcConfig::lookup(c))
{
}

bool CDtcEntry::isValid() const
{
    return DtcConfig::isValidCode(code);
}

int32_t CDtcEntry::healLimit() const
{
    return config ? config->healTime : DtcConfig::kDefaultHealTime;
}

int32_t CDtcEntry::clearLimit() const
{
    return config ? config->clearTime : DtcConfig::kDefaultClearTime;
}

uint32_t CDtcEntry::classification() const
{
    return config ? config->classification : DtcConfig::kDefaultClassification;
}

const char* CDtcEntry::description() const
{
    return config ? config->description : DtcConfig::kNoDescription;
}

void CDtcEntry::check()
{
    if (state == DTC_STATE_ACTIVE && limitReached(secondsElapsed, healLimit()))
        setPassive();
    else if (state == DTC_STATE_PASSIVE && limitReached(secondsElapsed, clearLimit()))
        clear();
}

bool CDtcEntry::tick(uint32_t seconds)
{
    if (!isValid() || state == DTC_STATE_CLEARED)
        return false;
    const eDTC_State before = state;
    secondsElapsed += seconds;
    if (state != DTC_STATE_INIT)
        check();
    return state != before;
}

bool CDtcEntry::setActive(const CFreezeFrame& frame)
{
    if (!isValid())
        return false;
    const eDTC_State before = state;
    freezeFrame = frame;
    state = DTC_STATE_ACTIVE;
    secondsElapsed = 0;
    if (config && config->healTime == 0)
        setPassive();
    return state != before;
}

bool CDtcEntry::setPassive()
{
    if (!isValid() || state == DTC_STATE_CLEARED)
        return false;
    const eDTC_State before = state;
    state = DTC_STATE_PASSIVE;
    secondsElapsed = 0;
    if (config && config->clearTime == 0)
        clear();
    return state != before;
}

bool CDtcEntry::clear()
{
    if (!isValid() || state != DTC_STATE_PASSIVE)
        return false;
    state = DTC_STATE_CLEARED;
    secondsElapsed = 0;
    freezeFrame.reset();
    return true;
}

bool CDtcEntry::restore(uint32_t elapsed)
{
    if (!isValid() || state != DTC_STATE_INIT)
        return false;
    state = DTC_STATE_PASSIVE;
    secondsElapsed += elapsed;
    check();
    return true;
}

bool CDtcEntry::persistencyAvailable()
{
    if (!isValid() || state != DTC_STATE_INIT)
        return false;
    state = DTC_STATE_CLEARED;
    secondsElapsed = 0;
    freezeFrame.reset();
    return true;
}
