#include "types/eebus/EEBusServiceDetails.h"

#include "types/JsonChecks.h"

#include <QJsonObject>

namespace EEBus {
namespace Data {

namespace {
struct ServiceText
{
    const char* key;
    QString EEBusServiceDetails::*field;
};

const ServiceText kServiceTexts[] = {
    {"ski", &EEBusServiceDetails::ski},
    {"name", &EEBusServiceDetails::name},
    {"brand", &EEBusServiceDetails::brand},
    {"model", &EEBusServiceDetails::model},
    {"type", &EEBusServiceDetails::type},
    {"serialnumber", &EEBusServiceDetails::serialnumber},
    {"swrev", &EEBusServiceDetails::swrev},
    {"hwrev", &EEBusServiceDetails::hwrev},
};
const QLatin1String kStateKey("state");
} // namespace

EEBusServiceDetails::operator QJsonObject const() const
{
    QJsonObject json;
    for (const ServiceText& entry : kServiceTexts)
        json.insert(QLatin1String(entry.key), this->*entry.field);
    json.insert(kStateKey, static_cast<int>(state));
    return json;
}

bool EEBusServiceDetails::Deserialize(const QJsonObject& json)
{
    for (const ServiceText& entry : kServiceTexts) {
        if (!json.value(QLatin1String(entry.key)).isString())
            return false;
    }
    if (!json.value(kStateKey).isDouble())
        return false;
    for (const ServiceText& entry : kServiceTexts)
        this->*entry.field = json.value(QLatin1String(entry.key)).toString();
    const int number = json.value(kStateKey).toInt(-1);
    if (number >= static_cast<int>(EEBusState::Unknown) && number <= static_cast<int>(EEBusState::Incompatible))
        state = static_cast<EEBusState>(number);
    return true;
}

QString EEBusServiceDetails::StateToString(EEBusState state) const
{
    switch (state) {
    case EEBusState::Pairing:
        return QStringLiteral("Pairing");
    case EEBusState::Connecting:
        return QStringLiteral("Connecting");
    case EEBusState::Connected:
        return QStringLiteral("Connected");
    case EEBusState::Compatible:
        return QStringLiteral("Compatible");
    case EEBusState::Incompatible:
        return QStringLiteral("Incompatible");
    case EEBusState::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

} // namespace Data
} // namespace EEBus
