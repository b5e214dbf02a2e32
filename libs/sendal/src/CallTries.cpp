#include "sendal/CallTries.h"

#include <algorithm>

namespace ocpp {

NextTry AfterFailedTry(TryEnd end, std::int32_t& attemptsLeft, std::int32_t& refusals, std::int64_t interval)
{
    interval = std::max<std::int64_t>(0, interval);
    if (end == TryEnd::Unanswered)
        return {false, interval};
    if (attemptsLeft <= 0)
        return {true, 0};
    --attemptsLeft;
    ++refusals;
    return {false, interval * refusals};
}

} // namespace ocpp
