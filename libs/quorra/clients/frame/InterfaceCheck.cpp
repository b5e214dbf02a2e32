#include "clients/frame/InterfaceCheck.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

namespace utils {

namespace {

constexpr const char* kSignature = "bool utils::isDBusInterfaceInitialized(QDBusAbstractInterface*)";

void logFailure(const QDBusAbstractInterface* interface, const char* lastPiece)
{
    qCritical() << kSignature << "interface:" << interface->interface() << "service:" << interface->service()
                << "path:" << interface->path() << lastPiece;
}

} // namespace

bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface)
{
    if (interface == nullptr) {
        qCritical() << kSignature << "Interface is a nullptr.";
        return false;
    }
    if (!interface->isValid()) {
        logFailure(interface, "Error: Interface is not valid.");
        return false;
    }
    const QDBusConnection connection = interface->connection();
    if (!connection.isConnected()) {
        logFailure(interface, "Error: Dbus Connection is not Connected.");
        return false;
    }
    QDBusConnectionInterface* bus = connection.interface();
    if (bus == nullptr) {
        logFailure(interface, "Error: Dbus Connection interface is a nullptr.");
        return false;
    }
    const QDBusReply<bool> registered = bus->isServiceRegistered(interface->service());
    if (!registered.isValid() || !registered.value()) {
        logFailure(interface, "Error: Service is not registered.");
        return false;
    }
    return true;
}

} // namespace utils
