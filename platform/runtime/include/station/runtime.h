#pragma once
// Fixed paths of the station and the private bus address.
//
// STATION_ROOT, when set, prefixes every absolute path (a scratch root for tests and the
// local run); STATION_BUS_ADDRESS overrides the private bus address. With neither set,
// every path and the address are exactly the station's own.

#include <string>

namespace station {

// The root prefix without a trailing slash; empty when STATION_ROOT is unset or empty.
std::string root();

// An absolute station path under the root prefix; relative paths are returned unchanged.
std::string path(const std::string& fixed);

// The private bus address: STATION_BUS_ADDRESS, else the socket under the root, else
// "unix:path=/tmp/system_bus_socket2".
std::string busAddress();

// Checks that a "unix:path=" address fits the kernel's socket path limit. Returns true
// when it fits or is no unix path; otherwise false with a readable reason.
bool busAddressUsable(const std::string& address, std::string* reason);

constexpr const char* kDefaultBusAddress = "unix:path=/tmp/system_bus_socket2";

} // namespace station

#ifdef QT_CORE_LIB
#include <QString>

namespace station {
inline QString qpath(const QString& fixed)
{
    return QString::fromStdString(path(fixed.toStdString()));
}
inline QString qbusAddress()
{
    return QString::fromStdString(busAddress());
}
} // namespace station
#endif

#ifdef QT_DBUS_LIB
#include <QDBusConnection>
#include <QDebug>

namespace station {
// Opens (or reuses) the named connection to the private bus. A socket path the kernel
// cannot take is reported here rather than as an obscure connect failure.
inline QDBusConnection connectPrivateBus(const QString& connectionName)
{
    const std::string address = busAddress();
    std::string reason;
    if (!busAddressUsable(address, &reason)) {
        qCritical("[Runtime] private bus address unusable: %s", reason.c_str());
        return QDBusConnection(connectionName);
    }
    return QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
}
} // namespace station
#endif
