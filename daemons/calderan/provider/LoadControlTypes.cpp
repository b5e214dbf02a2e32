/*
 * Converts limits, fail-safe values, measurements and operating states between JSON, text and the
 * numbers of the SPINE stack, and checks input on the way in. For a limit, isACurrentLimit tests
 * the shape of a JSON object, updateLimit applies a change to the object whose id matches, and
 * serialize writes the fields out again. ScaledValue carries the fail-safe limits and is compared
 * without going through doubles. The objects share no state apart from constant key names, so none
 * of them locks.
 */
#include "provider/LoadControlTypes.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QDebug>
#include <QJsonDocument>

#include <cmath>

namespace keys = jsonkeys_HEMS_Mgr::json_loadLimits;

namespace {
// These keys are used for writing as well as reading, so renaming one also changes which existing
// JSON can still be read. The remaining limit keys come from the jsonkeys header.
const QString kMeasurementId = QStringLiteral("measurementID");
const QString kLimitId = QStringLiteral("limitId");
const QString kLimitType = QStringLiteral("limitType");
const QString kLimitDirection = QStringLiteral("limitDirection");
const QString kRangeMin = QStringLiteral("rangeMin");
const QString kRangeMax = QStringLiteral("rangeMax");
const QString kStepSize = QStringLiteral("stepSize");
const QString kConsume = QStringLiteral("FailSafeConsumeLimit");
const QString kProduce = QStringLiteral("FailSafeProduceLimit");
const QString kDuration = QStringLiteral("DurationSecs");

// The accepted numbers are 33, 36 and 37. They leave a gap, so each is compared by itself; a test
// for 33 to 37 would let 34 and 35 through.
bool knownScope(int scope)
{
    return scope == cZezCurrentlimit::ScopeDischarge || scope == cZezCurrentlimit::ScopeSelfConsumption
           || scope == cZezCurrentlimit::ScopeOverloadProtection;
}
} // namespace

// ---- cZezCurrentlimit ----

cZezCurrentlimit::cZezCurrentlimit() : m_limitType(0), m_scopeType(0)
{
    // The initialiser list sets type and scope to 0 and so overrides the header's 1 and 37. Scope
    // 0 is not a known one: getScopeType gives -1 for such an object until it is replaced by a
    // fully constructed one.
    qWarning("Default constructor - this will go wrong...");
}

// A type, category or scope that is refused keeps the initial value from the header: 1, 0 and 37.
// A limitType of 2, for example, logs a warning and leaves 1. The object is built either way, so
// the caller learns of it only from the log. Ids, range and current limit are taken as given; an
// id of -1 becomes 4294967295.
cZezCurrentlimit::cZezCurrentlimit(int measurementId, int limitId, int limitType, int category, int scopeType,
                                   double rangeMin, double rangeMax, double stepSize, bool limitActive,
                                   double currentLimit)
    : m_measurementId(static_cast<uint32_t>(measurementId)), m_limitId(static_cast<uint32_t>(limitId)),
      m_limitActive(limitActive), m_currentLimit(currentLimit), m_rangeMin(rangeMin), m_rangeMax(rangeMax),
      m_stepSize(stepSize)
{
    // Unsigned comparisons: a negative number counts as too large.
    if (static_cast<unsigned>(limitType) > 1u)
        qWarning("Given limit type is not known - use default value");
    else
        m_limitType = limitType;
    if (static_cast<unsigned>(category) > 2u)
        qWarning("Given limit category is not known - use default value");
    else
        m_category = category;
    if (!knownScope(scopeType))
        qWarning("Unknown Scope Type, using default value!");
    else
        m_scopeType = scopeType;
}

QString cZezCurrentlimit::getCategoryString() const
{
    switch (m_category) {
    case 0:
        return keys::category_Obligation;
    case 1:
        return keys::category_Recommendation;
    case 2:
        return keys::category_Optimization;
    default:
        return QStringLiteral("undefined");
    }
}

int cZezCurrentlimit::getScopeType() const
{
    // A default-constructed object still holds 0 and ends in the -1 below. serialize calls this
    // too, so -1 can appear in the JSON.
    if (knownScope(m_scopeType))
        return m_scopeType;
    qWarning() << "[cZezCurrentlimit] Unknown scope Type " << m_scopeType;
    return -1;
}

QString cZezCurrentlimit::getScopeTypeString() const
{
    switch (m_scopeType) {
    case ScopeDischarge:
        return keys::scopeType_Discharge;
    case ScopeSelfConsumption:
        return keys::scopeType_SelfConsumption;
    case ScopeOverloadProtection:
        return keys::scopeType_OverloadProtection;
    // Gives a null string where getScopeType gives -1, so test the text for being empty before
    // using it.
    default:
        qWarning() << "[cZezCurrentlimit] Unknown scope Type " << m_scopeType;
        return {};
    }
}

QJsonObject cZezCurrentlimit::serialize() const
{
    QJsonObject json;
    // The ids are uint32_t, for which QJsonValue has no constructor of its own. The cast to qint64
    // picks one and keeps ids above 2147483647 positive.
    json.insert(kMeasurementId, static_cast<qint64>(m_measurementId));
    json.insert(keys::jsonkey_Limit, m_currentLimit);
    json.insert(kLimitId, static_cast<qint64>(m_limitId));
    json.insert(keys::jsonkey_LimitCategory, m_category);
    json.insert(kLimitType, m_limitType);
    json.insert(kLimitDirection, m_direction);
    json.insert(keys::jsonkey_LimitActive, m_limitActive);
    json.insert(keys::jsonkey_ScopeType, getScopeType());
    json.insert(kRangeMin, m_rangeMin);
    json.insert(kRangeMax, m_rangeMax);
    json.insert(kStepSize, m_stepSize);
    return json;
}

// True means that the id matched and that a limit or an active flag was present, not that the
// value was accepted. A value of the wrong type or outside the range is only logged and the old
// one stays, so a caller who must know reads the field afterwards.
bool cZezCurrentlimit::updateLimit(const QJsonObject& limit)
{
    const QJsonValue id = limit.value(kLimitId);
    // A double holds every uint32_t exactly, so the comparison is exact: an id of 3.5 or -1
    // matches no limit. A missing id is not a number and ends here as well.
    if (!id.isDouble() || id.toDouble() != static_cast<double>(m_limitId))
        return false;
    bool present = false;
    if (limit.contains(keys::jsonkey_Limit)) {
        present = true;
        const QJsonValue value = limit.value(keys::jsonkey_Limit);
        if (!value.isDouble()) {
            qWarning("Limit value has wrong format - can't reset it");
        } else {
            const double x = value.toDouble();
            // Zero is accepted even when the range starts above it. With a range of 6 to 16, 10
            // and 0 are stored while 3 and 20 are refused. The small tolerance takes in rounding
            // noise around zero, but the number is stored as it came, not rounded to 0. NaN fails
            // both tests.
            if ((m_rangeMin <= x && x <= m_rangeMax) || (-0.00001 < x && x < 0.00001))
                m_currentLimit = x;
            else
                qWarning("Limit is outside of the range - do not set it");
        }
    }
    // Handled independently of the limit value: if one object brings a limit outside the range and
    // a valid flag, the limit stays and the flag still changes.
    if (limit.contains(keys::jsonkey_LimitActive)) {
        present = true;
        const QJsonValue active = limit.value(keys::jsonkey_LimitActive);
        if (active.isBool())
            m_limitActive = active.toBool();
        else
            qWarning("Limit active has wrong format - can't reset it");
    }
    return present;
}

// Tests only that the keys exist with the right JSON type, not that the numbers are in range or
// known. A missing key yields an undefined value, which is neither a number nor a bool, so it
// fails without a separate test. The direction, which serialize also writes, is not required.
bool cZezCurrentlimit::isACurrentLimit(const QJsonObject& limit)
{
    for (const QString& key : {keys::jsonkey_Limit, keys::jsonkey_LimitCategory, kLimitType, kLimitId, kMeasurementId,
                               keys::jsonkey_ScopeType, kRangeMin, kRangeMax, kStepSize}) {
        if (!limit.value(key).isDouble())
            return false;
    }
    return limit.value(keys::jsonkey_LimitActive).isBool();
}

namespace EEBus {
namespace Data {

// ---- ScaledValue ----

ScaledValue::ScaledValue(const zez_datagram::ScaledNumber& value)
{
    *this = value;
}

ScaledValue::ScaledValue(double value)
{
    *this = value;
}

ScaledValue& ScaledValue::operator=(double value)
{
    // Number and scale are taken from one conversion result because neither means anything alone:
    // 1500 with scale -2 is 15, with scale 0 it is 1500.
    const auto scaled = zez_datagram::ZezScaledNumber::fromDouble(value, 8);
    m_number = scaled.getNumber();
    m_scale = scaled.getScale();
    return *this;
}

ScaledValue& ScaledValue::operator=(const zez_datagram::ScaledNumber& value)
{
    m_number = value.getNumber();
    m_scale = value.getScale();
    return *this;
}

double ScaledValue::ToDouble() const
{
    return zez_datagram::ZezScaledNumber(m_number, m_scale).toDouble();
}

namespace {
// Moves trailing zeros from the number into the scale, so that equal values end up as the same
// pair: 1200 with scale -2 becomes 120 with -1, then 12 with 0. It works for negative numbers too,
// since -50 % 10 is 0. The scale is an int here, so counting up cannot wrap a short.
std::pair<long long, int> normalised(long long number, int scale)
{
    // Zero has to leave before the loop: 0 % 10 stays 0 and the loop would not end. It also makes
    // zeros with different scales equal.
    if (number == 0)
        return {0, 0};
    while (number % 10 == 0) {
        number /= 10;
        ++scale;
    }
    return {number, scale};
}
} // namespace

bool ScaledValue::operator==(const ScaledValue& other) const
{
    return normalised(m_number, m_scale) == normalised(other.m_number, other.m_scale);
}

// ---- CFailsafeLimitsDesr ----

bool CFailsafeLimitsDesr::SetConsumeLimitWithBoundaryCheck(const ScaledValue& limit)
{
    // Zero is a valid limit. After a refusal the earlier limit stays in force.
    if (limit.ToDouble() < 0) {
        qWarning("[CFailsafeLimitsDesr] Reject negative consume limits");
        return false;
    }
    m_consumeLimit = limit;
    return true;
}

bool CFailsafeLimitsDesr::SetDurationWithBoundaryCheck(const zez_datagram::ZezDuration& duration)
{
    // The whole length: a duration written as "PT2H" keeps its hours apart from its seconds.
    const long long ms = duration.toMilliseconds();
    // Whole seconds count and the rest is cut off: 7199999 ms is 7199 s and refused, while
    // 86400999 ms is 86400 s and accepted.
    const long long seconds = ms / 1000;
    // Two hours to 24 hours, both ends included. The sign is asked for separately, so the decision
    // does not rest on how toMilliseconds treats a negative duration.
    if (!duration.isNegative() && seconds >= 7200 && seconds <= 86400) {
        m_durationSecs = static_cast<unsigned long long>(seconds);
        qInfo() << "[CFailsafeLimitsDesr] New Duration " << seconds;
        return true;
    }
    qWarning() << "[CFailsafeLimitsDesr] Reject setting duration for " << seconds;
    return false;
}

zez_datagram::ZezDuration CFailsafeLimitsDesr::GetDuration() const
{
    // The whole length is passed on as seconds and not split into hours: two hours go in as 7200.
    return zez_datagram::ZezDuration(m_durationSecs, 0, false);
}

void CFailsafeLimitsDesr::ToJson(QJsonObject& json) const
{
    // Inserts into the caller's object, so other keys already in it stay and these three are
    // overwritten. The limits are written as plain doubles; how they were split into number and
    // scale is not kept.
    json.insert(kConsume, m_consumeLimit.ToDouble());
    json.insert(kProduce, m_produceLimit.ToDouble());
    json.insert(kDuration, static_cast<qint64>(m_durationSecs));
}

bool CFailsafeLimitsDesr::LoadFromJson(const QJsonObject& json)
{
    // All three are tested before the first is stored, so a failed load leaves the object
    // unchanged.
    if (!json.value(kConsume).isDouble() || !json.value(kProduce).isDouble() || !json.value(kDuration).isDouble())
        return false;
    m_consumeLimit = json.value(kConsume).toDouble();
    m_produceLimit = json.value(kProduce).toDouble();
    // Converting a double beyond the target type is undefined, hence the upper bound just under
    // 2^64, which is about 1.845e19. 7200.9 becomes 7200; NaN fails both comparisons and becomes
    // 0. The duration range of SetDurationWithBoundaryCheck is not applied here.
    const double secs = json.value(kDuration).toDouble();
    // A negative or non-integral count is no duration; keep whole seconds only.
    m_durationSecs = secs > 0 && secs < 1.8e19 ? static_cast<unsigned long long>(secs) : 0;
    return true;
}

bool CFailsafeLimitsDesr::operator==(const CFailsafeLimitsDesr& other) const
{
    // The limits compare by value, so 4200 with scale 0 equals 42 with scale 2.
    return m_consumeLimit == other.m_consumeLimit && m_produceLimit == other.m_produceLimit
           && m_durationSecs == other.m_durationSecs;
}

// ---- ActiveStateValue ----

ActiveStateValue::ActiveStateValue(int number, int scale, bool active)
    : value(zez_datagram::ZezScaledNumber(number, scale).toDouble()), active(active)
{
}

ActiveStateValue& ActiveStateValue::operator=(const zez_datagram::ScaledNumber& scaled)
{
    // Replaces the value only; active flag and expiry keep what they had.
    value = zez_datagram::ZezScaledNumber(scaled).toDouble();
    return *this;
}

bool ActiveStateValue::equals(const ActiveStateValue& other, double tolerance) const
{
    // The tolerance applies to the value alone and includes its end: with 0.5, 4200 and 4200.5 are
    // equal. Its sign does not matter. Flag and expiry must match exactly, and a NaN value equals
    // nothing, not even itself.
    return active == other.active && expiryTime == other.expiryTime
           && std::fabs(value - other.value) <= std::fabs(tolerance);
}

bool ActiveStateValue::FromString(const QString& text)
{
    // Text that is not valid JSON, or not an object, yields an empty object here; both lookups
    // then find nothing and the call returns false. Nothing is assigned before both types have
    // been checked.
    const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue a = json.value(QStringLiteral("active"));
    const QJsonValue v = json.value(QStringLiteral("value"));
    if (!a.isBool() || !v.isDouble())
        return false;
    active = a.toBool();
    value = v.toDouble();
    return true;
}

QJsonObject ActiveStateValue::Serialize() const
{
    // The expiry is not written, and FromString does not touch it, so it does not survive a trip
    // through this JSON.
    return QJsonObject{{QStringLiteral("active"), active}, {QStringLiteral("value"), value}};
}

} // namespace Data
} // namespace EEBus

// ---- cMeasurement ----

cMeasurement::cMeasurement() : m_timestamp(QDateTime::currentDateTimeUtc())
{
    qWarning("Default constructor - this will go wrong...");
}

// The timestamp is the moment of construction in UTC, not a time supplied with the value.
cMeasurement::cMeasurement(unsigned id, double value)
    : m_id(id), m_value(value), m_timestamp(QDateTime::currentDateTimeUtc())
{
}

// ---- cCurrentMeasurementId ----

cCurrentMeasurementId::cCurrentMeasurementId()
{
    qWarning("Empty constructor called!");
}

cCurrentMeasurementId::cCurrentMeasurementId(eMeasurementIds id, const QString& measuredPhase,
                                             const QString& measurementType, const QString& unit,
                                             const QString& scopeType, unsigned lowerValue, unsigned upperValue)
    : m_id(id), m_lowerValue(lowerValue), m_upperValue(upperValue)
{
    // The results are not looked at, so a text that is not recognised leaves that field at its
    // initial value from the header: a unit of "V" keeps 5, the number for "A". Callers who need
    // to know can call the setters themselves.
    setMeasuredPhase(measuredPhase);
    setMeasurementType(measurementType);
    setUnit(unit);
    setScopeType(scopeType);
}

bool cCurrentMeasurementId::setMeasuredPhase(const QString& phase)
{
    using namespace jsonkeys_HEMS_Mgr;
    using P = zez_datagram::ElectricalConnectionPhaseName;
    // The phase is stored as the stack's enum value in an int. Five texts are known here, but
    // getMeasuredPhaseAsString turns only the three single phases back into text.
    if (phase == phaseL1)
        m_measuredPhase = P::a;
    else if (phase == phaseL2)
        m_measuredPhase = P::b;
    else if (phase == phaseL3)
        m_measuredPhase = P::c;
    else if (phase == phaseL123)
        m_measuredPhase = P::abc;
    else if (phase == phaseL12)
        m_measuredPhase = P::ab;
    else {
        qWarning() << "Could not set measured phase - unknown value " << phase;
        return false;
    }
    return true;
}

bool cCurrentMeasurementId::setMeasurementType(const QString& type)
{
    using namespace jsonkeys_HEMS_Mgr;
    // An unknown type is reported by the return value alone; the other three setters also log it.
    if (type == currentMeas)
        m_measurementType = 8;
    else if (type == powerMeas)
        m_measurementType = 26;
    else if (type == energyMeas)
        m_measurementType = 12;
    else
        return false;
    return true;
}

bool cCurrentMeasurementId::setUnit(const QString& unit)
{
    // The whole text must match, including case: "wh" is refused, and "W" is not taken for the
    // start of "Wh".
    if (unit == QLatin1String("A"))
        m_unit = 5;
    else if (unit == QLatin1String("W"))
        m_unit = 10;
    else if (unit == QLatin1String("Wh"))
        m_unit = 11;
    else {
        qWarning() << "Could not set unit - unknown value " << unit;
        return false;
    }
    return true;
}

bool cCurrentMeasurementId::setScopeType(const QString& scope)
{
    if (scope == QLatin1String("acPower"))
        m_scopeType = 38;
    else if (scope == QLatin1String("charge"))
        m_scopeType = 31;
    else if (scope == QLatin1String("acCurrent"))
        m_scopeType = 40;
    else if (scope == QLatin1String("acPowerTotal"))
        m_scopeType = 10;
    else {
        qWarning() << "Could not set scopeType - unknown value " << scope;
        return false;
    }
    return true;
}

QString cCurrentMeasurementId::getMeasuredPhaseAsString() const
{
    using P = zez_datagram::ElectricalConnectionPhaseName;
    switch (m_measuredPhase) {
    case P::a:
        return jsonkeys_HEMS_Mgr::phaseL1;
    case P::b:
        return jsonkeys_HEMS_Mgr::phaseL2;
    case P::c:
        return jsonkeys_HEMS_Mgr::phaseL3;
    // Phase combinations such as abc and ab end here, as does the -1 of an entry whose phase was
    // never set. The caller gets a null string.
    default:
        qWarning("Could not return measured Phase");
        return {};
    }
}

// ---- operating state ----

QJsonObject cDiagnosisOpState::serialize() const
{
    return QJsonObject{{QStringLiteral("opState"), m_opState}};
}

// The base starts at 2, so each way out below that stores nothing leaves failure as the state. A
// state of 6 is taken; 7, 6.5, the text "6" or a missing key all give 2.
cZezDiagnosisOpState::cZezDiagnosisOpState(const QJsonObject& json) : cDiagnosisOpState(2)
{
    const QJsonValue state = json.value(QStringLiteral("opState"));
    if (!state.isDouble()) {
        qWarning("Value for OP State not valid - using default");
        return;
    }
    const double number = state.toDouble();
    // Checked while still a double, so a number too large for an int never reaches the cast.
    if (number >= 0 && number <= 6 && number == std::floor(number))
        m_opState = static_cast<int>(number);
    else
        qWarning("Value for OP State out of range - using default");
}

int cZezDiagnosisOpState::getZezOpState() const
{
    // setOpState and the int constructor store any number, so the range is checked on reading. The
    // unsigned cast turns a negative one into a large one: 7 and -3 both give -1, while getOpState
    // still returns them as stored.
    return static_cast<unsigned>(m_opState) < 7u ? m_opState : -1;
}
