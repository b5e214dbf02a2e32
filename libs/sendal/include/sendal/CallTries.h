#pragma once
// The tries of a CALL that must reach the CSMS (a transaction's messages), alike under both
// OCPP versions. A CSMS that has not answered in time has not refused the call: it may be busy
// or its answer lost, so the call goes again after the interval and uses no attempt. Only an
// error answer (CALLERROR) uses one of the attempts the CSMS configured, and the wait grows
// with each refusal; refused with none left, the call is given up.

#include <cstdint>

namespace ocpp {

enum class TryEnd
{
    Unanswered, // no answer within the call's time-out
    Refused,    // a CALLERROR
};

struct NextTry
{
    bool givenUp = false;
    std::int64_t wait = 0; // before the next try, in the interval's unit
};

// After a failed try: `attemptsLeft` and `refusals` are the call's own counts, updated here.
NextTry AfterFailedTry(TryEnd end, std::int32_t& attemptsLeft, std::int32_t& refusals, std::int64_t interval);

} // namespace ocpp
