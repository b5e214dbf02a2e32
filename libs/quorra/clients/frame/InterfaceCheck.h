#pragma once
// Whether a generated proxy can be used before a call goes through it.

class QDBusAbstractInterface;

namespace utils {

// True when the proxy can be used now: valid, connected, and its service is on the bus.
// Asks the bus daemon synchronously; logs the first failing check.
bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface);
// The same check for callers whose log lines begin with a signature text of their own.
bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface, const char* signature);

} // namespace utils
