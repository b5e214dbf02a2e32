/*
 * Takes a proxy through four checks, from the pointer itself to the peer's name on the bus, and
 * stops at the first that fails, logging it as critical and returning false. The null test has to
 * come first because the later checks and their log line dereference the pointer. The question to
 * the bus daemon comes last, so a proxy that already failed costs no round trip.
 */
#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/BusCall.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

namespace utils {

namespace {

constexpr const char* kSignature = "bool utils::isDBusInterfaceInitialized(QDBusAbstractInterface*)";

// Reads the names from the proxy, so it must not be called for a null one; that case logs its own
// line.
void logFailure(const char* signature, const QDBusAbstractInterface* interface, const char* lastPiece)
{
    qCritical() << signature << "interface:" << interface->interface() << "service:" << interface->service()
                << "path:" << interface->path() << lastPiece;
}

} // namespace

bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface)
{
    return isDBusInterfaceInitialized(interface, kSignature);
}

bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface, const char* signature)
{
    if (interface == nullptr) {
        qCritical() << signature << "Interface is a nullptr.";
        return false;
    }
    if (!interface->isValid()) {
        logFailure(signature, interface, "Error: Interface is not valid.");
        return false;
    }
    const QDBusConnection connection = interface->connection();
    if (!connection.isConnected()) {
        logFailure(signature, interface, "Error: Dbus Connection is not Connected.");
        return false;
    }
    if (connection.interface() == nullptr) {
        logFailure(signature, interface, "Error: Dbus Connection interface is a nullptr.");
        return false;
    }
    // Not through the connection interface: its blocking call keeps the reply's error in the
    // connection's one unlocked field (see BusCall.h).
    if (!quorra::nameHasOwner(connection, interface->service()).value_or(false)) {
        // Also reached when the query gave no answer at all, since an empty result counts as not
        // registered.
        logFailure(signature, interface, "Error: Service is not registered.");
        return false;
    }
    return true;
}

} // namespace utils
