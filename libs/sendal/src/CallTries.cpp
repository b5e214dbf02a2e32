/*
 * Decides what follows a try of a call that got no good answer. Unanswered tries are counted, so
 * that an error answer which may belong to one of them uses up no attempt.
 */
#include "sendal/CallTries.h"

#include <algorithm>
#include <iterator>

namespace ocpp {

namespace {

// How CSMSs word the refusal of a repeat of a call they are still working on.
const char* const kStillWorking[] = {"already processing", "still processing", "being processed",
                                     "already in progress", "still in progress"};

} // namespace

bool SaysStillWorking(const QString& description)
{
    return std::any_of(std::begin(kStillWorking), std::end(kStillWorking),
                       [&](const char* words) { return description.contains(QLatin1String(words), Qt::CaseInsensitive); });
}

NextTry CCallTries::unanswered(std::int64_t interval)
{
    ++m_unanswered;
    return {false, std::max<std::int64_t>(0, interval), false};
}

NextTry CCallTries::errorAnswer(const QString& description, std::int32_t& attemptsLeft, std::int64_t interval)
{
    interval = std::max<std::int64_t>(0, interval);
    if (SaysStillWorking(description))
        return {false, interval, false};
    // Set against an earlier unanswered try, the error costs no attempt and does not lengthen the
    // wait.
    if (m_unanswered > 0) {
        --m_unanswered;
        return {false, interval, false};
    }
    if (attemptsLeft <= 0)
        return {true, 0, true};
    --attemptsLeft;
    ++m_refusals;
    // The wait grows with each charged refusal: at interval 10, the refusal that raises the count
    // to 3 waits 30.
    return {false, interval * m_refusals, true};
}

void CCallTries::lateErrorAnswer(const QString& description)
{
    if (m_unanswered > 0 && !SaysStillWorking(description))
        --m_unanswered;
}

} // namespace ocpp
