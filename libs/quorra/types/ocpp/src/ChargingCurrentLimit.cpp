#include "types/ocpp/ChargingCurrentLimit.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>

namespace ocpp::data {

const QString CChargingCurrentLimit::KeyLimitL1 = QStringLiteral("limitL1");
const QString CChargingCurrentLimit::KeyLimitL2 = QStringLiteral("limitL2");
const QString CChargingCurrentLimit::KeyLimitL3 = QStringLiteral("limitL3");

namespace {

// A limit on L2 or L3 must not point the other way than L1; 0 never conflicts.
bool conflictsWith(double limit, double limitL1)
{
    return (limit > 0 && limitL1 < 0) || (limit < 0 && limitL1 >= 0);
}

// Info lines in the default category without a source location, as the readers of the
// daemons' logs expect them.
void logInfo(const char* text)
{
    QMessageLogger(nullptr, 0, nullptr).info("%s", text);
}

} // namespace

int CChargingCurrentLimit::DeserializeFromJsonObject(const QJsonObject& json)
{
    const auto l1 = json.constFind(KeyLimitL1);
    if (l1 == json.constEnd()) {
        logInfo("[CChargingCurrent] failed to deserialize JSON object!");
        return MissingLimitL1;
    }
    m_limitL1 = l1.value().toDouble(0.0);

    const auto l2 = json.constFind(KeyLimitL2);
    if (l2 != json.constEnd()) {
        m_limitL2 = l2.value().toDouble(0.0);
        if (conflictsWith(*m_limitL2, *m_limitL1)) {
            m_limitL1.reset();
            m_limitL2.reset();
            return SignConflict;
        }
    } else {
        m_limitL2.reset();
    }

    const auto l3 = json.constFind(KeyLimitL3);
    if (l3 != json.constEnd()) {
        m_limitL3 = l3.value().toDouble(0.0);
        if (conflictsWith(*m_limitL3, *m_limitL1)) {
            ResetAllLimits();
            return SignConflict;
        }
    } else {
        m_limitL3.reset();
    }
    return Success;
}

int CChargingCurrentLimit::DeserializeFromString(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isNull() || !doc.isObject())
        return NotAnObject;
    return DeserializeFromJsonObject(doc.object());
}

QJsonObject CChargingCurrentLimit::Serialize() const
{
    QJsonObject o;
    if (m_limitL1)
        o.insert(KeyLimitL1, *m_limitL1);
    if (m_limitL2)
        o.insert(KeyLimitL2, *m_limitL2);
    if (m_limitL3)
        o.insert(KeyLimitL3, *m_limitL3);
    return o;
}

std::optional<double> CChargingCurrentLimit::GetCurrentLimitForPhase(const QString& phase) const
{
    if (phase == KeyLimitL1 && m_limitL1)
        return m_limitL1;
    if (phase == KeyLimitL2 && m_limitL2)
        return m_limitL2;
    if (phase == KeyLimitL3 && m_limitL3)
        return m_limitL3;
    logInfo("[CChargingCurrentLimit] Input argument was no valid phase string!");
    return std::nullopt;
}

void CChargingCurrentLimit::ResetAllLimits()
{
    m_limitL1.reset();
    m_limitL2.reset();
    m_limitL3.reset();
}

} // namespace ocpp::data
