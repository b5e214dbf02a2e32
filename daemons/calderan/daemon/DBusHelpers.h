#pragma once
// The process's bus connection and the check its readers make before they use a proxy.

#include <QDBusConnection>

class QDBusAbstractInterface;

// A further handle of the process's one shared connection to the private bus.
QDBusConnection createDBusConnection();
// True when the proxy can be used now; logs the first failing check. Any thread.
bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface);
