#include "core/StoredMonitor.h"

#include <nlohmann/json.hpp>

namespace ocpp2 {

bool MonitorTypeFromName(const QString& name, type::EventNotificationEnum& type)
{
    for (int i = 0; i < type::EventNotificationEnum::count(); ++i) {
        if (name.compare(type::EventNotificationEnum::text(i), Qt::CaseInsensitive) == 0) {
            type = type::EventNotificationEnum::fromNumber(i);
            return true;
        }
    }
    return false;
}

QString MonitorTypeName(const type::EventNotificationEnum& type)
{
    return type.isSet() ? type.toString() : QString();
}

bool ReadStoredMonitor(const QByteArray& json, type::VariableMonitoring& monitor, std::string& error)
{
    try {
        const nlohmann::json parsed =
            nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, true, false);
        monitor = parsed.get<type::VariableMonitoring>();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace ocpp2
