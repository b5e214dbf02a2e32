/*
 * Defines the values that travel through the data provider: current limits, scaled numbers,
 * fail-safe limits, power limits, measurements, id map entries and operating states. They are
 * plain objects without locks or links to each other. JSON or stack numbers come in through
 * constructors and setters, and go out through getters and the serialising methods. Some setters
 * check their input and others store it as given. Two classes compare by id alone, so equal
 * objects may still hold different values.
 */
#pragma once
// Small value types the data provider stores and the features, the LPC state machine and the
// simulation exchange through it. Refused input is reported by a bool and a warning; the
// object then stays as it was.

#include "zez/zez_datagram.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>

// Doubles compared without tolerance; NaN counts as equal to anything.
namespace DoubleValue {
// Written with < and > instead of != so that a NaN does not count as a change: every comparison
// with NaN is false.
inline bool isDifferent(double a, double b)
{
    return a < b || a > b;
}
// Built on isDifferent so that exactly one of the two is true for any pair; a plain a == b would
// be false for NaN and break that.
inline bool isEqual(double a, double b)
{
    return !isDifferent(a, b);
}
} // namespace DoubleValue

// The numbers start at 1, so the 0 of a default-constructed cMeasurement matches none of them.
enum eMeasurementIds : int
{
    eCurrentL1 = 1,
    eCurrentL2 = 2,
    eCurrentL3 = 3,
    ePowerL1 = 4,
    ePowerL2 = 5,
    ePowerL3 = 6,
    eChargedEnergy = 7,
    eAcPowerTotal = 8,
};

// Lets callers work with a limit without knowing its class. The active flag can be changed through
// it only by updateLimit with JSON, since setIsLimitActive belongs to cZezCurrentlimit.
class iCurrentLimit
{
public:
    virtual ~iCurrentLimit() = default;
    virtual QJsonObject serialize() const = 0;
    virtual bool updateLimit(const QJsonObject& limit) = 0;
    virtual uint32_t measurementId() const = 0;
    virtual uint32_t limitId() const = 0;
    virtual int getCategory() const = 0;
    virtual QString getCategoryString() const = 0;
    virtual int getLimitType() const = 0;
    virtual int getDirection() const = 0;
    virtual bool getIsLimitActive() const = 0;
    virtual double currentLimit() const = 0;
    virtual void setCurrentLimit(double value) = 0;
    virtual QString getScopeTypeString() const = 0;
    virtual int getScopeType() const = 0;
    virtual double getStepSize() const = 0;
    virtual double getRangeMin() const = 0;
    virtual double getRangeMax() const = 0;
};

// One load-control current limit. Equal when the limit ids are.
class cZezCurrentlimit : public iCurrentLimit
{
public:
    // The only scopes the constructor accepts; 34 and 35 in between are refused. A new scope also
    // has to be added to knownScope and getScopeTypeString.
    enum : int
    {
        ScopeDischarge = 33,
        ScopeSelfConsumption = 36,
        ScopeOverloadProtection = 37,
    };

    cZezCurrentlimit();
    cZezCurrentlimit(int measurementId, int limitId, int limitType, int category, int scopeType,
                     double rangeMin, double rangeMax, double stepSize, bool limitActive,
                     double currentLimit);

    QJsonObject serialize() const override;
    bool updateLimit(const QJsonObject& limit) override;
    uint32_t measurementId() const override { return m_measurementId; }
    uint32_t limitId() const override { return m_limitId; }
    int getCategory() const override { return m_category; }
    QString getCategoryString() const override;
    int getLimitType() const override { return m_limitType; }
    int getDirection() const override { return m_direction; }
    bool getIsLimitActive() const override { return m_limitActive; }
    double currentLimit() const override { return m_currentLimit; }
    // Stores the value without looking at the range; only updateLimit checks it.
    void setCurrentLimit(double value) override { m_currentLimit = value; }
    QString getScopeTypeString() const override;
    int getScopeType() const override;
    double getStepSize() const override { return m_stepSize; }
    double getRangeMin() const override { return m_rangeMin; }
    double getRangeMax() const override { return m_rangeMax; }

    void setIsLimitActive(bool active) { m_limitActive = active; }
    // Static, so a JSON object can be tested before there is a limit to apply it to.
    static bool isACurrentLimit(const QJsonObject& limit);
    // Searching a list by limit therefore finds the entry with the same id, whatever its values.
    // Comparing whole lists misses changed values for the same reason.
    bool operator==(const cZezCurrentlimit& other) const { return m_limitId == other.m_limitId; }

private:
    uint32_t m_measurementId = 0;
    uint32_t m_limitId = 0;
    int m_category = 0;
    // This 1 and the scope below are what the full constructor falls back on when it refuses its
    // argument. The default constructor sets 0 for both instead.
    int m_limitType = 1;
    int m_direction = 0;
    bool m_limitActive = false;
    double m_currentLimit = 0.0;
    int m_scopeType = ScopeOverloadProtection;
    double m_rangeMin = 0.0;
    double m_rangeMax = 0.0;
    double m_stepSize = 0.0;
};

namespace EEBus {
namespace Data {

// A SPINE scaled number: number × 10^scale.
class ScaledValue
{
public:
    ScaledValue() = default;
    ScaledValue(long long number, short scale) : m_number(number), m_scale(scale) {}
    explicit ScaledValue(const zez_datagram::ScaledNumber& value);
    // Explicit, like its neighbours, so a bare number is not turned into a scaled one unnoticed
    // when passed as an argument. Assignment from a double is allowed.
    explicit ScaledValue(double value);
    // Takes the number as it is with scale 0. A plain int fits this and the double constructor
    // equally well and does not compile; write 4200L or 4200.0.
    explicit ScaledValue(long value) : m_number(value) {}

    long long Number() const { return m_number; }
    short Scale() const { return m_scale; }
    ScaledValue& operator=(double value);
    ScaledValue& operator=(const zez_datagram::ScaledNumber& value);
    double ToDouble() const;
    // Compared after normalising, so 10 × 10^0 equals 1 × 10^1.
    bool operator==(const ScaledValue& other) const;
    bool operator!=(const ScaledValue& other) const { return !(*this == other); }

private:
    long long m_number = 0;
    short m_scale = 0;
};

// The fail-safe values the energy manager writes for the LPC use case.
class CFailsafeLimitsDesr
{
public:
    bool SetConsumeLimitWithBoundaryCheck(const ScaledValue& limit);
    bool SetDurationWithBoundaryCheck(const zez_datagram::ZezDuration& duration);
    // Stores any number of seconds. The range of 7200 to 86400 is enforced only by
    // SetDurationWithBoundaryCheck.
    void SetDurationSeconds(unsigned long long seconds) { m_durationSecs = seconds; }
    unsigned long long GetDurationSeconds() const { return m_durationSecs; }
    zez_datagram::ZezDuration GetDuration() const;
    const ScaledValue& GetConsumeLimit() const { return m_consumeLimit; }
    const ScaledValue& GetProduceLimit() const { return m_produceLimit; }
    // Not checked for its sign, unlike the consume limit.
    void SetProduceLimit(const ScaledValue& limit) { m_produceLimit = limit; }

    void ToJson(QJsonObject& json) const;
    bool LoadFromJson(const QJsonObject& json);
    bool operator==(const CFailsafeLimitsDesr& other) const;
    bool operator!=(const CFailsafeLimitsDesr& other) const { return !(*this == other); }

private:
    ScaledValue m_consumeLimit;
    ScaledValue m_produceLimit;
    // Stays 0 until a duration is stored; SetDurationWithBoundaryCheck itself never stores 0.
    unsigned long long m_durationSecs = 0;
};

// A power limit with its activity and expiry (ms; below 1 means none).
class ActiveStateValue
{
public:
    ActiveStateValue() = default;
    ActiveStateValue(int number, int scale, bool active);
    ActiveStateValue& operator=(const zez_datagram::ScaledNumber& value);

    double value = 0.0;
    bool active = false;
    // Counts in equals, where it must match exactly, but is not part of the JSON.
    long long expiryTime = 0;

    void setExpiryTime(long long ms) { expiryTime = ms; }
    bool equals(const ActiveStateValue& other, double tolerance) const;
    bool FromString(const QString& text);
    QJsonObject Serialize() const;
};

} // namespace Data
} // namespace EEBus

// One measured value; equal when the ids are.
class cMeasurement
{
public:
    cMeasurement();
    cMeasurement(unsigned id, double value);
    unsigned id() const { return m_id; }
    double value() const { return m_value; }
    const QDateTime& timestamp() const { return m_timestamp; }
    // Suits looking up a measurement by id. To see whether a reading changed, compare value() as
    // well.
    bool operator==(const cMeasurement& other) const { return m_id == other.m_id; }

private:
    unsigned m_id = 0;
    double m_value = 0.0;
    QDateTime m_timestamp;
};

// One entry of the electrical-connection id map; the int fields hold the stack's numbers.
class cCurrentMeasurementId
{
public:
    cCurrentMeasurementId();
    cCurrentMeasurementId(eMeasurementIds id, const QString& measuredPhase, const QString& measurementType,
                          const QString& unit, const QString& scopeType, unsigned lowerValue, unsigned upperValue);

    bool setMeasuredPhase(const QString& phase);
    bool setMeasurementType(const QString& type);
    bool setUnit(const QString& unit);
    bool setScopeType(const QString& scope);
    QString getMeasuredPhaseAsString() const;

    eMeasurementIds id() const { return m_id; }
    int measuredPhase() const { return m_measuredPhase; }
    int reference() const { return m_reference; }
    int measurementType() const { return m_measurementType; }
    int commodityType() const { return m_commodityType; }
    int unit() const { return m_unit; }
    int scopeType() const { return m_scopeType; }
    unsigned lowerValue() const { return m_lowerValue; }
    unsigned upperValue() const { return m_upperValue; }

private:
    eMeasurementIds m_id = eCurrentL1;
    // No phase yet; getMeasuredPhaseAsString answers this with a null string.
    int m_measuredPhase = -1;
    int m_reference = 7;
    // This 8 and the unit 5 below are the numbers setMeasurementType and setUnit store for a
    // current in "A", so an entry with nothing set reads as a current.
    int m_measurementType = 8;
    int m_commodityType = 0;
    int m_unit = 5;
    int m_scopeType = 0;
    unsigned m_lowerValue = 0;
    unsigned m_upperValue = 0;
};

namespace HEMS {
using eOpState = int;
}

// Holds the number without judging it. The range check lies in cZezDiagnosisOpState, whose
// getZezOpState is not virtual and cannot be reached through this base.
class cDiagnosisOpState
{
public:
    cDiagnosisOpState() = default;
    explicit cDiagnosisOpState(HEMS::eOpState state) : m_opState(state) {}
    virtual ~cDiagnosisOpState() = default;
    HEMS::eOpState getOpState() const { return m_opState; }
    void setOpState(HEMS::eOpState state) { m_opState = state; }
    QJsonObject serialize() const;

protected:
    // Protected, so that the JSON constructor of the derived class can store the number it has
    // checked.
    HEMS::eOpState m_opState = 0;
};

// The operating state as the stack's number 0 to 6; unreadable JSON gives 2 (failure).
class cZezDiagnosisOpState : public cDiagnosisOpState
{
public:
    // Starts at 0 from the base, not at the 2 that unreadable JSON gives.
    cZezDiagnosisOpState() = default;
    explicit cZezDiagnosisOpState(HEMS::eOpState state) : cDiagnosisOpState(state) {}
    explicit cZezDiagnosisOpState(const QJsonObject& json);
    int getZezOpState() const;
};
