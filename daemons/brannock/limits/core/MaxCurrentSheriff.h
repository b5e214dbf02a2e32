#pragma once
// Gathers every current limit of the store and the energy manager's PV limit into one limit
// per phase, sends it to the power board, publishes what the rest of the daemon shows and
// asks the vehicle session for a renegotiation when the vehicle must learn of a change.
// Lives in the daemon's main thread; the vehicle session reads the output and the allowed
// flag from its own thread.

#include "limits/core/HemsLimitProvider.h"

#include "core/limits/CurrentLimit.h"
#include "types/eebus/HemsLimitsInterface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <optional>

class iDatabase;
class cZQMaxCurrent;
class cILFEVSEPowerParam;

namespace PhaseSwitch {
class cAutomaticPhaseSwitch;
}

namespace V2G {

class MaxCurrentSheriff : public QObject
{
    Q_OBJECT
public:
    MaxCurrentSheriff(iDatabase& database, PhaseSwitch::cAutomaticPhaseSwitch& phaseSwitch,
                      cZQMaxCurrent* vasMaxCurrent = nullptr, QObject* parent = nullptr);
    ~MaxCurrentSheriff() override;

    // Once, after the store's update signal reaches onDatabaseUpdate.
    void init();
    // End of a session: not allowed, minimal current and consolidated maximum back.
    void stopChargingSession();
    // The daemon's start-up: the state machine's first unplugged state resets the consolidation
    // whenever its thread gets there, which may be after the readers' first values were
    // evaluated. Those values still hold, so that reset evaluates them again.
    void evaluateAfterStartUpReset() { m_startUpReset = true; }
    // From the vehicle session's thread.
    bool getMaxCurrentPerPhase(double& l1, double& l2, double& l3) const;
    bool isSheriffAllowed() const { return m_allowSheriffFlag.load(); }

    void evaluate();

    const HemsLimitProvider& hemsLimitProvider() const { return m_hemsLimitProvider; }

public slots:
    void onDatabaseUpdate(int dataUpdateId);
    void onSeccAllowSheriff(bool allowFlag);
    void onV2GCurrentsUpdate(double minCurrentVehicle, double maxCurrentVehicle);

signals:
    void sig_requestRenegotiation();
    void sig_requestRenegotiationDuringPause();
    void sig_requestRenegotiationDuringPauseOrStop();

private:
    struct Inputs;

    void readInputs(Inputs& in);
    void getOcppLimit(Inputs& in);
    void getHemsLimits(Inputs& in);
    void updateRecommendedTotalPower(const Inputs& in);
    CurrentLimit chargeLimit(const Inputs& in);
    CurrentLimit dischargeLimit(const Inputs& in) const;
    void updateEvseMaxCurrent(const Inputs& in);
    bool makeOutput(const Inputs& in, CurrentLimit& flow);
    void updateSetPoint(const Inputs& in, CurrentLimit& g2v, CurrentLimit& v2g);
    void updateConsolidatedMaximum(Inputs& in, const CurrentLimit& flow);
    CurrentLimit hmiLimit(bool considerFeature) const;
    bool updateChargingRestrictions(const CurrentLimit& hemsCharge, const CurrentLimit& hmi, const CurrentLimit& dso);

    void temperatureDerating(CurrentLimit& limit) const;
    void applyMinimumCurrent(CurrentLimit& limit) const;
    void sendDataToICan(const CurrentLimit& limit);
    void sendChargingNotAllowed();
    bool isWakeUpNeeded(const CurrentLimit& previous, const CurrentLimit& next) const;
    bool isPhaseDetected(int index) const;
    int numberOfPhases() const;
    double powerToCurrent(double watt) const;
    // The detected valid phase with the largest (or smallest) absolute current; earlier wins.
    const PhaseLimit* pickDetected(const CurrentLimit& limit, bool largest) const;
    QJsonObject reasonRecord(const CurrentLimit& limit) const;
    void setVasLimits(const CurrentLimit& setPoint, const CurrentLimit& v2g, const CurrentLimit& g2v);
    void readSysHwCurrentLimit();
    void reset();

    iDatabase& m_database;
    PhaseSwitch::cAutomaticPhaseSwitch& m_phaseSwitch;
    CurrentLimit m_oldIcanOutputLimit;
    CurrentLimit m_previousSetPoint;
    bool m_energyFlowV2G = false;
    double m_lastDeratingPercent = 0.0;
    mutable QMutex m_icanOutputMutex;
    CurrentLimit m_icanOutputLimit;
    std::atomic<bool> m_allowSheriffFlag{false};
    bool m_startUpReset = false;
    bool m_chargingRestrictionActive = false;
    cZQMaxCurrent* m_vasMaxCurrent;
    HemsLimitProvider m_hemsLimitProvider;
    // The HEMS limits as last read from the store's array, read again only when it changed.
    QJsonArray m_hemsSource;
    Hems::data::HemsLimitsInterface m_hemsLimits;
    int m_hemsCode = 0;
    bool m_hemsRead = false;
    // The charging restrictions last written and their text.
    QJsonArray m_restrictions;
    QString m_restrictionsText;
    bool m_restrictionsWritten = false;
};

} // namespace V2G
