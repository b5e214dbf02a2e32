/*
 * Declares a QObject that serves the same data in two ways: D-Bus properties computed when read,
 * and signals sent when something changes. Its owner supplies provider and connection and passes
 * update ids to onUpdateDatabaseData; the class's own timers drive the other two slots. The const
 * queries may be called at any time, as they do not move the state machine.
 */
#pragma once
// The station's side of the limitation of power consumption: follows the energy manager's
// limit, its heartbeat and the fail-safe values through five states and publishes the limit
// in force, the load-limit list and the availability on "/LoadControl".

#include "provider/IEEBusDataProvider.h"
#include "provider/LpcClock.h"
#include "types/eebus/ActiveLimitValue.h"
#include "types/eebus/HemsPhaseLimits.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QObject>

#include <memory>

class cBranding;

class LoadLimitationsProvisioning : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString LPCLimitInWatt READ lPCLimitInWatt)
    Q_PROPERTY(QString json_loadLimits READ json_loadLimits)
    Q_PROPERTY(bool LoadControlAvailability READ loadControlAvailability)
public:
    // Explicit numbers starting at 1, so 0 is not a valid state.
    enum eLPCState : int
    {
        Init = 1,
        UnlimitedControlled = 2,
        Limited = 3,
        Failsafe = 4,
        UnlimitedAutonomous = 5,
    };
    static QString LPCStateToString(int state);

    // Without a clock the steady one; without branding the process's.
    LoadLimitationsProvisioning(IEEBusDataProvider& provider, QDBusConnection& connection, QObject* parent = nullptr,
                                std::shared_ptr<ILpcClock> clock = nullptr, cBranding* branding = nullptr);
    ~LoadLimitationsProvisioning() override;

    QString lPCLimitInWatt() const;
    QString json_loadLimits() const;
    // Computed from the provider on each read, so it can already be false while the signal for a
    // loss is still held back.
    bool loadControlAvailability() const { return AreLimitsValidAndSupported(); }
    QJsonArray createJSONCurrentLimitValuesForDBus() const;
    QJsonArray createJSONCurrentLimitValues() const;

    bool IsLPCSupported() const;
    bool AreLimitsValidAndSupported() const;
    eLPCState getLPCState() const { return m_state; }

    // Works on the limit passed in, not on m_lpcLimit.
    double GetLPCLimitInAmpere(const EEBus::Data::ActiveStateValue& limit) const;
    void GetLimitsForScopeType(const QList<cZezCurrentlimit>& limits, Hems::data::PhaseLimits& phases,
                               zez_datagram::ScopeType::Value scope) const;
    void GetDisChargeLimits(const QList<cZezCurrentlimit>& limits, Hems::data::PhaseLimits& phases) const;
    void GetOSCEVLimits(const QList<cZezCurrentlimit>& limits, Hems::data::PhaseLimits& phases) const;
    void GetOPEVLimits(const QList<cZezCurrentlimit>& limits, Hems::data::PhaseLimits& phases) const;
    int GetPhaseForLimit(const cZezCurrentlimit& limit) const;
    static void FillPhaseValues(Hems::data::Limit& target, const cZezCurrentlimit& limit, const QString& phase);

signals:
    void LoadControlAvailabilityUpdate(bool available);
    void LoadLimitUpdate(QString json_loadLimits);
    void LPCLimitUpdate(QString LPCLimitInWatt);

public slots:
    void onUpdateDatabaseData(int databaseUpdateId);
    void onTimer();
    void onHemsDisconnectedTimeout();

private:
    void updateLPCValues();
    void updateLimitFromEEBus();
    void switchToLPCState(eLPCState next);
    void onLeaveLPCState(eLPCState old);
    void onEnterLPCState(eLPCState next);
    void ActivateFailSafeLPCSetting();
    void announceAvailabilityWithDelay();

    // Held by reference: the provider must outlive this object.
    IEEBusDataProvider& m_provider;
    // Must stay declared before the timers. Members are initialized in declaration order, and the
    // four timers below are made from this clock; on destruction it goes after the elapsed timers
    // that refer to it.
    std::shared_ptr<ILpcClock> m_clock;
    bool m_hemsDisconnectedTimeoutConfigured = false;
    std::unique_ptr<libCommon::ITimer> m_hemsDisconnectedTimer;
    std::unique_ptr<libCommon::ITimer> m_lpcTimer;
    CLpcElapsed m_failsafeTimer;
    CLpcElapsed m_limitTimer;
    eLPCState m_state = Init;
    // The limit in force, from the manager or from the fail-safe values; its value is meaningful
    // only while active is set.
    EEBus::Data::ActiveLimitValue m_lpcLimit;
};
