#pragma once
// How the external consumption meter is connected, as the energy manager publishes it.
// The energy manager nests the Modbus settings in an object named after the interface;
// this record's own writer puts every field at the top level.

#include <QString>

class QJsonObject;

namespace CEM::SharedData::ExternalConsumptionMeter {

class CConnectionDetails
{
public:
    static const char* const COMMUNICATION_INTERFACE_KEY;
    static const char* const TAG_KEY;
    static const char* const PHASEROTATION_KEY;
    static const char* const HOST_KEY;
    static const char* const PORT_KEY;
    static const char* const ADDRESS_KEY;
    static const char* const MODBUS_TCP_KEY;
    static const char* const MODBUS_RTU_KEY;
    static const char* const PROPRIETARY_URL_KEY;

    QString comiface; // "modbustcp", "modbusrtu" or "proprietaryUrl"
    QString phaserotation;
    QString tag;
    QString host; // Modbus TCP only
    int port = -1; // Modbus TCP only
    int address = -1; // not for "proprietaryUrl"

    QJsonObject SerializeToJsonObject() const;
    QString SerializeToString() const;
    // 0 read, 1 a key is missing (nothing changed).
    int DeserializeFromJsonObject(const QJsonObject& json);
    // As above, and 3 when the text is not a JSON object.
    int DeserializeFromString(const QString& text);
};

} // namespace CEM::SharedData::ExternalConsumptionMeter
