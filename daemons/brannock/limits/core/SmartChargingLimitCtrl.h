#pragma once
// Turns the profile stack into the store's OCPP power limit and, while a grid-regulation
// ramp runs, its current limit; evaluates again exactly when the stack says the limit may
// change next. Lives in the daemon's main thread.

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class iDatabase;
class ChargeProfileStack;

namespace libCommon {
class ITimeProvider;
}

class SmartChargingLimitCtrl : public QObject
{
    Q_OBJECT
public:
    SmartChargingLimitCtrl(iDatabase& database, ChargeProfileStack& stack, const libCommon::ITimeProvider& clock);

    const QTimer& evaluationTimer() const { return m_evaluationTimer; }

public slots:
    void applyCurrentProfileLimits();

private:
    std::optional<QDateTime> evaluateSmartChargingProfiles();
    std::optional<QDateTime> evaluateGridRegulationProfiles();
    std::optional<QDateTime> evaluateProfiles(const std::function<void(double)>& found, bool includeExternal);

    iDatabase& m_database;
    ChargeProfileStack& m_stack;
    const libCommon::ITimeProvider& m_clock;
    QTimer m_evaluationTimer;
    double m_lastOcppPowerLimitW = -1.0;
    double m_lastGridRegulationLimit = -1.0;
};
