/*
 * Tests a condition in rounds and pauses between them in a nested event loop, so other events are
 * still handled during the wait. The service wait is the same loop with a condition that asks the
 * bus daemon name by name.
 */
#include "clients/frame/ServiceWait.h"

#include "clients/frame/ReaderBus.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace readers {

bool WaitForAnyService(const QDBusConnection& bus, const QStringList& services, int intervalMs,
                       const std::function<void()>& eachRound)
{
    return WaitUntil(
        [&] {
            // Stops at the first name found; with an empty list it stays false, so only a quit
            // ends the wait.
            return std::any_of(services.cbegin(), services.cend(),
                               [&bus](const QString& service) { return IsRegistered(bus, service); });
        },
        intervalMs, eachRound);
}

bool WaitUntil(const std::function<bool()>& present, int intervalMs, const std::function<void()>& eachRound)
{
    QEventLoop loop;
    QTimer retry;
    retry.setSingleShot(true);
    retry.setInterval(intervalMs);
    // Only the timer counts as "look again": an application quit ends the nested loop too,
    // whatever exit code it carries.
    bool timedOut = false;
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    while (!present()) {
        if (eachRound)
            eachRound();
        // Cleared each round, or an earlier timeout would hide a quit in this one.
        timedOut = false;
        retry.start();
        loop.exec();
        if (!timedOut)
            return false;
    }
    return true;
}

} // namespace readers
