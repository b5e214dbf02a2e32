/*
 * Computes the free percentage of a partition and turns it into a warning and an error latch. The
 * caller owns the latches and passes them in again each time, so a change is logged once and not
 * at each check. The two text sets let the same rule serve both partitions.
 */
#include "core/SpaceCheck.h"

#include <QDebug>

namespace vigilon {

const SpaceTexts kSystemSpaceTexts = {"Calculated free system space", "Free system space warning:",
                                      "Free system space situation improved:", "Free system space error:",
                                      "Free system space situation improved"};
const SpaceTexts kPersistencySpaceTexts = {"Calculated free persistency space", "Free persistency space warning:",
                                           "Free persistency space situation improved:",
                                           "Free persistency space error:",
                                           "Free persistency space situation improved"};

double freeShare(qint64 available, qint64 total)
{
    // 25 of 200 gives 12.5. The conversion to double comes before the multiplication, so large
    // byte counts do not overflow.
    if (total > 0 && total >= available)
        return double(available) * 100.0 / double(total);
    return -1;
}

void judgeSpace(double share, double warningSetpoint, double errorSetpoint, const SpaceTexts& texts,
                SpaceLatches& latches)
{
    // Catches the -1 of freeShare(). An invalid share sets both latches and is logged on each
    // call; a later valid share above the setpoints clears them.
    if (share < 0 || share > 100) {
        qWarning() << texts.invalid << share << "is invalid!";
        latches.warning = true;
        latches.error = true;
        return;
    }
    if (share < warningSetpoint && !latches.warning) {
        qWarning() << texts.warning << share << "% free!";
        latches.warning = true;
    } else if (share > warningSetpoint && latches.warning) {
        qInfo() << texts.warningGone << share << "% free. Warning = false.";
        latches.warning = false;
    }
    // Judged independently of the warning: with setpoints 10 and 5, a share of 4 sets both
    // latches, and a following 7 clears only the error.
    if (share < errorSetpoint && !latches.error) {
        qCritical() << texts.error << share << "% free!";
        latches.error = true;
    } else if (share > errorSetpoint && latches.error) {
        qInfo() << texts.errorGone << share << "% free. Error = false.";
        latches.error = false;
    }
}

} // namespace vigilon
