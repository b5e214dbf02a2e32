#include "store/ChargingRecords.h"

#include "store/RecordPattern.h"

#include "types/saltmarsh/CPowerCurve.h"
#include "types/saltmarsh/ChargingStatistics.h"

using storerecord::changeTo;
using storerecord::throughRecord;

bool cChargingState::setState(int state) { return changeTo(m_state, state); }

QString cChargingState::stateText() const
{
    static const char* const kStates[] = {"Unplugged", "Authorizing", "Error", "VehicleConnected",
                                          "Paused",    "Charging",    "ChargingComplete"};
    if (m_state < 0 || m_state > 6)
        return QString();
    return QString::fromLatin1(kStates[m_state]);
}

bool cChargingState::setLifetimeStatistics(const QString& text) { return changeTo(m_lifetimeStatistics, text); }

QJsonObject cChargingState::lifetimeStatisticsJson() const
{
    static const storerecord::sJsonWarnings kWarnings{"[cChargingState] Charging lifetimeStats json is invalid",
                                                      "[cChargingState] Charging lifetimeStats json is not object",
                                                      "[cChargingState] Charging lifetimeStats json cannot be deserialized"};
    return throughRecord<Saltmarsh::Data::CChargingLifetimeStatistics, QJsonObject>(
        m_lifetimeStatistics, kWarnings, [](QJsonObject& json) {
            const QLatin1String key("totalChargingTime");
            json.insert(key, json.value(key).toInt(0));
        });
}

bool cChargingLimits::setLimits(int maxCurrent, double maxPower)
{
    const bool power = changeTo(m_maxPower, maxPower);
    const bool current = changeTo(m_maxCurrent, maxCurrent);
    return power || current;
}

bool cChargingLimits::setMaxCurrent(int maxCurrent) { return changeTo(m_maxCurrent, maxCurrent); }
bool cChargingLimits::setMaxPower(double maxPower) { return changeTo(m_maxPower, maxPower); }
bool cChargingLimits::setUserLimitCurrent(int current) { return changeTo(m_userLimitCurrent, current); }
bool cChargingLimits::setUserLimitPower(double power) { return changeTo(m_userLimitPower, power); }

QJsonObject cChargingLimits::limitsJson() const
{
    return {{QLatin1String("maxCurrent"), m_maxCurrent}, {QLatin1String("maxPower"), m_maxPower}};
}

bool cChargingCurve::setCurve(const QString& text) { return changeTo(m_curve, text); }
bool cChargingCurve::setPoint(const QString& text) { return changeTo(m_point, text); }

QJsonObject cChargingCurve::curveJson() const
{
    static const storerecord::sJsonWarnings kWarnings{"[cChargingCurve] Charging curve json is invalid",
                                                      "[cChargingCurve] Charging curve json is not object",
                                                      "[cChargingCurve] Charging curve json cannot be deserialized"};
    return throughRecord<Saltmarsh::Curve::data::CPowerCurve, QJsonObject>(m_curve, kWarnings);
}

QJsonObject cChargingCurve::pointJson() const
{
    const QJsonDocument document = QJsonDocument::fromJson(m_point.toUtf8());
    if (!document.isObject()) {
        qWarning() << "[cChargingCurve] ChargingCurvePointJson is not an object or NULL";
        return {};
    }
    const QJsonValue points = document.object().value(QLatin1String("curvePoints"));
    if (!points.isArray())
        return {};
    const QJsonArray list = points.toArray();
    QJsonObject point = list.isEmpty() ? QJsonObject() : list.last().toObject();
    for (const char* name : {"powerL1", "powerL2", "powerL3"}) {
        const QLatin1String key(name);
        const QJsonValue power = point.value(key);
        if (power.isDouble())
            point.insert(key, power.toDouble());
    }
    return point;
}

bool cChargingHistory::setHistory(const QString& text) { return changeTo(m_history, text); }

QJsonArray cChargingHistory::historyJson() const
{
    static const storerecord::sJsonWarnings kWarnings{
        "[cChargingHistory] charging History json array is invalid",
        "[cChargingHistory]  charging History json array is not object",
        "[cChargingHistory] charging History json array cannot be deserialized"};
    return throughRecord<Saltmarsh::Data::CChargingHistory, QJsonArray>(m_history, kWarnings);
}

bool cChargingRestrictions::setRestrictions(const QString& text) { return changeTo(m_restrictions, text); }

bool cLastStartedSession::setSession(const QString& text) { return changeTo(m_session, text); }

QJsonObject cLastStartedSession::sessionJson() const
{
    static const storerecord::sJsonWarnings kWarnings{
        "[cLastStartedSession] Last started session json is invalid",
        "[cLastStartedSession] Last started session json is not object",
        "[cLastStartedSession] Last started session json cannot be deserialized"};
    return throughRecord<Saltmarsh::Data::CLastChargingSession, QJsonObject>(m_session, kWarnings);
}

bool cChargingDirectAuthorization::setDenied(bool denied) { return changeTo(m_denied, denied); }

QJsonObject cChargingDirectAuthorization::json() const
{
    return {{QLatin1String("value"), QLatin1String(m_denied ? "denied" : "allowed")}};
}
