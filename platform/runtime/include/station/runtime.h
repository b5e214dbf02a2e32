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

// Files that hold secrets, tokens, credentials, keys or queued messages are read and written
// by their owner only, whatever the umask and whatever mode an earlier file had. Every daemon
// creates such files through these helpers.
constexpr unsigned kPrivateFileMode = 0600;

// Opens the file with the open(2) flags (O_CREAT and O_CLOEXEC added): a new file is private,
// an existing one is narrowed to private. The descriptor, or -1 with errno set.
int openPrivateFile(const std::string& file, int flags);

// For a file that a library opens by its name (an SQLite or LMDB store): created empty when
// missing, narrowed to private when it exists. False with errno set.
bool makePrivateFile(const std::string& file);

// Narrows a file another program created to private; a missing file is no failure.
bool narrowToPrivate(const std::string& file);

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
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
    if (!bus.isConnected()) {
        // Qt keeps a failed connection under its name for good: a caller that came before the
        // bus was up would leave every later one without a bus. Drop it and open anew.
        QDBusConnection::disconnectFromBus(connectionName);
        bus = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
    }
    return bus;
}
} // namespace station
#endif
