#include "core/ConnectionProfiles.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <iterator>
#include <limits>
#include <optional>

namespace profiles {

namespace {

using ocpp::data::OcppConnectionDetails;
using ocpp2::type::NetworkConnectionProfile;

// The CSMS link's time-out when the settings give none.
constexpr int kMessageTimeoutS = 30;

} // namespace

NetworkConnectionProfile ProfileOf(const OcppConnectionDetails& settings)
{
    NetworkConnectionProfile profile;
    profile.messageTimeout = settings.ResponseTimeoutInterval >= 1 ? settings.ResponseTimeoutInterval : kMessageTimeoutS;
    profile.ocppInterface = ocpp2_enum_decl::OCPPInterfaceEnum::Wired0;
    profile.ocppTransport = ocpp2_enum_decl::OCPPTransportEnum::JSON;
    profile.ocppVersion = settings.OcppVersion == QLatin1String("1.6") ? ocpp2_enum_decl::OCPPVersionEnum::OCPP16
                                                                       : ocpp2_enum_decl::OCPPVersionEnum::OCPP20;
    profile.securityProfile = settings.SecurityProfile();
    profile.ocppCsmsUrl = settings.ToCsmsUrl();
    return profile;
}

OcppConnectionDetails SettingsOf(const NetworkConnectionProfile& profile, const OcppConnectionDetails& current)
{
    OcppConnectionDetails settings = OcppConnectionDetails::FromCsmsUrl(
        profile.ocppCsmsUrl, profile.ocppVersion == ocpp2_enum_decl::OCPPVersionEnum::OCPP16, current);
    // The CSMS's time-out for the profile is kept with it.
    if (profile.messageTimeout >= 1)
        settings.ResponseTimeoutInterval = profile.messageTimeout;
    return settings;
}

NetworkProfileMap ProfileListOf(const QString& profileListText)
{
    NetworkProfileMap map;
    for (const QJsonValue& element : JsonArrayOf(profileListText)) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const std::optional<int> slot = SlotOfId(object.value(QStringLiteral("id")).toInt());
        if (!slot)
            continue;
        const OcppConnectionDetails settings =
            OcppConnectionDetails::FromJsonObject(object.value(QStringLiteral("profile")).toObject());
        map.insert(*slot, ProfileOf(settings)); // a later duplicate replaces the earlier one
    }
    return map;
}

QStringList TimeZonesOf(const QString& text)
{
    QStringList zones;
    for (const QJsonValue& zone : JsonArrayOf(text))
        zones.append(zone.toString());
    return zones;
}

} // namespace profiles

