/*
 * Turns texts into small typed results and rescales tariff tables, with no state kept between
 * calls. The JSON readers built on QJsonDocument answer an unusable text with an empty optional,
 * while the profile check runs on nlohmann::json and catches its exceptions before they reach the
 * caller. cSCCTest::setFakeTables chains two of the functions: readArray on the tariff text, then
 * scaleAbsoluteCosts on the array it found.
 */
#include "core/dbus/SccTexts.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "smartcharge/SmartChargingTypes.h"

#include <nlohmann/json.hpp>

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <vector>

namespace scc_texts {

std::optional<UpdateParams> readUpdateParams(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    UpdateParams params;
    // Each field is filled only from a real JSON boolean, so 1 or "true" leaves it unset. The text
    // {} therefore gives a result with both fields empty, which differs from no result at all.
    const QJsonValue update = object.value(jsonkeys_Brannock::json_UpdateParams::jsonkey_AutoUpdate);
    if (update.isBool())
        params.autoUpdate = update.toBool();
    const QJsonValue install = object.value(jsonkeys_Brannock::json_UpdateParams::jsonkey_AutoInstall);
    if (install.isBool())
        params.autoInstall = install.toBool();
    return params;
}

std::optional<int> readCableMaximum(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    // A JSON array passes the check above, but its object() is empty and the answer is 0. toInt()
    // also gives 0 for a string or a fraction: 32 reads as 32, 32.5 as 0.
    return document.object().value(jsonkeys_Brannock::json_currentHMILimitSetting::jsonkey_maxValue).toInt();
}

QDateTime readLocalTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid() || time.isNull())
        return QDateTime();
    // A text with an offset names a moment; the store keeps it in the station's zone.
    return time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
}

bool readProfileList(const QString& text, QString& error)
{
    try {
        const nlohmann::json json = nlohmann::json::parse(text.toStdString());
        // The conversion is the check: an element that does not convert throws just as a syntax
        // error does. An empty list passes, and error is written on failure only.
        const auto profiles = json.get<std::vector<libsmartcharge::ChargingProfile>>();
        Q_UNUSED(profiles)
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

std::optional<QJsonArray> readArray(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

// Absolute costs are kept five decades finer than the energy manager sends them.
QJsonArray scaleAbsoluteCosts(QJsonArray table)
{
    namespace entry = jsonkeys_Brannock::json_TariffTableEntry;
    namespace tierKeys = entry::json_tierEntry;
    namespace valueKeys = tierKeys::json_valueEntry;
    for (auto e = table.begin(); e != table.end(); ++e) {
        // toObject() and toArray() give copies, so a changed value has to be written back at each
        // level: value into values, values into tier, tiers into tariff. Leaving out one of these
        // steps would lose the new scale.
        QJsonObject tariff = e->toObject();
        if (!tariff.value(entry::jsonkey_tiers).isArray())
            continue;
        QJsonArray tiers = tariff.value(entry::jsonkey_tiers).toArray();
        for (auto t = tiers.begin(); t != tiers.end(); ++t) {
            QJsonObject tier = t->toObject();
            if (!tier.value(tierKeys::jsonkey_values).isArray())
                continue;
            QJsonArray values = tier.value(tierKeys::jsonkey_values).toArray();
            for (auto v = values.begin(); v != values.end(); ++v) {
                QJsonObject value = v->toObject();
                const QJsonValue type = value.value(valueKeys::jsonkey_type);
                if (!type.isString() || type.toString() != QLatin1String("absoluteCost"))
                    continue;
                // A scale of -3 becomes 2 and a missing one becomes 5. A second pass over the same
                // table would add 5 again, so a table goes through here once.
                value.insert(valueKeys::jsonkey_valueScale, value.value(valueKeys::jsonkey_valueScale).toInt(0) + 5);
                *v = value;
            }
            tier.insert(tierKeys::jsonkey_values, values);
            *t = tier;
        }
        tariff.insert(entry::jsonkey_tiers, tiers);
        *e = tariff;
    }
    return table;
}

} // namespace scc_texts
