/*
 * Connects through the station library under the process's shared connection name, and passes a
 * text of its own signature to the shared proxy check.
 */
#include "DBusHelpers.h"

#include "Names.h"
#include "clients/frame/InterfaceCheck.h"
#include "station/runtime.h"

QDBusConnection createDBusConnection()
{
    return station::connectPrivateBus(calderan::kBusConnectionName);
}

bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface)
{
    return utils::isDBusInterfaceInitialized(interface, "bool isDBusInterfaceInitialized(QDBusAbstractInterface*)");
}
