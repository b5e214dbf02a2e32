#include "grid/core/cGridSettings.h"

#include "grid/core/Signature.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace V2G {
namespace GridSettings {

namespace {

using Member = std::variant<QString cGridSettings::*, bool cGridSettings::*, GridSettingIntegerValue cGridSettings::*,
                            GridSettingNumericValue cGridSettings::*>;

enum class MqttPlace { None, TopLevel, WrittenOnly, Nested };

struct Field
{
    QString key;
    Member member;
    QString mqttKey;
    MqttPlace place;
};

template <class T> T cGridSettings::*as(const Field& f)
{
    auto* m = std::get_if<T cGridSettings::*>(&f.member);
    return m ? *m : nullptr;
}

// The record's keys in the order every camelCase reader checks and every writer writes them.
const std::vector<Field>& fields()
{
    using R = cGridSettings;
    static const std::vector<Field> table = {
        {"evseCountryInfo", &R::evseCountryInfo, "EVSE_Country_Info", MqttPlace::TopLevel},
        {"maxAsymmetryLimit", &R::maxAsymmetryLimit, {}, MqttPlace::None},
        {"lowerFrequencyStartupCheck", &R::lowerFrequencyStartupCheck, {}, MqttPlace::None},
        {"upperFrequencyStartupCheck", &R::upperFrequencyStartupCheck, {}, MqttPlace::None},
        {"lowerVoltageStartupCheck", &R::lowerVoltageStartupCheck, {}, MqttPlace::None},
        {"upperVoltageStartupCheck", &R::upperVoltageStartupCheck, {}, MqttPlace::None},
        {"observationTimeStartupCheck", &R::observationTimeStartupCheck, {}, MqttPlace::None},
        {"controlMode", &R::controlMode, "Control_Mode", MqttPlace::Nested},
        {"qSet", &R::qSet, "Q_Set", MqttPlace::Nested},
        {"pfSet", &R::pfSet, "PF_Set", MqttPlace::Nested},
        {"enableBrandSpecificStartupMode", &R::enableBrandSpecificStartupMode, "Enable_Darro_Specific_Startup_Mode",
         MqttPlace::TopLevel},
        {"enableStartupFunctionForAllServices", &R::enableStartupFunctionForAllServices,
         "Enable_Startup_Function_For_All_Services", MqttPlace::TopLevel},
        {"evseServiceUnavailable", &R::evseServiceUnavailable, "EVSE_Service_Unavailable", MqttPlace::WrittenOnly},
        {"enableLfsmU", &R::enableLfsmU, "Enable_LFSM_U", MqttPlace::Nested},
        {"enableLfsmO", &R::enableLfsmO, "Enable_LFSM_O", MqttPlace::Nested},
        {"thresholdUnderFrequency", &R::thresholdUnderFrequency, "Threshold_Under_Frequency", MqttPlace::Nested},
        {"droopUnderFrequency", &R::droopUnderFrequency, "Droop_Under_Frequency", MqttPlace::Nested},
        {"thresholdOverFrequency", &R::thresholdOverFrequency, "Threshold_Over_Frequency", MqttPlace::Nested},
        {"droopOverFrequency", &R::droopOverFrequency, "Droop_Over_Frequency", MqttPlace::Nested},
        {"thresholdOverVoltage1Fault", &R::thresholdOverVoltage1Fault, "Threshold_Over_Voltage1_Fault",
         MqttPlace::Nested},
        {"timeOverVoltage1Fault", &R::timeOverVoltage1Fault, "Time_Over_Voltage1_Fault", MqttPlace::Nested},
        {"thresholdUnderVoltage1Fault", &R::thresholdUnderVoltage1Fault, "Threshold_Under_Voltage1_Fault",
         MqttPlace::Nested},
        {"timeUnderVoltage1Fault", &R::timeUnderVoltage1Fault, "Time_Under_Voltage1_Fault", MqttPlace::Nested},
    };
    return table;
}

const Field& mqttField(const QString& mqttKey)
{
    for (const Field& f : fields())
        if (f.mqttKey == mqttKey)
            return f;
    Q_UNREACHABLE();
}

const QString kMin = QStringLiteral("min");
const QString kMax = QStringLiteral("max");
const QString kValue = QStringLiteral("value");
const QString kResolution = QStringLiteral("resolution");
const QString kUnit = QStringLiteral("unit");
const QString kGridcodeSettings = QStringLiteral("GridcodeSettings");
constexpr double kRealTolerance = 2.220446049250313e-16;

// A whole number that fits 32 bits; anything else is no integer reading at all, so that a
// value never sent cannot pass as 0.
std::optional<int32_t> wholeInt32(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) || std::floor(d) != d)
        return std::nullopt;
    return static_cast<int32_t>(d);
}

template <class V> QJsonObject valueObject(const V& v)
{
    return QJsonObject{{kMin, v.min}, {kMax, v.max}, {kValue, v.value}, {kResolution, v.resolution}, {kUnit, v.unit}};
}

template <class V> V readValueObject(const QJsonObject& o)
{
    V v;
    if constexpr (std::is_same_v<V, GridSettingIntegerValue>) {
        v.min = *wholeInt32(o.value(kMin));
        v.max = *wholeInt32(o.value(kMax));
        v.value = *wholeInt32(o.value(kValue));
        v.resolution = *wholeInt32(o.value(kResolution));
    } else {
        v.min = o.value(kMin).toDouble();
        v.max = o.value(kMax).toDouble();
        v.value = o.value(kValue).toDouble();
        v.resolution = o.value(kResolution).toDouble();
    }
    v.unit = o.value(kUnit).toString();
    return v;
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Parses a text reader's input into an object; on failure logs "<signature> Could not
// deserialize <what>. ..." as the readers do (the MQTT reader adds the parser's error text).
bool parseText(const QString& text, QJsonObject& out, const QString& signature, const char* what,
               bool withParserError = false)
{
    const QString prefix = QStringLiteral("Could not deserialize %1. ").arg(QLatin1String(what));
    if (text.isEmpty()) {
        qCritical().noquote() << signature << prefix + QStringLiteral("String is not valid");
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (doc.isNull() || doc.isEmpty() || !doc.isObject() || (withParserError && error.error != QJsonParseError::NoError)) {
        if (withParserError)
            qCritical().noquote() << signature << prefix + QStringLiteral("QJsonDocument is not valid:")
                                  << error.errorString();
        else
            qCritical().noquote() << signature << prefix + QStringLiteral("QJsonDocument is not valid");
        return false;
    }
    out = doc.object();
    return true;
}

// Writes every field of the forms that carry all 23 keys: numbers as value objects or plain.
enum class Numbers { ValueObjects, Plain };
void writeFields(const cGridSettings& r, QJsonObject& json, Numbers numbers)
{
    for (const Field& f : fields()) {
        if (auto m = as<QString>(f))
            json.insert(f.key, r.*m);
        else if (auto m = as<bool>(f))
            json.insert(f.key, r.*m);
        else if (auto m = as<GridSettingIntegerValue>(f))
            json.insert(f.key, numbers == Numbers::Plain ? QJsonValue((r.*m).value) : QJsonValue(valueObject(r.*m)));
        else if (auto m = as<GridSettingNumericValue>(f))
            json.insert(f.key, numbers == Numbers::Plain ? QJsonValue((r.*m).value) : QJsonValue(valueObject(r.*m)));
    }
}

// Checks the keys in the camelCase order up to the first failure: the text a string, the
// booleans JSON booleans, each number by the form's own test.
bool checkFields(const QJsonObject& json, const std::function<bool(const Field&, const QJsonValue&)>& number)
{
    for (const Field& f : fields()) {
        const QJsonValue v = json.value(f.key);
        const bool ok = as<QString>(f) ? v.isString() : as<bool>(f) ? v.isBool() : number(f, v);
        if (!ok)
            return false;
    }
    return true;
}

// Sets every field from a checked object: numbers from value objects (limits included) or
// plain (values only).
void readFields(cGridSettings& r, const QJsonObject& json, Numbers numbers)
{
    for (const Field& f : fields()) {
        const QJsonValue v = json.value(f.key);
        if (auto m = as<QString>(f))
            r.*m = v.toString();
        else if (auto m = as<bool>(f))
            r.*m = v.toBool();
        else if (auto m = as<GridSettingIntegerValue>(f); m && numbers == Numbers::Plain)
            (r.*m).value = *wholeInt32(v);
        else if (m)
            r.*m = readValueObject<GridSettingIntegerValue>(v.toObject());
        else if (auto m = as<GridSettingNumericValue>(f); m && numbers == Numbers::Plain)
            (r.*m).value = v.toDouble();
        else if (m)
            r.*m = readValueObject<GridSettingNumericValue>(v.toObject());
    }
}

bool realsEqual(double a, double b)
{
    return std::fabs(a - b) < kRealTolerance;
}

} // namespace

bool cGridSettings::operator==(const cGridSettings& other) const
{
    for (const Field& f : fields()) {
        const bool same = std::visit([&](auto m) { return this->*m == other.*m; }, f.member);
        if (!same)
            return false;
    }
    return true;
}

// ---- grid-configuration form ----

bool cGridSettings::validateGridSettings(const QJsonObject& json, const QString& key) const
{
    const Field* field = nullptr;
    for (const Field& f : fields())
        if (f.key == key)
            field = &f;
    const bool integer = field && as<GridSettingIntegerValue>(*field);
    const QJsonValue value = json.value(key);
    bool ok = value.isObject();
    const QJsonObject o = value.toObject();
    for (const QString& k : {kMin, kMax, kValue, kResolution}) {
        if (!ok)
            break;
        ok = o.value(k).isDouble() && (!integer || wholeInt32(o.value(k)));
    }
    ok = ok && o.value(kUnit).isString();
    if (!ok)
        qInfo().noquote() << "[cGridSettings] validateGridSettings failed for:" << key;
    return ok;
}

bool cGridSettings::DeserializeFromGridConfigString(const QString& text)
{
    QJsonObject json;
    return parseText(text, json, GRID_SIGNATURE, "grid Configurations") && DeserializeFromGridConfigJSONObject(json);
}

bool cGridSettings::DeserializeFromGridConfigJSONObject(const QJsonObject& json)
{
    if (!checkFields(json, [&](const Field& f, const QJsonValue&) { return validateGridSettings(json, f.key); })) {
        qCritical().noquote() << GRID_SIGNATURE << "Could not deserialize grid Configurations. QJsonObject is not valid";
        return false;
    }
    readFields(*this, json, Numbers::ValueObjects);
    return true;
}

void cGridSettings::SerializeToGridConfigJSONObject(QJsonObject& json) const
{
    writeFields(*this, json, Numbers::ValueObjects);
}

QString cGridSettings::SerializeToGridConfigString() const
{
    QJsonObject json;
    SerializeToGridConfigJSONObject(json);
    return compact(json);
}

void cGridSettings::SerializeToConfigurationSettingsJSONObject(QJsonObject& json) const
{
    SerializeToGridConfigJSONObject(json);
    json.insert(QStringLiteral("controlMode"), controlMode.value);
}

QString cGridSettings::SerializeToConfigurationSettingsString() const
{
    QJsonObject json;
    SerializeToConfigurationSettingsJSONObject(json);
    return compact(json);
}

// ---- settings form ----

bool cGridSettings::isInValidRange(const QJsonObject& json) const
{
    for (const Field& f : fields()) {
        const QJsonValue v = json.value(f.key);
        if (auto m = as<GridSettingIntegerValue>(f)) {
            const int32_t n = wholeInt32(v).value_or(0);
            if (n < (this->*m).min || n > (this->*m).max)
                return false;
        } else if (auto m = as<GridSettingNumericValue>(f)) {
            const double n = v.toDouble();
            if (!(n >= (this->*m).min && n <= (this->*m).max))
                return false;
        }
    }
    return true;
}

bool cGridSettings::DeserializeFromString(const QString& text)
{
    QJsonObject json;
    return parseText(text, json, GRID_SIGNATURE, "grid settings") && DeserializeFromJSONObject(json);
}

bool cGridSettings::DeserializeFromJSONObject(const QJsonObject& json)
{
    const bool typesOk = checkFields(json, [](const Field& f, const QJsonValue& v) {
        if (!v.isDouble())
            return false;
        if (as<GridSettingIntegerValue>(f) && !wholeInt32(v)) {
            qInfo().noquote() << "[cGridSettings] DeserializeFromJSONObject" << f.key << "is not an integer";
            return false;
        }
        return true;
    });
    if (!typesOk || !isInValidRange(json)) {
        qCritical().noquote() << GRID_SIGNATURE
                              << "Could not deserialize grid settings. QJsonObject is not valid or not in valid range";
        return false;
    }
    readFields(*this, json, Numbers::Plain);
    return true;
}

void cGridSettings::SerializeToJSONObject(QJsonObject& json) const
{
    writeFields(*this, json, Numbers::Plain);
}

QString cGridSettings::SerializeToString() const
{
    QJsonObject json;
    SerializeToJSONObject(json);
    return compact(json);
}

// ---- MQTT form ----

bool cGridSettings::DeserializeFromMQTTString(const QString& text, bool& changed)
{
    QJsonObject json;
    return parseText(text, json, GRID_SIGNATURE, "grid settings", true) && DeserializeFromMQTTJSONObject(json, changed);
}

bool cGridSettings::DeserializeFromMQTTJSONObject(const QJsonObject& json, bool& changed)
{
    static const QRegularExpression correlationPattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString kReader = QStringLiteral("[cGridSettings] DeserializeFromMQTTJSONObject");

    const auto fail = [] {
        qCritical().noquote() << "bool V2G::GridSettings::cGridSettings::DeserializeFromMQTTJSONObject(const "
                                 "QJsonObject&, bool&)"
                              << "Could not deserialize grid settings. QJsonObject is not valid";
        return false;
    };
    const auto wrongValue = [&](const QString& key) {
        qInfo().noquote() << kReader << "wrong js value:" << key;
        return fail();
    };

    const QJsonValue id = json.value(QStringLiteral("CorrelationId"));
    if (!id.isString() || !correlationPattern.match(id.toString()).hasMatch()) {
        qInfo().noquote() << "[cGridSettings]" << "error during parsing: CorrelationId";
        return fail();
    }

    cGridSettings next = *this;
    for (const QString& key : {QStringLiteral("EVSE_Country_Info"), QStringLiteral("Enable_Darro_Specific_Startup_Mode"),
                               QStringLiteral("Enable_Startup_Function_For_All_Services")}) {
        const Field& f = mqttField(key);
        const QJsonValue v = json.value(key);
        if (auto m = as<QString>(f)) {
            if (!v.isString())
                return wrongValue(key);
            next.*m = v.toString();
        } else if (auto m = as<bool>(f)) {
            if (!v.isBool())
                return wrongValue(key);
            next.*m = v.toBool();
        }
    }
    if (!json.value(kGridcodeSettings).isObject())
        return wrongValue(kGridcodeSettings);
    const QJsonObject nested = json.value(kGridcodeSettings).toObject();

    static const QStringList reals = {"Q_Set",
                                      "PF_Set",
                                      "Threshold_Under_Frequency",
                                      "Threshold_Over_Frequency",
                                      "Threshold_Over_Voltage1_Fault",
                                      "Time_Over_Voltage1_Fault",
                                      "Threshold_Under_Voltage1_Fault",
                                      "Time_Under_Voltage1_Fault"};
    for (const QString& key : reals) {
        const QJsonValue v = nested.value(key);
        if (!v.isDouble()) {
            qInfo().noquote() << kReader << key << "is not num";
            return fail();
        }
        GridSettingNumericValue& target = next.*as<GridSettingNumericValue>(mqttField(key));
        const double n = v.toDouble();
        if (!(n >= target.min && n <= target.max)) {
            qInfo().noquote() << kReader << key << "out or range, min:" << target.min << "max:" << target.max
                              << "val:" << n;
            return fail();
        }
        if (!realsEqual(n, target.value))
            target.value = n;
    }
    static const QStringList integers = {"Control_Mode", "Droop_Under_Frequency", "Droop_Over_Frequency"};
    for (const QString& key : integers) {
        const QJsonValue v = nested.value(key);
        if (!v.isDouble()) {
            qInfo().noquote() << kReader << key << "is not num";
            return fail();
        }
        const std::optional<int32_t> n = wholeInt32(v);
        if (!n) {
            qInfo().noquote() << kReader << key << "is not an integer";
            return fail();
        }
        GridSettingIntegerValue& target = next.*as<GridSettingIntegerValue>(mqttField(key));
        if (*n < target.min || *n > target.max) {
            qInfo().noquote() << kReader << key << "out or range, min:" << target.min << "max:" << target.max
                              << "val:" << *n;
            return fail();
        }
        target.value = *n;
    }
    for (const QString& key : {QStringLiteral("Enable_LFSM_U"), QStringLiteral("Enable_LFSM_O")}) {
        const QJsonValue v = nested.value(key);
        if (!v.isBool())
            return wrongValue(key);
        next.*as<bool>(mqttField(key)) = v.toBool();
    }

    // Reals closer than the tolerance kept their old value above, so a plain comparison
    // tells whether anything changed.
    changed = next != *this;
    *this = next;
    return true;
}

void cGridSettings::SerializeToMQTTJSONObject(QJsonObject& json) const
{
    QJsonObject nested;
    for (const Field& f : fields()) {
        QJsonObject& target = f.place == MqttPlace::Nested ? nested : json;
        if (f.place == MqttPlace::None)
            continue;
        if (auto m = as<QString>(f))
            target.insert(f.mqttKey, this->*m);
        else if (auto m = as<bool>(f))
            target.insert(f.mqttKey, this->*m);
        else if (auto m = as<GridSettingIntegerValue>(f))
            target.insert(f.mqttKey, (this->*m).value);
        else if (auto m = as<GridSettingNumericValue>(f))
            target.insert(f.mqttKey, (this->*m).value);
    }
    json.insert(kGridcodeSettings, nested);
}

QString cGridSettings::SerializeToMQTTString() const
{
    QJsonObject json;
    SerializeToMQTTJSONObject(json);
    return compact(json);
}

QDebug operator<<(QDebug debug, const cGridSettings& settings)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << settings.SerializeToString();
    return debug;
}

// ---- message utilities ----

QString createCorrelationId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString currentTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           QStringLiteral("+00:00");
}

QString createAckMessage(const QString& correlationId, bool accepted)
{
    return compact(QJsonObject{{QStringLiteral("CorrelationId"), correlationId},
                               {QStringLiteral("Timestamp"), currentTimestamp()},
                               {QStringLiteral("Status"), accepted ? QStringLiteral("Accepted")
                                                                   : QStringLiteral("Rejected")}});
}

} // namespace GridSettings
} // namespace V2G
