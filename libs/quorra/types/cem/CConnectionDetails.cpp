#include "types/cem/CConnectionDetails.h"

#include "types/cem/MeterJsonText.h"

#include <QDebug>
#include <QJsonObject>

namespace CEM::SharedData::ExternalConsumptionMeter {

using namespace detail;

const char* const CConnectionDetails::COMMUNICATION_INTERFACE_KEY = "comiface";
const char* const CConnectionDetails::TAG_KEY = "tag";
const char* const CConnectionDetails::PHASEROTATION_KEY = "phaserotation";
const char* const CConnectionDetails::HOST_KEY = "host";
const char* const CConnectionDetails::PORT_KEY = "port";
const char* const CConnectionDetails::ADDRESS_KEY = "address";
const char* const CConnectionDetails::MODBUS_TCP_KEY = "modbustcp";
const char* const CConnectionDetails::MODBUS_RTU_KEY = "modbusrtu";
const char* const CConnectionDetails::PROPRIETARY_URL_KEY = "proprietaryUrl";

QJsonObject CConnectionDetails::SerializeToJsonObject() const
{
    return QJsonObject{{QLatin1String(COMMUNICATION_INTERFACE_KEY), comiface},
                       {QLatin1String(PHASEROTATION_KEY), phaserotation},
                       {QLatin1String(TAG_KEY), tag},
                       {QLatin1String(HOST_KEY), host},
                       {QLatin1String(PORT_KEY), port},
                       {QLatin1String(ADDRESS_KEY), address}};
}

QString CConnectionDetails::SerializeToString() const
{
    return indentedText(SerializeToJsonObject());
}

int CConnectionDetails::DeserializeFromJsonObject(const QJsonObject& json)
{
    if (!json.contains(QLatin1String(COMMUNICATION_INTERFACE_KEY)) || !json.contains(QLatin1String(TAG_KEY))
        || !json.contains(QLatin1String(PHASEROTATION_KEY))) {
        qWarning() << "[CCemExternalConsumptionMeterData] Json is invalid! Json key in CConnectionDetails is missing!";
        return ResultKeyMissing;
    }
    comiface = json.value(QLatin1String(COMMUNICATION_INTERFACE_KEY)).toString();
    tag = json.value(QLatin1String(TAG_KEY)).toString();
    phaserotation = json.value(QLatin1String(PHASEROTATION_KEY)).toString();

    if (json.contains(QLatin1String(MODBUS_RTU_KEY)) || json.contains(QLatin1String(MODBUS_TCP_KEY))) {
        if (comiface == QLatin1String(MODBUS_TCP_KEY)) {
            const QJsonObject tcp = json.value(QLatin1String(MODBUS_TCP_KEY)).toObject();
            address = tcp.value(QLatin1String(ADDRESS_KEY)).toInt(0);
            port = tcp.value(QLatin1String(PORT_KEY)).toInt(0);
            host = tcp.value(QLatin1String(HOST_KEY)).toString();
        } else if (comiface == QLatin1String(MODBUS_RTU_KEY)) {
            address = json.value(QLatin1String(MODBUS_RTU_KEY)).toObject().value(QLatin1String(ADDRESS_KEY)).toInt(0);
            port = -1;
            host.clear();
        }
    } else if (comiface == QLatin1String(PROPRIETARY_URL_KEY)) {
        port = -1;
        address = -1;
        host.clear();
    }
    return ResultOk;
}

int CConnectionDetails::DeserializeFromString(const QString& text)
{
    QJsonObject json;
    if (!objectFromText(text, json))
        return ResultNoObject;
    return DeserializeFromJsonObject(json);
}

} // namespace CEM::SharedData::ExternalConsumptionMeter
