#include "sendal/TransportUtils.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

namespace utils {

namespace {

template <typename T>
void writeBytes(void* target, T value)
{
    unsigned char* out = static_cast<unsigned char*>(target);
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value = static_cast<T>(value >> 8);
    }
}

constexpr const char* kSignature = "bool utils::isDBusInterfaceInitialized(QDBusAbstractInterface*)";

void logFailure(const QDBusAbstractInterface* interface, const char* lastPiece)
{
    qCritical() << kSignature << "interface:" << interface->interface() << "service:" << interface->service()
                << "path:" << interface->path() << lastPiece;
}

} // namespace

void writeBigEndian(void* target, unsigned long long value)
{
    writeBytes(target, value);
}

void writeBigEndian(void* target, unsigned int value)
{
    writeBytes(target, value);
}

void writeBigEndian(void* target, unsigned short value)
{
    writeBytes(target, value);
}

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

TimeHelper::Duration TimeHelper::ms_to_duration(int ms)
{
    Duration d;
    d.days = ms_to_day(ms) % 365;
    d.hours = ms_to_hour(ms) % 24;
    d.minutes = ms_to_min(ms) % 60;
    d.seconds = ms_to_sec(ms) % 60;
    d.milliseconds = ms % 1000;
    return d;
}

int PowerHelper::ConvertPowerToCurrent(int watts, int phases)
{
    const int divisor = phases * NominalVoltage;
    return divisor == 0 ? 0 : watts / divisor;
}

int PowerHelper::ConvertCurrentToPower(int amperes, int phases)
{
    return amperes * phases * NominalVoltage;
}

} // namespace utils
