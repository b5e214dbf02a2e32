#include "config/ConfigurationTypes.h"

#include <QJsonArray>

namespace ocpp {
namespace type {

namespace {

template <size_t N>
QString nameAt(const char* const (&names)[N], int index)
{
    return index >= 0 && index < int(N) ? QString::fromLatin1(names[index]) : QString();
}

const char* const kMeasurands[] = {
    "Current.Export", "Current.Import", "Current.Offered", "Energy.Active.Export.Register",
    "Energy.Active.Import.Register", "Energy.Reactive.Export.Register", "Energy.Reactive.Import.Register",
    "Energy.Active.Export.Interval", "Energy.Active.Import.Interval", "Energy.Reactive.Export.Interval",
    "Energy.Reactive.Import.Interval", "Frequency", "Power.Active.Export", "Power.Active.Import", "Power.Factor",
    "Power.Offered", "Power.Reactive.Export", "Power.Reactive.Import", "RPM", "SoC", "Temperature", "Voltage"};
const char* const kPhases[] = {"L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1"};
const char* const kRotations[] = {"NotApplicable", "Unknown", "RST", "RTS", "SRT", "STR", "TRS", "TSR"};
const char* const kProfiles[] = {"Core", "FirmwareManagement", "LocalAuthListManagement", "Reservation", "SmartCharging",
                                 "RemoteTrigger"};
const char* const kStatuses[] = {"Accepted", "Rejected", "RebootRequired", "NotSupported"};

} // namespace

QString MeasurandName(Measurand measurand) { return nameAt(kMeasurands, int(measurand)); }
QString PhaseName(Phase phase) { return nameAt(kPhases, int(phase)); }
QString PhaseRotationName(PhaseRotation rotation) { return nameAt(kRotations, int(rotation)); }
QString FeatureProfileName(FeatureProfile profile) { return nameAt(kProfiles, int(profile)); }
QString ConfigurationStatusName(ConfigurationStatus status) { return nameAt(kStatuses, int(status)); }

QJsonObject KeyValue::toJson() const
{
    QJsonObject object{{QStringLiteral("key"), key}, {QStringLiteral("readonly"), readonly}};
    if (!value.isEmpty())
        object.insert(QStringLiteral("value"), value);
    return object;
}

} // namespace type

QJsonObject GetConfiguration_Conf::toJson() const
{
    QJsonObject object;
    if (!configurationKey.isEmpty()) {
        QJsonArray keys;
        for (const type::KeyValue& keyValue : configurationKey)
            keys.append(keyValue.toJson());
        object.insert(QStringLiteral("configurationKey"), keys);
    }
    if (!unknownKey.isEmpty())
        object.insert(QStringLiteral("unknownKey"), QJsonArray::fromStringList(unknownKey));
    return object;
}

} // namespace ocpp
