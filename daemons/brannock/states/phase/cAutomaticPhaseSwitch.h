#pragma once
// Follows the power the limit consolidation recommends with the number of phases: a change
// is requested only when the same decision held for its direction's whole delay, and after
// a request no automatic switch starts for a minimum time. Keeps the store's phase-switch
// information object up to date. Lives in the daemon's main thread.

#include <QJsonObject>
#include <QObject>

#include <array>

class iDatabase;
class iPhaseSwitchApp;

namespace libCommon {
class ITimer;
}

namespace PhaseSwitch {

enum eSwitchState {
    NoSwitch = 0,
    Switch1PTo2P = 1,
    Switch1PTo3P = 2,
    Switch2PTo1P = 3,
    Switch3PTo1P = 4,
    SwitchError = 5,
};

class cAutomaticPhaseSwitch : public QObject
{
    Q_OBJECT
public:
    // Switches down to one phase only above this power (W).
    static constexpr int kMinimumPowerForOnePhase = 1379;

    cAutomaticPhaseSwitch(iDatabase& database, iPhaseSwitchApp* app, QObject* parent = nullptr);
    ~cAutomaticPhaseSwitch() override;

    // Reads the brand's thresholds once and publishes the information object.
    void Init();
    bool readThresholdsFromFeaturelist();
    void getStatusJson();
    eSwitchState automaticSwitchHandler();

    bool isInitialised() const { return m_initialised; }
    eSwitchState pendingSwitch() const { return m_pending; }
    bool isSwitchAllowed() const { return m_allowed; }
    libCommon::ITimer* switchTimer() const { return m_switchTimer; }
    libCommon::ITimer* disabledTimer() const { return m_disabledTimer; }

    static int targetNumberOfPhases(eSwitchState state);

public slots:
    void onAutomaticPhaseSwitchTimeout();
    void onAutomaticPhaseSwitchDisabledTimeout();

private:
    void updateEvMaxNumberOfPhases();
    bool checkSwitchConditions();
    eSwitchState evaluateSwitch();
    // delay: a threshold's index, or -1 for none.
    eSwitchState decide(eSwitchState decision, int delay);
    int threshold(int index) const;

    libCommon::ITimer* m_switchTimer;
    libCommon::ITimer* m_disabledTimer;
    iDatabase& m_database;
    iPhaseSwitchApp* m_app;
    bool m_initialised = false;
    int m_evMaxNumberOfPhases = -1;
    // In the order of the brand's threshold keys.
    static constexpr std::size_t kThresholdCount = 9;
    std::array<int, kThresholdCount> m_thresholds{};
    eSwitchState m_pending = NoSwitch;
    int m_switchDelay = 0;
    bool m_allowed = true;
};

} // namespace PhaseSwitch
