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

constexpr int kMessageTimeoutS = 30;

// id + 1 when it fits an int.
std::optional<int> SlotOfId(qint64 id)
{
    const qint64 slot = id + kSlotOffset;
    if (slot < std::numeric_limits<int>::min() || slot > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(slot);
}

} // namespace

NetworkConnectionProfile ProfileOf(const OcppConnectionDetails& settings)
{
    NetworkConnectionProfile profile;
    profile.messageTimeout = kMessageTimeoutS;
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
    return OcppConnectionDetails::FromCsmsUrl(profile.ocppCsmsUrl,
                                              profile.ocppVersion == ocpp2_enum_decl::OCPPVersionEnum::OCPP16, current);
}

QJsonArray JsonArrayOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array(); // empty for anything but an array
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

PriorityParse ParsePriority(const QString& text)
{
    PriorityParse result;
    QString body = text;
    body.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const QString& part : body.split(QLatin1Char(','))) { // empty parts stay parts
        bool converted = false;
        const int id = part.toInt(&converted, 10);
        const std::optional<int> slot = converted ? SlotOfId(id) : std::nullopt;
        if (slot)
            result.order.append(*slot);
        else
            result.faultyParts.append(part);
    }
    return result;
}

QString PriorityText(const QVector<int>& order)
{
    QStringList ids;
    ids.reserve(order.size());
    for (int slot : order)
        ids.append(QString::number(qint64(slot) - kSlotOffset));
    return QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}');
}

int FirstKnownSlot(const QVector<int>& order, const QJsonArray& profileList)
{
    for (int i = 0; i < order.size(); ++i) {
        const qint64 id = qint64(order[i]) - kSlotOffset;
        if (id < std::numeric_limits<int>::min())
            continue;
        if (CQJsonHelper::IndexOfObject(profileList, QStringLiteral("id"), static_cast<int>(id)) >= 0)
            return i;
    }
    return -1;
}

QVector<int> MovedToFront(QVector<int> order, int index)
{
    if (index > 0 && index < order.size())
        order.move(index, 0);
    return order;
}

QStringList TimeZonesOf(const QString& text)
{
    QStringList zones;
    for (const QJsonValue& zone : JsonArrayOf(text))
        zones.append(zone.toString());
    return zones;
}

QString UpdateStateName(int state)
{
    static const char* const kNames[] = {"Idle",
                                         "Extracting",
                                         "Verifying",
                                         "Verified",
                                         "Flashing Comm Controller",
                                         "Prepare Power Controller Update",
                                         "Flashing Power Controller",
                                         "Failed",
                                         "ComUpdateFinished",
                                         "PwrUpdateFinished",
                                         "Downloading",
                                         "Downloading Failed",
                                         "Update available for install",
                                         "Update successful",
                                         "PostponedByCharging",
                                         "Download available",
                                         "ExtractionFinished"};
    if (state < 0 || state >= int(std::size(kNames)))
        return QString();
    return QString::fromLatin1(kNames[state]);
}

} // namespace profiles

int CQJsonHelper::IndexOfObject(const QJsonArray& array, const QString& key, int value)
{
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue found = array.at(i).toObject().value(key);
        if (found.isDouble() && found.toDouble() == double(value))
            return i;
    }
    qInfo() << "[CQJsonHelper] could not find object in array containing" << key << "and value" << value;
    return -1;
}
