/*
 * Turns the meter service's JSON texts into plain numbers, without any state between calls. Both
 * public functions refuse an empty text first, then let readArray parse it, and then pick one
 * value from the array. Failures never throw: the energy path answers -1.0 and the state path an
 * empty optional, with a warning for an empty or unreadable text.
 */
#include "limits/readers/MeterTexts.h"

#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace V2G {

namespace {

// A non-empty JSON array; else the parser's complaint.
bool readArray(const QString& json, QJsonArray& out, QString& error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parse);
    error = parse.errorString();
    // An empty array is refused here too, although the parser reports no error for it, so error
    // then holds no real complaint. energyFromMeterJson parses again to tell that case apart
    // before it warns.
    if (parse.error != QJsonParseError::NoError || doc.isNull() || doc.isEmpty() || !doc.isArray())
        return false;
    out = doc.array();
    return true;
}

} // namespace

double energyFromMeterJson(const QString& json)
{
    if (json.isEmpty()) {
        qWarning("[metering] json is empty");
        return -1.0;
    }
    QJsonArray array;
    QString error;
    if (!readArray(json, array, error)) {
        // An empty array is a valid text without a sample.
        if (QJsonDocument::fromJson(json.toUtf8()).isArray())
            return -1.0;
        qWarning().noquote() << "[metering] json parse error:" << error;
        return -1.0;
    }
    emm::ListOf<emm::CEnergyMeterSample> samples;
    if (!samples.SetJson(array)) {
        qWarning().noquote() << "[metering] Invalid schema:" << json;
        return -1.0;
    }
    // The first sample with phase 0 wins and later ones are not looked at; samples of other phases
    // are skipped and never added up.
    for (const emm::CEnergyMeterSample& sample : samples)
        if (sample.phase == 0)
            return sample.sample;
    return -1.0;
}

std::optional<int> meterStateFromJson(const QString& json)
{
    if (json.isEmpty()) {
        qWarning("[metering] meter state json is empty");
        return std::nullopt;
    }
    QJsonArray array;
    QString error;
    if (!readArray(json, array, error)) {
        qWarning().noquote() << "[metering] meter state json parse error:" << error;
        return std::nullopt;
    }
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        const QString state = element.toObject().value(QStringLiteral("state")).toString();
        // The first object decides. A missing or non-string state reads as an empty string and
        // ends the search, even if a later object has one.
        if (state.isEmpty())
            return std::nullopt;
        return static_cast<int>(emm::StringToMeterState(state));
    }
    return std::nullopt;
}

} // namespace V2G
