#include "config/CChargePointConfiguration.h"

#include "config/KeyTable.h"

#include "vaultclient/iVaultClient.h"
#include "types/JsonChecks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtDebug>

#include <cmath>
#include <limits>
#include <functional>

namespace ocpp {

using config::Kind;
using config::KeyRow;
using config::Rule;
using type::FeatureProfile;
using type::Measurand;
using type::Phase;
using type::PhaseRotation;
using type::SampledDataItem;

namespace {

const char* const kVendorIds[] = {"org.openchargealliance.iso15118pnc", "iso15118", "de.Velmora.config"};

// Measurands the station can sample; every measurand list holds only these.
const Measurand kSupported[] = {Measurand::EnergyActiveExportRegister, Measurand::EnergyActiveImportRegister,
                                Measurand::SoC, Measurand::CurrentExport, Measurand::CurrentImport,
                                Measurand::PowerActiveImport, Measurand::PowerActiveExport, Measurand::Voltage,
                                Measurand::Temperature, Measurand::CurrentOffered, Measurand::PowerOffered,
                                Measurand::Frequency};

bool isSupported(Measurand measurand)
{
    for (Measurand supported : kSupported) {
        if (supported == measurand)
            return true;
    }
    return false;
}

bool parseBool(const QString& text, bool& value)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

bool parseInt(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool measurandFromName(const QString& name, Measurand& measurand)
{
    for (int i = 0; i <= int(Measurand::Voltage); ++i) {
        if (name.compare(type::MeasurandName(Measurand(i)), Qt::CaseInsensitive) == 0) {
            measurand = Measurand(i);
            return true;
        }
    }
    return false;
}

bool phaseFromName(const QString& name, Phase& phase)
{
    for (int i = 0; i <= int(Phase::L3_L1); ++i) {
        if (name.compare(type::PhaseName(Phase(i)), Qt::CaseInsensitive) == 0) {
            phase = Phase(i);
            return true;
        }
    }
    return false;
}

// The first measurand whose name begins the part; past the name and one separator, a phase.
bool sampledItemMeasurand(const QString& part, Measurand& measurand, bool& hasPhase, Phase& phase)
{
    const QString lower = part.toLower();
    for (int i = 0; i <= int(Measurand::Voltage); ++i) {
        const QString name = type::MeasurandName(Measurand(i));
        if (!lower.startsWith(name.toLower()))
            continue;
        measurand = Measurand(i);
        hasPhase = part.size() > name.size() + 1;
        return !hasPhase || phaseFromName(part.mid(name.size() + 1), phase);
    }
    return false;
}

QStringList parts(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The list rules; with stopAtBad the entries before the first bad one are kept (customer file).
bool parseMeasurands(const QString& text, QList<Measurand>& list, bool stopAtBad)
{
    QList<Measurand> result;
    for (const QString& part : parts(text)) {
        Measurand measurand;
        if (!measurandFromName(part.trimmed(), measurand) || !isSupported(measurand)) {
            if (stopAtBad)
                list = result;
            return false;
        }
        result << measurand;
    }
    list = result;
    return true;
}

bool parseSampled(const QString& text, QList<SampledDataItem>& list, bool stopAtBad)
{
    QList<SampledDataItem> result;
    for (const QString& part : parts(text)) {
        Measurand measurand{};
        Phase phase = Phase::L1;
        bool hasPhase = false;
        if (!sampledItemMeasurand(part.trimmed(), measurand, hasPhase, phase) || !isSupported(measurand)) {
            if (stopAtBad)
                list = result;
            return false;
        }
        auto item = std::find_if(result.begin(), result.end(),
                                 [measurand](const SampledDataItem& entry) { return entry.measurand == measurand; });
        if (item == result.end()) {
            SampledDataItem added;
            added.measurand = measurand;
            if (hasPhase)
                added.phases << phase;
            result << added;
        } else if (hasPhase && !item->phases.contains(phase)) {
            item->phases << phase;
        }
    }
    list = result;
    return true;
}

bool parseRotations(const QString& text, QList<PhaseRotation>& list, bool stopAtBad)
{
    QList<PhaseRotation> result = list;
    for (const QString& part : parts(text)) {
        const QStringList pieces = part.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        int position = -1;
        bool named = false;
        PhaseRotation rotation = PhaseRotation::Unknown;
        if (pieces.size() == 2 && parseInt(pieces.at(0), position)) {
            for (int i = 0; i <= int(PhaseRotation::TSR) && !named; ++i) {
                if (pieces.at(1).trimmed().compare(type::PhaseRotationName(PhaseRotation(i)), Qt::CaseInsensitive) == 0) {
                    rotation = PhaseRotation(i);
                    named = true;
                }
            }
        }
        if (!named || position < 0 || position >= result.size()) {
            if (stopAtBad)
                list = result;
            return false;
        }
        result[position] = rotation;
    }
    list = result;
    return true;
}

QList<FeatureProfile> parseFeatures(const QString& text)
{
    QList<FeatureProfile> result;
    for (const QString& part : parts(text)) {
        for (int i = 0; i <= int(FeatureProfile::RemoteTrigger); ++i) {
            if (part.trimmed() == type::FeatureProfileName(FeatureProfile(i)))
                result << FeatureProfile(i);
        }
    }
    return result;
}

QString joinNumbers(const QList<int>& numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return texts.join(QStringLiteral(", "));
}

} // namespace

CChargePointConfiguration::CChargePointConfiguration(PersClient::iVaultClient* vault) : m_vault(vault)
{
    for (int row = 0; row < kConfigurationKeyCount; ++row) {
        const KeyRow& key = config::keyRows()[row];
        Value& value = m_values[size_t(key.info.id)];
        const QString text = QString::fromLatin1(key.defaultText);
        switch (key.kind) {
        case Kind::Bool: parseBool(text, value.flag); break;
        case Kind::Int:
        case Kind::UInt: parseInt(text, value.number); break;
        case Kind::Text: value.text = text; break;
        case Kind::Measurands: parseMeasurands(text, value.measurands, false); break;
        case Kind::Sampled: parseSampled(text, value.sampled, false); break;
        case Kind::Rotations: value.rotations = {PhaseRotation::Unknown}; break;
        case Kind::Features: value.features = parseFeatures(text); break;
        case Kind::IntList: value.numbers = {0, 1, 2, 3}; break;
        case Kind::Extension: value.number = extensionFromVendorId(text); break;
        }
    }
}

CChargePointConfiguration::~CChargePointConfiguration() = default;

int CChargePointConfiguration::extensionFromVendorId(const QString& vendorId)
{
    for (int i = 0; i < 3; ++i) {
        if (vendorId.compare(QLatin1String(kVendorIds[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString CChargePointConfiguration::vendorIdOfExtension(int extension)
{
    return extension >= 0 && extension < 3 ? QString::fromLatin1(kVendorIds[extension]) : QString();
}

// ---------------------------------------------------------------------------------------------
// Text and JSON forms

QString CChargePointConfiguration::textOf(int id) const
{
    const KeyRow* row = config::rowOfId(id);
    if (!row)
        return QString();
    const Value& value = m_values[size_t(id)];
    QStringList entries;
    switch (row->kind) {
    case Kind::Bool: return value.flag ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int: return QString::number(value.number);
    case Kind::UInt: return QString::number(unsigned(value.number));
    case Kind::Text: return value.text;
    case Kind::Extension: return vendorIdOfExtension(value.number);
    case Kind::IntList: return QLatin1Char('{') + joinNumbers(value.numbers) + QLatin1Char('}');
    case Kind::Measurands:
        for (Measurand measurand : value.measurands)
            entries << type::MeasurandName(measurand);
        break;
    case Kind::Sampled:
        for (const SampledDataItem& item : value.sampled) {
            if (item.phases.isEmpty())
                entries << type::MeasurandName(item.measurand);
            for (Phase phase : item.phases)
                entries << type::MeasurandName(item.measurand) + QLatin1Char('.') + type::PhaseName(phase);
        }
        break;
    case Kind::Rotations:
        for (int i = 0; i < value.rotations.size(); ++i)
            entries << QString::number(i) + QLatin1Char('.') + type::PhaseRotationName(value.rotations.at(i));
        break;
    case Kind::Features:
        for (FeatureProfile profile : value.features)
            entries << type::FeatureProfileName(profile);
        break;
    }
    return entries.join(QStringLiteral(", "));
}

QJsonValue CChargePointConfiguration::jsonOf(int id) const
{
    const KeyRow* row = config::rowOfId(id);
    if (!row)
        return QJsonValue(QJsonValue::Null);
    const Value& value = m_values[size_t(id)];
    switch (row->kind) {
    case Kind::Bool: return value.flag;
    case Kind::Int: return value.number;
    case Kind::UInt: return double(unsigned(value.number));
    default: return textOf(id);
    }
}

QJsonValue CChargePointConfiguration::GetValue(int id)
{
    QMutexLocker lock(&m_mutex);
    return jsonOf(id);
}

QString CChargePointConfiguration::GetValueText(int id)
{
    const QJsonValue value = GetValue(id);
    if (value.isDouble())
        return QString::number(quorra::json::truncateClamped<qint64>(value.toDouble()));
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

QJsonArray CChargePointConfiguration::KeyValuesToJson()
{
    QJsonArray array;
    QMutexLocker lock(&m_mutex);
    for (int row = 0; row < kConfigurationKeyCount; ++row) {
        const ConfigurationKeyInfo& info = config::keyRows()[row].info;
        type::KeyValue keyValue{QString::fromLatin1(info.name), info.readOnly, textOf(info.id)};
        array.append(keyValue.toJson());
    }
    return array;
}

QString CChargePointConfiguration::KeyValuesToText()
{
    return QString::fromUtf8(QJsonDocument(KeyValuesToJson()).toJson(QJsonDocument::Compact));
}

// ---------------------------------------------------------------------------------------------
// Lookups and the OCPP operations

bool CChargePointConfiguration::FindKeyByName(const QString& name, int& id, bool& readOnly) const
{
    const KeyRow* row = config::rowOfName(name);
    if (!row)
        return false;
    id = row->info.id;
    readOnly = row->info.readOnly;
    return true;
}

bool CChargePointConfiguration::FindKeyById(int id, QString& name, bool& readOnly) const
{
    name.clear();
    const KeyRow* row = config::rowOfId(id);
    if (!row)
        return false;
    name = QString::fromLatin1(row->info.name);
    readOnly = row->info.readOnly;
    return true;
}

bool CChargePointConfiguration::GetKeyValue(const QString& name, type::KeyValue& keyValue)
{
    const KeyRow* row = config::rowOfName(name);
    if (!row)
        return false;
    if (!row->info.enabled) {
        qInfo().noquote() << "[CChargePointConfiguration] Key " + QString::number(row->info.id) + " not enabled";
        return false;
    }
    QMutexLocker lock(&m_mutex);
    keyValue = type::KeyValue{name, row->info.readOnly, textOf(row->info.id)};
    return true;
}

bool CChargePointConfiguration::GetKeyValueById(int id, type::KeyValue& keyValue)
{
    const KeyRow* row = config::rowOfId(id);
    return row && GetKeyValue(QString::fromLatin1(row->info.name), keyValue);
}

void CChargePointConfiguration::GetConfiguration(const QStringList& keys, GetConfiguration_Conf& conf)
{
    conf.configurationKey.clear();
    conf.unknownKey.clear();
    if (keys.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        for (int row = 0; row < kConfigurationKeyCount; ++row) {
            const ConfigurationKeyInfo& info = config::keyRows()[row].info;
            if (info.enabled)
                conf.configurationKey << type::KeyValue{QString::fromLatin1(info.name), info.readOnly, textOf(info.id)};
        }
        return;
    }
    for (const QString& name : keys) {
        type::KeyValue keyValue;
        if (GetKeyValue(name, keyValue))
            conf.configurationKey << keyValue;
        else
            conf.unknownKey << name;
    }
}

void CChargePointConfiguration::ChangeConfiguration(const ChangeConfiguration_Req& req, type::ConfigurationStatus& status)
{
    status = type::ConfigurationStatus::Rejected;
    int id = -1;
    bool readOnly = false;
    if (!FindKeyByName(req.key, id, readOnly)) {
        status = type::ConfigurationStatus::NotSupported;
        return;
    }
    if (SetValueFromText(id, req.value, true))
        status = type::ConfigurationStatus::Accepted;
}

// ---------------------------------------------------------------------------------------------
// Changes

bool CChargePointConfiguration::SetValueFromText(int id, const QString& text, bool notify)
{
    const KeyRow* row = config::rowOfId(id);
    if (!row || !row->info.enabled) {
        qInfo().noquote() << "[CChargePointConfiguration] Key " + QString::number(id) + " not enabled";
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (!applyTextRule(id, text))
            return false;
    }
    if (notify)
        notifyKeyChanged(id);
    return true;
}

bool CChargePointConfiguration::applyTextRule(int id, const QString& text)
{
    const KeyRow& row = *config::rowOfId(id);
    Value& value = m_values[size_t(id)];
    switch (row.rule) {
    case Rule::None: return false;
    case Rule::OnlyFalse: {
        bool flag = true;
        if (!parseBool(text, flag) || flag)
            return false;
        value.flag = false;
        return true;
    }
    case Rule::NewText:
        if (text == value.text)
            return false;
        value.text = text;
        return true;
    case Rule::EvseId:
        if (text.contains(QLatin1Char(',')) || text.trimmed().isEmpty())
            return false;
        value.text = text;
        return true;
    case Rule::CommonName: {
        static const QRegularExpression pattern(QStringLiteral("[A-Z]{2}\\W?\\w{3}\\W?[A-Z]\\W?\\w{32,248}\\W?\\d?"));
        if (text.size() < row.min || text.size() > row.max || !pattern.match(text).hasMatch())
            return false;
        value.text = text;
        return true;
    }
    case Rule::Length:
        if (text.size() < row.min || text.size() > row.max)
            return false;
        value.text = text;
        return true;
    case Rule::SocketLock: {
        int number = 0;
        if (value.number == 0 || !parseInt(text, number) || number < row.min || number > row.max)
            return false;
        value.number = number;
        return true;
    }
    case Rule::Range: {
        int number = 0;
        if (!parseInt(text, number) || number < row.min || number > row.max)
            return false;
        value.number = number;
        return true;
    }
    case Rule::Any: break;
    }
    switch (row.kind) {
    case Kind::Bool: return parseBool(text, value.flag);
    case Kind::Int:
    case Kind::UInt: return parseInt(text, value.number);
    case Kind::Text:
        value.text = text;
        return true;
    case Kind::Extension:
        value.number = extensionFromVendorId(text);
        return true;
    case Kind::Measurands: return parseMeasurands(text, value.measurands, false);
    case Kind::Sampled: return parseSampled(text, value.sampled, false);
    case Kind::Rotations: return parseRotations(text, value.rotations, false);
    case Kind::Features: return false;
    case Kind::IntList: {
        QString bare = text;
        bare.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        QList<int> list;
        for (const QString& part : bare.split(QLatin1Char(','))) {
            int number = 0;
            if (parseInt(part, number))
                list << number;
            else
                qInfo().noquote() << "[ChargePointConfiguration] NetworkConfigurationPriority, could not convert " + part
                                         + " to int 0";
        }
        if (list.size() > 3) {
            qInfo("[ChargePointConfiguration] Priority list contains more than 3 values. Reject change of list.");
            return false;
        }
        for (int number : list) {
            if (number < 1 || number > 3) {
                qInfo("[ChargePointConfiguration] Priority list contains invalid values  for profileId's (value(s) other "
                      "than 1, 2 or 3)");
                return false;
            }
        }
        for (int i = 0; i < list.size(); ++i) {
            if (list.indexOf(list.at(i)) != i) {
                qInfo("[ChargePointConfiguration] Priority list contains duplicated values");
                return false;
            }
        }
        if (list != value.numbers)
            value.numbers = list;
        return true;
    }
    }
    return false;
}

bool CChargePointConfiguration::SetValue(int id, const QJsonValue& json, bool notify)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!applyJson(id, json))
            return false;
    }
    if (notify)
        notifyKeyChanged(id);
    return true;
}

bool CChargePointConfiguration::applyJson(int id, const QJsonValue& json)
{
    const KeyRow* row = config::rowOfId(id);
    if (!row || row->rule == Rule::None || row->rule == Rule::SocketLock)
        return false;
    Value& value = m_values[size_t(id)];
    switch (row->kind) {
    case Kind::Bool:
        if (!json.isBool() || (row->rule == Rule::OnlyFalse && json.toBool()))
            return false;
        value.flag = json.toBool();
        return true;
    case Kind::Int:
    case Kind::UInt: {
        if (!json.isDouble())
            return false;
        const double number = json.toDouble();
        const bool fraction = std::trunc(number) != number;
        // A number beyond the key's range holds at its end: the plain cast is undefined there.
        const int whole = row->fractionIsZero && fraction ? 0 : quorra::json::truncateClamped<int>(number);
        if (id == PeriodicMeasurementsInterval && (whole < row->min || whole > row->max))
            return false;
        value.number = whole;
        return true;
    }
    case Kind::Text:
        if (!json.isString())
            return false;
        value.text = json.toString();
        return true;
    case Kind::Extension:
        if (!json.isString())
            return false;
        value.number = extensionFromVendorId(json.toString());
        return true;
    case Kind::Measurands: return json.isString() && parseMeasurands(json.toString(), value.measurands, false);
    case Kind::Sampled: {
        if (!json.isString())
            return false;
        const bool ok = parseSampled(json.toString(), value.sampled, false);
        qInfo("Add new metervalues sample data");
        return ok;
    }
    case Kind::Rotations: return json.isString() && parseRotations(json.toString(), value.rotations, false);
    case Kind::Features: return false;
    case Kind::IntList: {
        if (!json.isString())
            return false;
        QList<int> list;
        for (const QString& part : parts(json.toString()))
            list << part.trimmed().toInt();
        value.numbers = list;
        return true;
    }
    }
    return false;
}

void CChargePointConfiguration::SetValueAndPersist(int id, const QJsonValue& value)
{
    if (SetValue(id, value, true)) {
        persistKey(id);
        return;
    }
    QString name;
    bool readOnly = false;
    if (FindKeyById(id, name, readOnly))
        qWarning().noquote() << "[ChargePointConfiguration] Could not set key" << name;
    else
        qWarning("[ChargePointConfiguration] Unknown key...");
}

void CChargePointConfiguration::notifyKeyChanged(int id)
{
    emitChange(id);
    if (isPersistentKey(id))
        persistKey(id);
}

void CChargePointConfiguration::emitChange(int id)
{
    switch (id) {
    case ConnectionTimeOut: emit sigVehicleConnectionTimeoutChanged(unsigned(number(id))); break;
    case TransactionMessageAttempts: emit sigTransactionMessageAttemptsConfig(number(id)); break;
    case TransactionMessageRetryInterval: emit sigTransactionMessageRetryIntervalConfig(number(id)); break;
    case ISO15118PnCEnabled: {
        const bool on = flag(id);
        qInfo().noquote() << "[CChargePointConfiguration] New ISO15118PnCEnabled is " + QLatin1String(on ? "true" : "false");
        emit sigISO15118PnC(on);
        break;
    }
    case ConnectorEvseIds: emit sigConnectorEvseIds(text(id)); break;
    case SeccLeafSubjectCountry: emit sigSeccLeafSubjectCountryChanged(text(id)); break;
    case SeccLeafSubjectOrganization: emit sigSeccLeafSubjectOrganizationChanged(text(id)); break;
    case UserMaxCurrentSelection:
        qInfo().noquote() << "[CChargePointConfiguration] New HMI Current Limit is " + QString::number(number(id));
        emit sigUserMaxCurrentSelection(number(id));
        break;
    case CountryCode: emit sigCurrentContry(text(id)); break;
    case IsOnboarding: emit sigIsOnboarding(flag(id)); break;
    case PowerSavingEnabled: emit sigPowerSaving(flag(id)); break;
    case AccessMode: emit sigAccessMode(number(id)); break;
    case SocketLockConfig:
        qInfo().noquote() << "[CChargePointConfiguration] New SocketLockConfig is " + QString::number(unsigned(number(id)));
        emit sigSocketLockConfig(unsigned(number(id)));
        break;
    case PVChargingMode:
        qInfo().noquote() << "[CChargePointConfiguration] New PVChargingMode is " + QString::number(number(id));
        emit sigPVChargingMode(number(id));
        break;
    case NetworkConfigurationPriority: {
        const QList<int> list = GetNetworkConfigurationPriority();
        qInfo().noquote() << "[CChargePointConfiguration] New NetworkConfigurationPriority is " + QLatin1Char('(')
                + joinNumbers(list) + QLatin1Char(')');
        emit sigNetworkConfigurationPriority(list);
        break;
    }
    case AutoDownloadEnabled: emit sigAutoDownloadEnabledChanged(flag(id)); break;
    case AutoUpdateEnabled: emit sigAutoUpdateEnabledChanged(flag(id)); break;
    case MeterValuesStartFromZero: emit sigMeterValuesStartFromZero(flag(id)); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Typed access

bool CChargePointConfiguration::flag(int id)
{
    QMutexLocker lock(&m_mutex);
    return m_values[size_t(id)].flag;
}

int CChargePointConfiguration::number(int id)
{
    QMutexLocker lock(&m_mutex);
    return m_values[size_t(id)].number;
}

QString CChargePointConfiguration::text(int id)
{
    QMutexLocker lock(&m_mutex);
    return m_values[size_t(id)].text;
}

QList<type::Measurand> CChargePointConfiguration::measurands(int id)
{
    QMutexLocker lock(&m_mutex);
    return m_values[size_t(id)].measurands;
}

QList<type::PhaseRotation> CChargePointConfiguration::GetConnectorPhaseRotation()
{
    QMutexLocker lock(&m_mutex);
    return m_values[ConnectorPhaseRotation].rotations;
}

QList<type::SampledDataItem> CChargePointConfiguration::GetMeterValuesSampledData()
{
    QMutexLocker lock(&m_mutex);
    return m_values[MeterValuesSampledData].sampled;
}

QList<type::FeatureProfile> CChargePointConfiguration::GetSupportedFeatureProfiles()
{
    QMutexLocker lock(&m_mutex);
    return m_values[SupportedFeatureProfiles].features;
}

QList<int> CChargePointConfiguration::GetNetworkConfigurationPriority()
{
    QMutexLocker lock(&m_mutex);
    return m_values[NetworkConfigurationPriority].numbers;
}

template <typename T>
void CChargePointConfiguration::setMember(int id, T Value::*member, const T& value)
{
    {
        QMutexLocker lock(&m_mutex);
        T& current = m_values[size_t(id)].*member;
        if (current == value)
            return;
        current = value;
    }
    notifyKeyChanged(id);
}

void CChargePointConfiguration::SetEvsePublicKey01(const QString& v) { setMember(evse_publickey_01, &Value::text, v); }
void CChargePointConfiguration::SetAllowOfflineTxForUnknownId(bool v) { setMember(AllowOfflineTxForUnknownId, &Value::flag, v); }
void CChargePointConfiguration::SetAuthorizationCacheEnabled(bool v) { setMember(AuthorizationCacheEnabled, &Value::flag, v); }
void CChargePointConfiguration::SetAuthorizeRemoteTxRequests(bool v) { setMember(AuthorizeRemoteTxRequests, &Value::flag, v); }
void CChargePointConfiguration::SetBlinkRepeat(int v) { setMember(BlinkRepeat, &Value::number, v); }
void CChargePointConfiguration::SetClockAlignedDataInterval(int v) { setMember(ClockAlignedDataInterval, &Value::number, v); }
void CChargePointConfiguration::SetConnectionTimeOut(int v) { setMember(ConnectionTimeOut, &Value::number, v); }
void CChargePointConfiguration::SetConnectorPhaseRotation(const QList<type::PhaseRotation>& v) { setMember(ConnectorPhaseRotation, &Value::rotations, v); }
void CChargePointConfiguration::SetHeartbeatInterval(int v) { setMember(HeartbeatInterval, &Value::number, v); }
void CChargePointConfiguration::SetLocalAuthorizeOffline(bool v) { setMember(LocalAuthorizeOffline, &Value::flag, v); }
void CChargePointConfiguration::SetLocalPreAuthorize(bool v) { setMember(LocalPreAuthorize, &Value::flag, v); }
void CChargePointConfiguration::SetMaxEnergyOnInvalidId(int v) { setMember(MaxEnergyOnInvalidId, &Value::number, v); }
void CChargePointConfiguration::SetMeterValuesAlignedData(const QList<type::Measurand>& v) { setMember(MeterValuesAlignedData, &Value::measurands, v); }
void CChargePointConfiguration::SetMeterValuesSampledData(const QList<type::SampledDataItem>& v) { setMember(MeterValuesSampledData, &Value::sampled, v); }
void CChargePointConfiguration::SetMeterValueSampleInterval(int v) { setMember(MeterValueSampleInterval, &Value::number, v); }
void CChargePointConfiguration::SetMinimumStatusDuration(int v) { setMember(MinimumStatusDuration, &Value::number, v); }
void CChargePointConfiguration::SetResetRetries(int v) { setMember(ResetRetries, &Value::number, v); }
void CChargePointConfiguration::SetStopTransactionOnEVSideDisconnect(bool v) { setMember(StopTransactionOnEVSideDisconnect, &Value::flag, v); }
void CChargePointConfiguration::SetStopTransactionOnInvalidId(bool v) { setMember(StopTransactionOnInvalidId, &Value::flag, v); }
void CChargePointConfiguration::SetStopTxnAlignedData(const QList<type::Measurand>& v) { setMember(StopTxnAlignedData, &Value::measurands, v); }
void CChargePointConfiguration::SetStopTxnSampledData(const QList<type::Measurand>& v) { setMember(StopTxnSampledData, &Value::measurands, v); }
void CChargePointConfiguration::SetTransactionMessageAttempts(int v) { setMember(TransactionMessageAttempts, &Value::number, v); }
void CChargePointConfiguration::SetTransactionMessageRetryInterval(int v) { setMember(TransactionMessageRetryInterval, &Value::number, v); }
void CChargePointConfiguration::SetUnlockConnectorOnEVSideDisconnect(bool v) { setMember(UnlockConnectorOnEVSideDisconnect, &Value::flag, v); }
void CChargePointConfiguration::SetWebSocketPingInterval(int v) { setMember(WebSocketPingInterval, &Value::number, v); }
void CChargePointConfiguration::SetLocalAuthListEnabled(bool v) { setMember(LocalAuthListEnabled, &Value::flag, v); }
void CChargePointConfiguration::SetPVChargingMode(int v) { setMember(PVChargingMode, &Value::number, v); }
void CChargePointConfiguration::SetConnectorEvseIds(const QString& v) { setMember(ConnectorEvseIds, &Value::text, v); }
void CChargePointConfiguration::SetNetworkConfigurationPriority(const QList<int>& v) { setMember(NetworkConfigurationPriority, &Value::numbers, v); }
void CChargePointConfiguration::SetAutoDownloadEnabled(bool v) { setMember(AutoDownloadEnabled, &Value::flag, v); }
void CChargePointConfiguration::SetAutoUpdateEnabled(bool v) { setMember(AutoUpdateEnabled, &Value::flag, v); }
void CChargePointConfiguration::SetMeterValuesStartFromZero(bool v) { setMember(MeterValuesStartFromZero, &Value::flag, v); }
void CChargePointConfiguration::SetPeriodicMeasurementsEnabled(bool v) { setMember(PeriodicMeasurementsEnabled, &Value::flag, v); }
void CChargePointConfiguration::SetPeriodicMeasurementsInterval(int v) { setMember(PeriodicMeasurementsInterval, &Value::number, v); }

// The slots mirror what another daemon reported: they take the mutex (readers call them from
// their own threads) but neither notify nor store.
void CChargePointConfiguration::storeMirror(int id, const std::function<void(Value&)>& store)
{
    QMutexLocker lock(&m_mutex);
    store(m_values[size_t(id)]);
}

void CChargePointConfiguration::setGridCableCurrentSelection(int v) { storeMirror(CurrentSelection, [v](Value& x) { x.number = v; }); }
void CChargePointConfiguration::setGridCableNetSelection(int v) { storeMirror(NetSelection, [v](Value& x) { x.number = v; }); }
void CChargePointConfiguration::setCurrentCountry(QString v) { storeMirror(CountryCode, [v](Value& x) { x.text = v; }); }
void CChargePointConfiguration::setIsOnboarding(bool v) { storeMirror(IsOnboarding, [v](Value& x) { x.flag = v; }); }
void CChargePointConfiguration::setPowerSaving(bool v) { storeMirror(PowerSavingEnabled, [v](Value& x) { x.flag = v; }); }
void CChargePointConfiguration::setUserMaxCurrentSelection(int v) { storeMirror(UserMaxCurrentSelection, [v](Value& x) { x.number = v; }); }
void CChargePointConfiguration::setSocketLockConfig(unsigned int v) { storeMirror(SocketLockConfig, [v](Value& x) { x.number = int(v); }); }
void CChargePointConfiguration::setISO15118PnC(bool v) { storeMirror(ISO15118PnCEnabled, [v](Value& x) { x.flag = v; }); }
void CChargePointConfiguration::onSetConnectionUri(QString v) { storeMirror(OcppCSMSUrl, [v](Value& x) { x.text = v; }); }
void CChargePointConfiguration::setEichrechtEnabled(bool v) { storeMirror(EichrechtEnabled, [v](Value& x) { x.flag = v; }); }
void CChargePointConfiguration::setPVChargingMode(int v) { storeMirror(PVChargingMode, [v](Value& x) { x.number = v; }); }
void CChargePointConfiguration::setNetworkConfigurationPriority(QList<int> v) { storeMirror(NetworkConfigurationPriority, [v](Value& x) { x.numbers = v; }); }
void CChargePointConfiguration::setAutoDownloadEnabled(bool v) { storeMirror(AutoDownloadEnabled, [v](Value& x) { x.flag = v; }); }
void CChargePointConfiguration::setAutoUpdateEnabled(bool v) { storeMirror(AutoUpdateEnabled, [v](Value& x) { x.flag = v; }); }

// ---------------------------------------------------------------------------------------------
// Persistence and the customer key file

bool CChargePointConfiguration::isPersistentKey(int id) const
{
    const KeyRow* row = config::rowOfId(id);
    return !row || row->info.persistent;
}

bool CChargePointConfiguration::isPersistentKeyName(const QString& name) const
{
    const KeyRow* row = config::rowOfName(name);
    return !row || row->info.persistent;
}

bool CChargePointConfiguration::persistKey(int id)
{
    QString name;
    bool readOnly = false;
    if (!FindKeyById(id, name, readOnly))
        return false;
    QString stored;
    {
        // The key's element of KeyValuesToJson, built alone.
        QMutexLocker lock(&m_mutex);
        stored = QString::fromUtf8(
            QJsonDocument(type::KeyValue{name, readOnly, textOf(id)}.toJson()).toJson(QJsonDocument::Compact));
    }
    const bool ok = m_vault && m_vault->storeValue(name, stored, true, true, PersClient::SurviveFlagUnchanged);
    if (ok)
        qInfo().noquote() << "[ChargePointConfiguration] persisted charge point config key " + name;
    else
        qInfo().noquote() << "[ChargePointConfiguration] could not persist charge point config key " + name;
    return ok;
}

void CChargePointConfiguration::PersistAllKeys()
{
    const QJsonArray all = KeyValuesToJson();
    for (const QJsonValue& entry : all) {
        const QString name = entry.toObject().value(QStringLiteral("key")).toString();
        if (!isPersistentKeyName(name))
            continue;
        const QString stored = QString::fromUtf8(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact));
        if (m_vault && m_vault->storeValue(name, stored, true, true, PersClient::SurviveFlagUnchanged))
            qInfo().noquote() << "[ChargePointConfiguration] CP config key" << name << "saved";
        else
            qWarning().noquote() << "[ChargePointConfiguration] could not save key: " + name;
    }
}

void CChargePointConfiguration::announceUnreadKey(int id)
{
    if (id == AccessMode)
        emit sigAccessMode(number(id));
    else if (id == MeterValuesStartFromZero)
        emit sigMeterValuesStartFromZero(flag(id));
}

void CChargePointConfiguration::LoadConfiguration(const QString& customerFilePath)
{
    readCustomerFile(customerFilePath);
    for (int row = 0; row < kConfigurationKeyCount; ++row) {
        const ConfigurationKeyInfo& info = config::keyRows()[row].info;
        if (!info.persistent)
            continue;
        const QString name = QString::fromLatin1(info.name);
        QString stored;
        if (m_vault && m_vault->read(name, stored, QString())) {
            ApplyPersistedKey(stored, info.id);
        } else {
            qInfo().noquote() << "[CChargePointConfiguration] could not read config key from persistency: " + name;
            announceUnreadKey(info.id);
        }
    }
}

void CChargePointConfiguration::ApplyPersistedKey(const QString& stored, int id)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << "[CChargePointConfiguration] Invalid JSON.. " + stored;
        return;
    }
    if (!document.isObject()) {
        qInfo("[CChargePointConfiguration] Document is not an object");
        return;
    }
    const QJsonObject object = document.object();
    const QString key = object.value(QStringLiteral("key")).toString();
    const QJsonValue value = object.value(QStringLiteral("value"));
    qInfo().noquote() << "[CChargePointConfiguration] keyName in object: " + key;
    qInfo().noquote() << "[CChargePointConfiguration] value in object: " + value.toString();
    // The stored form leaves out an empty value: missing means the empty text, so that an
    // emptied list or a cleared extension survives the restart.
    if (!value.isString() && !value.isUndefined()) {
        qInfo().noquote() << "[CChargePointConfiguration] " + key + " is not a string";
        return;
    }
    if (!SetValueFromText(id, value.toString(), true))
        qInfo().noquote() << "[CChargePointConfiguration] Could not set value of key " + key + " from persistency!";
}

void CChargePointConfiguration::readCustomerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo("[CChargePointConfiguration] No customer specific file found - using defaults");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray()) {
        qInfo("[CChargePointConfiguration] No customer specific file contains garbage");
        return;
    }
    const QJsonArray entries = document.array();
    for (int i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).isObject()) {
            qInfo().noquote() << "[CChargePointConfiguration] Array does not contain an object at " + QString::number(i);
            continue;
        }
        const QJsonObject entry = entries.at(i).toObject();
        KeyRow* row = config::rowOfName(entry.value(QStringLiteral("key")).toString());
        if (!row)
            continue;
        row->info.enabled = entry.value(QStringLiteral("enabled")).toBool(false);
        if (entry.contains(QStringLiteral("defaultvalue")) && row->fileDefault)
            applyFileDefault(row->info.id, entry.value(QStringLiteral("defaultvalue")));
    }
}

void CChargePointConfiguration::applyFileDefault(int id, const QJsonValue& json)
{
    const KeyRow& row = *config::rowOfId(id);
    QMutexLocker lock(&m_mutex);
    Value& value = m_values[size_t(id)];
    switch (row.kind) {
    case Kind::Bool: value.flag = json.toBool(false); break;
    case Kind::Int:
    case Kind::UInt: {
        // A whole number the key cannot hold counts as no number, as a fraction does.
        const double number = json.toDouble(0);
        const bool fits = number >= double(std::numeric_limits<int>::min())
                          && number <= double(std::numeric_limits<int>::max());
        value.number = json.isDouble() && fits && std::trunc(number) == number ? int(number) : 0;
        break;
    }
    case Kind::Text: value.text = json.toString(); break;
    case Kind::Extension: value.number = extensionFromVendorId(json.toString()); break;
    case Kind::Measurands: parseMeasurands(json.toString(), value.measurands, true); break;
    case Kind::Sampled:
        parseSampled(json.toString(), value.sampled, true);
        qInfo("Add new MeterValuesSampledData");
        break;
    case Kind::Rotations: parseRotations(json.toString(), value.rotations, true); break;
    case Kind::Features:
    case Kind::IntList: break;
    }
}

} // namespace ocpp
