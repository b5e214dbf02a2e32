#pragma once
// The tries of a CALL that must reach the CSMS (a transaction's messages), alike under both
// OCPP versions. Every try carries the call's one message id, so that the answer to any try
// settles the call and the CSMS can tell a repeat from a new call. A try the CSMS has not
// answered in time is not refused: the CSMS may be busy or its answer lost, so the call goes
// again after the interval and uses no attempt. An error answer (CALLERROR) uses one of the
// attempts the CSMS configured, and the wait grows with each refusal; refused with none left,
// the call is given up. Two kinds of error answer refuse nothing and use no attempt, the call
// going again after the interval: one whose reason says the CSMS is still working on the call
// (it refuses the repeat of a try it has not finished), and the first one after each try the
// CSMS left unanswered, which may be that try's own late answer or the refusal of its repeat
// while it is still open.

#include <QString>

#include <cstdint>

namespace ocpp {

struct NextTry
{
    bool givenUp = false;
    std::int64_t wait = 0; // before the next try, in the interval's unit
    bool refused = false;  // the error answer used an attempt
};

// Whether an error answer's description says the CSMS is still working on the call.
bool SaysStillWorking(const QString& description);

// The counts of one call's tries; the attempts left are the caller's (they may be stored).
class CCallTries
{
public:
    // The try on the wire got no answer within its time-out.
    NextTry unanswered(std::int64_t interval);
    // The try on the wire got a CALLERROR; `attemptsLeft` drops by one when it refuses the call.
    NextTry errorAnswer(const QString& description, std::int32_t& attemptsLeft, std::int64_t interval);
    // A CALLERROR while no try is on the wire: the late answer of a try left unanswered, unless
    // it says the CSMS is still working on one.
    void lateErrorAnswer(const QString& description);
    // The link went down: no try it carried will be answered.
    void linkLost() { m_unanswered = 0; }

private:
    std::int32_t m_refusals = 0;
    // Tries left unanswered that no answer has come for since.
    std::int32_t m_unanswered = 0;
};

} // namespace ocpp
