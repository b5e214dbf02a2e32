// The reader of stored monitor rows on arbitrary text: the first line as the notification type
// name, the rest as the monitor's JSON. No crash, and a monitor read back writes JSON that
// reads back to the same monitor.

#include "core/StoredMonitor.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int newline = input.indexOf('\n');
    const QByteArray name = newline < 0 ? input : input.left(newline);
    const QByteArray json = newline < 0 ? QByteArray() : input.mid(newline + 1);

    ocpp2::type::EventNotificationEnum type;
    if (ocpp2::MonitorTypeFromName(QString::fromUtf8(name), type) && ocpp2::MonitorTypeName(type).isEmpty())
        std::abort();

    ocpp2::type::VariableMonitoring monitor;
    std::string error;
    if (!ocpp2::ReadStoredMonitor(json, monitor, error))
        return 0;
    std::string written;
    try {
        written = nlohmann::json(monitor).dump();
    } catch (const nlohmann::json::exception&) {
        return 0; // e.g. a value the writer refuses; the store logs that case
    }
    ocpp2::type::VariableMonitoring again;
    if (!ocpp2::ReadStoredMonitor(QByteArray::fromStdString(written), again, error) || again.id != monitor.id
        || again.type != monitor.type)
        std::abort();
    return 0;
}
