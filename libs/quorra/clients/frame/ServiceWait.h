#pragma once
// A start-up wait for peer services that keeps the event loop running, so that a daemon
// waiting for its peers still hears SIGTERM: the application's quit ends the wait.

#include <QDBusConnection>
#include <QStringList>

#include <functional>

namespace readers {

// Waits until any of `services` is on the bus, looking every `intervalMs` and calling
// `eachRound` before each pause. True once one is there; false when the application quits
// (or is quitting already) first.
bool WaitForAnyService(const QDBusConnection& bus, const QStringList& services, int intervalMs,
                       const std::function<void()>& eachRound);
// The same wait for any condition.
bool WaitUntil(const std::function<bool()>& done, int intervalMs, const std::function<void()>& eachRound);

} // namespace readers
