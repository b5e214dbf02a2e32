#pragma once
// Turns the energy manager's self-consumption (PV surplus) limits into one published limit
// and decides whether charging from surplus is allowed. Two one-minute delays keep short
// dips and peaks of surplus from starting and stopping the charge at once. Lives in the
// thread of the consolidation that owns it.

#include "core/limits/CurrentLimit.h"

#include <QDebug>
#include <QObject>

#include <functional>
#include <map>
#include <optional>

class iDatabase;

namespace libCommon {
class ITimer;
}

namespace V2G {

struct SelfConsumptionLimit
{
    CurrentLimit currentLimit;
    std::optional<double> powerInWatt;

    bool isSet() const { return currentLimit.isValid() || powerInWatt.has_value(); }
    bool operator==(const SelfConsumptionLimit& other) const;
    bool operator!=(const SelfConsumptionLimit& other) const { return !(*this == other); }
};

QDebug operator<<(QDebug d, const SelfConsumptionLimit& limit);

class HemsLimitProvider : public QObject
{
    Q_OBJECT
public:
    enum class State { Unplug = 0, T_Start = 1, T_Stop = 2, PVChargingAllowed = 3, PVChargingNotAllowed = 4, ChargingWithoutPV = 5 };
    enum class Event {
        Plug = 0,
        Unplug = 1,
        T_StartTimeout = 2,
        T_StopTimeout = 3,
        DisablePV = 4,
        EnablePV = 5,
        EnoughPVPower = 6,
        NotEnoughPVPower = 7,
        ActualSelfConsumptionLimitChanged = 8,
    };

    explicit HemsLimitProvider(iDatabase& database);
    ~HemsLimitProvider() override;

    SelfConsumptionLimit getSelfConsumptionLimit() const { return m_selfConsumptionLimit; }
    State getState() const { return m_state; }

signals:
    void limitChanged();

private:
    void onDatabaseUpdate(int dataUpdateId);
    void processEvent(Event event);
    std::optional<State> transition(Event event) const;
    int getNumberOfPhases() const;
    SelfConsumptionLimit calculateSelfConsumptionLimit() const;
    void updateSelfConsumptionLimitActual();
    void evaluatePvPower();
    void publishSelfConsumptionLimit();
    void clearSelfConsumptionLimit();
    void checkPlugState();
    void checkPvExcessMode();

    iDatabase& m_database;
    State m_state = State::Unplug;
    bool m_pvEnabled = false;
    bool m_enoughPvPower = false;
    bool m_pvLimitProvided = false;
    bool m_plugged = false;
    libCommon::ITimer* m_startTimer = nullptr;
    libCommon::ITimer* m_stopTimer = nullptr;
    libCommon::ITimer* m_updateTimer = nullptr;
    // The exit action learns where the machine goes next.
    std::map<State, std::function<void()>> m_entryActions;
    std::map<State, std::function<void(State)>> m_exitActions;
    SelfConsumptionLimit m_selfConsumptionLimitActual;
    SelfConsumptionLimit m_selfConsumptionLimit;
};

QDebug operator<<(QDebug d, HemsLimitProvider::State state);
QDebug operator<<(QDebug d, HemsLimitProvider::Event event);

} // namespace V2G
