#pragma once
// Charging and discharging are allowed only after the grid's frequency and voltage stayed
// within the start-up limits for the observation time; leaving them restricts at once. The
// verdict is the store's grid allowance.

#include "core/store/iDatabase.h"
#include "grid/core/iGridLockSettings.h"

#include <QObject>

namespace libCommon {
class ITimer;
}

namespace V2G {
namespace GridSettings {

class GridLock : public QObject
{
    Q_OBJECT
public:
    enum FrequencyStatus { FrequencyAbove = 0, FrequencyBelow = 1, FrequencyWithin = 2 };

    GridLock(iDatabase& store, const iGridLockSettings& settings, QObject* parent = nullptr);
    ~GridLock() override;

    libCommon::ITimer* timer() const { return m_timer; }

private:
    struct Allowance
    {
        bool charging = false;
        bool discharging = false;
        bool bpt = true;
    };

    void init();
    void loadConfig();
    bool updateFrequencyStatus();
    bool updateVoltageStatus(const IcanEnergy& measurements);
    bool evaluate();
    bool evaluateBrandSpecific(Allowance& wanted) const;
    void apply();
    void startTimer();
    void writeAllowance(const Allowance& allowance);
    void onDatabaseUpdate(int dataUpdateId);
    void onTimeout();

    iDatabase& m_store;
    const iGridLockSettings& m_settings;
    libCommon::ITimer* m_timer = nullptr;
    int m_frequencyStatus = FrequencyWithin;
    bool m_tooHigh = false;
    bool m_tooLow = false;
    Allowance m_wanted;
    double m_fMin = 0.0;
    double m_fMax = 0.0;
    double m_vMin = 0.0;
    double m_vMax = 0.0;
    int32_t m_observationTime = 0;
    bool m_darroMode = false;
    bool m_allServices = false;
    // False while grid settings are off or the thresholds are unusable: measurements then
    // change nothing.
    bool m_active = false;
};

} // namespace GridSettings
} // namespace V2G
