#pragma once
// The charging records of the store: state and lifetime totals, limits, curve, history,
// restrictions, the last started session and direct authorization.

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class cChargingState
{
public:
    const QString eventName = QStringLiteral("chargingStateUpdate");

    bool setState(int state);
    int state() const { return m_state; }
    // "Unplugged" .. "ChargingComplete" for 0..6, empty otherwise.
    QString stateText() const;
    QJsonObject stateJson() const { return {{QLatin1String("value"), stateText()}}; }

    bool setLifetimeStatistics(const QString& text);
    // {"totalEnergy", "totalChargingTime"} with the time rewritten as QJsonValue::toInt(0) reads
    // it (a fractional or missing time reads 0); {} with a warning when the text is no usable
    // object.
    QJsonObject lifetimeStatisticsJson() const;

private:
    int m_state = 0;
    QString m_lifetimeStatistics;
};

class cChargingLimits
{
public:
    const QString limitsEventName = QStringLiteral("chargingLimitsUpdate");
    const QString userLimitCurrentEventName = QStringLiteral("chargingUserLimitCurrentUpdate");
    const QString userLimitPowerEventName = QStringLiteral("chargingUserLimitPowerUpdate");

    // True when either maximum changed.
    bool setLimits(int maxCurrent, double maxPower);
    bool setMaxCurrent(int maxCurrent);
    bool setMaxPower(double maxPower);
    bool setUserLimitCurrent(int current);
    bool setUserLimitPower(double power);

    QJsonObject limitsJson() const;
    QJsonObject maxCurrentJson() const { return {{QLatin1String("value"), m_maxCurrent}}; }
    QJsonObject userLimitCurrentJson() const { return {{QLatin1String("value"), m_userLimitCurrent}}; }
    QJsonObject userLimitPowerJson() const { return {{QLatin1String("value"), m_userLimitPower}}; }

private:
    double m_maxPower = 0.0;
    int m_maxCurrent = 0;
    int m_userLimitCurrent = 0;
    double m_userLimitPower = 0.0;
};

class cChargingCurve
{
public:
    const QString eventName = QStringLiteral("chargingCurvePointAppend");

    bool setCurve(const QString& text);
    bool setPoint(const QString& text);
    QJsonObject curveJson() const;
    // The last element of the point text's "curvePoints", its phase powers as doubles.
    QJsonObject pointJson() const;

private:
    QString m_curve;
    QString m_point;
};

class cChargingHistory
{
public:
    bool setHistory(const QString& text);
    QJsonArray historyJson() const;

private:
    QString m_history;
};

class cChargingRestrictions
{
public:
    const QString eventName = QStringLiteral("chargingRestrictionsUpdate");

    bool setRestrictions(const QString& text);
    QString restrictions() const { return m_restrictions; }

private:
    QString m_restrictions;
};

class cLastStartedSession
{
public:
    const QString eventName = QStringLiteral("lastStartedSessionUpdate");

    bool setSession(const QString& text);
    QJsonObject sessionJson() const;

private:
    QString m_session;
};

class cChargingDirectAuthorization : public QObject
{
    Q_OBJECT
public:
    enum eChargingDirectAuthorizations { unknown = 0, allowed = 1, denied = 2 };
    Q_ENUM(eChargingDirectAuthorizations)

    bool setDenied(bool denied);
    bool isDenied() const { return m_denied; }
    // {"value": "denied"} or {"value": "allowed"}.
    QJsonObject json() const;

private:
    // Allowed until the authorization service says otherwise.
    bool m_denied = false;
};
