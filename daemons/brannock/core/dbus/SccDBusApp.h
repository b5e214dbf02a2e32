#pragma once
// The application object behind the served SECC interface: its properties read the store
// and a few components, its writable properties write the store, its dispatcher turns store
// updates into the interface's signals, and its slots are the interface's methods. Lives in
// the main thread; the adaptor CDBusService forwards to it by name.

#include "states/phase/iPhaseSwitchApp.h"

#include "smartcharge/SmartChargingTypes.h"

#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QTimer>

#include <memory>

class iDatabase;
class cSystemLimits;
class cZQMaxCurrent;
class ChargeProfileStack;
class SmartChargingLimitCtrl;
class LocalProfileGenerator;
class cTariffSheriff;
namespace tariff {
class cTableSourceHandler;
}
class CDBusService;

namespace PersClient {
class iVaultClient;
}
namespace libCommon {
class ITimeProvider;
}
namespace V2G::GridSettings {
class cGridSettingsManager;
}

class SccDBusApp : public iPhaseSwitchApp
{
    Q_OBJECT
    Q_PROPERTY(int ActiveSession READ ActiveSession)
    Q_PROPERTY(int ChargeState READ ChargeState)
    Q_PROPERTY(int StateOfCharge READ StateOfCharge)
    Q_PROPERTY(QString PEID READ PEID)
    Q_PROPERTY(QString json_ConnectedCarDetails READ json_ConnectedCarDetails)
    Q_PROPERTY(QString json_ACEnergySingleDemand READ json_ACEnergySingleDemand)
    Q_PROPERTY(QString json_ACPowerPlan READ json_ACPowerPlan)
    Q_PROPERTY(QString json_CurrentCableInformation READ json_CurrentCableInformation)
    Q_PROPERTY(QString json_carMinMaxPwm READ json_carMinMaxPwm)
    Q_PROPERTY(QString json_powerLimitReason READ json_powerLimitReason)
    Q_PROPERTY(bool propAuthorizationTimeExceeded READ propAuthorizationTimeExceeded)
    Q_PROPERTY(int propAuthorizationType READ propAuthorizationType)
    Q_PROPERTY(bool propAutoDimmingAllow READ propAutoDimmingAllow WRITE setPropAutoDimmingAllow)
    Q_PROPERTY(int propBacklightLevel READ propBacklightLevel WRITE setPropBacklightLevel)
    Q_PROPERTY(int propBacklightMaxLevel READ propBacklightMaxLevel)
    Q_PROPERTY(QString propCSOProfiles READ propCSOProfiles)
    Q_PROPERTY(QString propCableChangedSinceLastBoot READ propCableChangedSinceLastBoot)
    Q_PROPERTY(QString propCarMacAddress READ propCarMacAddress)
    Q_PROPERTY(int propChargeDuration READ propChargeDuration)
    Q_PROPERTY(QString propChargeParamEV READ propChargeParamEV)
    Q_PROPERTY(uint propChargeSessionTimeCharged READ propChargeSessionTimeCharged)
    Q_PROPERTY(int propChargeType READ propChargeType)
    Q_PROPERTY(QString propChargingRestrictions READ propChargingRestrictions)
    Q_PROPERTY(double propConsolidatedMaxCurrentLimit READ propConsolidatedMaxCurrentLimit)
    Q_PROPERTY(uint propCummulativeChargeDuration READ propCummulativeChargeDuration)
    Q_PROPERTY(QString propCurrentCost READ propCurrentCost)
    Q_PROPERTY(double propCurrentTariff READ propCurrentTariff)
    Q_PROPERTY(QString propCurrentTariffPrice READ propCurrentTariffPrice)
    Q_PROPERTY(QString propCurrentUserSetTime READ propCurrentUserSetTime WRITE setPropCurrentUserSetTime)
    Q_PROPERTY(bool propDisplayActive READ propDisplayActive)
    Q_PROPERTY(QString propEMSProfiles READ propEMSProfiles)
    Q_PROPERTY(int propEvChargeMode READ propEvChargeMode)
    Q_PROPERTY(bool propEvChargingWithTables READ propEvChargingWithTables)
    Q_PROPERTY(QString propEvseMacAddress READ propEvseMacAddress)
    Q_PROPERTY(QString propGridConfigurationSettings READ propGridConfigurationSettings)
    Q_PROPERTY(QString propGridDefaultSettings READ propGridDefaultSettings)
    Q_PROPERTY(QString propGridRegulation READ propGridRegulation)
    Q_PROPERTY(bool propGridSettingsEnabled READ propGridSettingsEnabled WRITE setPropGridSettingsEnabled)
    Q_PROPERTY(uint propHMICurrentLimit READ propHMICurrentLimit WRITE setPropHMICurrentLimit)
    Q_PROPERTY(uint propHmiCurrentMaxLimit READ propHmiCurrentMaxLimit)
    Q_PROPERTY(uint propHmiCurrentMinLimit READ propHmiCurrentMinLimit)
    Q_PROPERTY(bool propIsV2GPLCEnabled READ propIsV2GPLCEnabled)
    Q_PROPERTY(QString propLocalProfiles READ propLocalProfiles)
    Q_PROPERTY(double propMinimumCurrentLimit READ propMinimumCurrentLimit)
    Q_PROPERTY(int propPVExcessMode READ propPVExcessMode WRITE setPropPVExcessMode)
    Q_PROPERTY(QString propPhaseSwitchInfo READ propPhaseSwitchInfo)
    Q_PROPERTY(int propPlugDuration READ propPlugDuration)
    Q_PROPERTY(QString propPowerStatusEVUpdated READ propPowerStatusEVUpdated)
    Q_PROPERTY(int propQCALinkState READ propQCALinkState)
    Q_PROPERTY(QString propSECCPibFileInfo READ propSECCPibFileInfo)
    Q_PROPERTY(bool propSeccIsInitialized READ propSeccIsInitialized)
    Q_PROPERTY(double propSessionEnergy READ propSessionEnergy)
    Q_PROPERTY(double propSessionEnergyV2G READ propSessionEnergyV2G)
    Q_PROPERTY(int propStartSOC READ propStartSOC)
    Q_PROPERTY(bool propSuspendEVSE READ propSuspendEVSE)
    Q_PROPERTY(double propSysHwCurrentLimit READ propSysHwCurrentLimit)
    Q_PROPERTY(int propTargetSOC READ propTargetSOC)
    Q_PROPERTY(QString propTariffDataSource READ propTariffDataSource)
    Q_PROPERTY(bool propTariffRequested READ propTariffRequested)
    Q_PROPERTY(bool propTariffWriteable READ propTariffWriteable)
    Q_PROPERTY(bool propZQBPTSessionActive READ propZQBPTSessionActive)
    Q_PROPERTY(bool propVasAvailable READ propVasAvailable)
    Q_PROPERTY(bool propisGridSettingsToBeDisplayed READ propisGridSettingsToBeDisplayed)
    // Served switches without a function: read false, a write changes nothing.
    Q_PROPERTY(bool propBiDirectionalChargingEnabled READ switchedOff WRITE ignoreSwitch)
    Q_PROPERTY(bool propRFIDReaderEnabled READ switchedOff WRITE ignoreSwitch)
    // Inside the daemon only.
    Q_PROPERTY(bool AutoUpdate READ AutoUpdate WRITE setAutoUpdate)
    Q_PROPERTY(bool AutoInstallation READ AutoInstallation WRITE setAutoInstallation)
    Q_PROPERTY(int chargingPower READ chargingPower)
    Q_PROPERTY(QString propClockSource READ propClockSource)
    Q_PROPERTY(QString json_UpdateParams READ json_UpdateParams WRITE setJson_UpdateParams)
    Q_PROPERTY(uint propTimeSource READ propTimeSource)
    Q_PROPERTY(QString propCurrentTime READ propCurrentTime)

public:
    // clock: the time of profile evaluation; the process's own clock when none is given.
    // The tariff controller gets the profile stack and hears of new OCPP profiles; it must not
    // outlive this object's stack unless the stack is taken back (the destructor does).
    SccDBusApp(const QDBusConnection& connection, iDatabase& database, cSystemLimits& systemLimits,
               tariff::cTableSourceHandler& tableSource, PersClient::iVaultClient& persistency,
               cTariffSheriff& tariffSheriff, V2G::GridSettings::cGridSettingsManager& gridSettings,
               const libCommon::ITimeProvider* clock = nullptr);
    ~SccDBusApp() override;

    bool registerDBusObject();
    void initDBus();
    const QTimer& initDelayTimer() const { return m_initDelayTimer; }
    ChargeProfileStack& profileStack() { return *m_profileStack; }

    int ActiveSession() const;
    int ChargeState() const;
    int StateOfCharge() const;
    QString PEID() const;
    QString json_ConnectedCarDetails() const;
    QString json_ACEnergySingleDemand() const;
    QString json_ACPowerPlan() const;
    QString json_CurrentCableInformation() const;
    QString json_carMinMaxPwm() const;
    QString json_powerLimitReason() const;
    bool propAuthorizationTimeExceeded() const;
    int propAuthorizationType() const;
    bool propAutoDimmingAllow() const;
    void setPropAutoDimmingAllow(bool allowed);
    int propBacklightLevel() const;
    void setPropBacklightLevel(int level);
    int propBacklightMaxLevel() const;
    QString propCSOProfiles() const;
    QString propCableChangedSinceLastBoot() const;
    QString propCarMacAddress() const;
    int propChargeDuration() const;
    QString propChargeParamEV() const;
    uint propChargeSessionTimeCharged() const;
    int propChargeType() const;
    QString propChargingRestrictions() const;
    double propConsolidatedMaxCurrentLimit() const;
    uint propCummulativeChargeDuration() const;
    QString propCurrentCost() const;
    double propCurrentTariff() const;
    QString propCurrentTariffPrice() const;
    QString propCurrentUserSetTime() const;
    void setPropCurrentUserSetTime(const QString& text);
    bool propDisplayActive() const;
    QString propEMSProfiles() const;
    int propEvChargeMode() const;
    bool propEvChargingWithTables() const;
    QString propEvseMacAddress() const;
    QString propGridConfigurationSettings() const;
    QString propGridDefaultSettings() const;
    QString propGridRegulation() const;
    bool propGridSettingsEnabled() const;
    void setPropGridSettingsEnabled(bool enabled);
    uint propHMICurrentLimit() const;
    void setPropHMICurrentLimit(uint limit);
    uint propHmiCurrentMaxLimit() const;
    uint propHmiCurrentMinLimit() const;
    bool propIsV2GPLCEnabled() const;
    QString propLocalProfiles() const;
    double propMinimumCurrentLimit() const;
    int propPVExcessMode() const;
    void setPropPVExcessMode(int mode);
    QString propPhaseSwitchInfo() const;
    int propPlugDuration() const;
    QString propPowerStatusEVUpdated() const;
    int propQCALinkState() const;
    QString propSECCPibFileInfo() const;
    bool propSeccIsInitialized() const;
    double propSessionEnergy() const;
    double propSessionEnergyV2G() const;
    int propStartSOC() const;
    bool propSuspendEVSE() const;
    double propSysHwCurrentLimit() const;
    int propTargetSOC() const;
    QString propTariffDataSource() const;
    bool propTariffRequested() const;
    bool propTariffWriteable() const;
    bool propZQBPTSessionActive() const;
    bool switchedOff() const { return false; }
    void ignoreSwitch(bool) {}
    bool propVasAvailable() const;
    bool propisGridSettingsToBeDisplayed() const;
    bool AutoUpdate() const;
    bool AutoInstallation() const;
    int chargingPower() const;
    QString propClockSource() const { return QString(); }
    QString json_UpdateParams() const;
    void setJson_UpdateParams(const QString& text);
    uint propTimeSource() const;
    QString propCurrentTime() const;

    bool checkPhaseSwitchPossible(int phases);
    bool allClientsAcknowledged() const;
    bool isPhaseSwitchImpossible() const override { return m_phaseSwitchImpossible; }
    void persistencyInitialized();
    void notifyProfilesChanged(int source);
    void signalNewChargingSchedule();
    void GenerateDefaultCompositeSchedule(libsmartcharge::CompositeSchedule& compScheduleForDbus, uint durationSec,
                                          bool isWatt);
    void evaluateProfilesNow();
    void clearCsoPurpose3Profiles();

public slots:
    // The interface's methods, in the order of its description.
    void sendDefaultTariff();
    void registerTarrowClient(const QString& ClientName);
    void ackSleep(const QString& ClientName, const bool& ClientState);
    void methGetQCALinkStatus();
    void methSetQCAPibFile(const QString& interface, const QString& filename);
    void methSetIsV2GPLCEnabled(bool mode);
    void methStartSimulationMode();
    void methStopSimulationMode();
    void methEnableDisableVAS(bool mode);
    QString methSeccGetZQBPTCurrent();
    QString GetExternalChargingProfiles();
    void SetOCPPChargingScheduleStack(const QString& ChargingScheduleStack);
    bool methTriggerPhaseSwitch(int phaseNumber) override;
    bool methRequestPhaseSwitch(int phaseNumber) override;
    void methTriggerAutomaticPhaseSwitch() override;
    bool addChargingProfile(const QString& profile, int source);
    bool clearChargingProfiles(const QString& profile, int source);
    QString getCompositeSchedule(int duration, bool includeExternal, bool inWatt, bool includeCSO);
    bool methCustomGridSettings(const QString& json_CustomGridSettings);
    void updateGridRegulation(const QString& json_updateRequest);

    void onDatabaseUpdate(int dataUpdateId);
    void initDBusDelayExpired();
    void setAutoUpdate(bool value);
    void setAutoInstallation(bool value);
    void currentCableChanged(uint oldVal, uint newVal);
    void onInitalCableDetected();
    void onPhaseSwitchImpossibleChanged(bool impossible);

signals:
    void sccDbusAppEvent(int event);
    void sccDbusPowerEvent(int event);
    void chargingStateChanged(int state);
    void autoUpdateChanged();
    void propertyChanged(const QString& name);
    void sigSECC_ACEnergySingleDemand(const QString& json_ACEnergySingleDemand);
    void stateOfChargeChanged(int level);
    void sigSeccAuthorizationType(int AuthorizationType);
    void sigSeccAuthorizationTimeExceeded(bool propAuthorizationTimeExceeded);
    void departureTimeChanged(const QString& time);
    void energyDemandChanged(double energy);
    void powerPlanChanged(const QString& plan);
    void powerLimitReasonChanged(const QString& json_powerLimitReason);
    void sigUpdateQCALinkState();
    void sigSECC_SysHwCurrLimit(double propSysHwCurrentLimit);
    void sigSECC_MinimumCurrentLimit(double propMinimumCurrentLimit);
    void sigDisplayActivitiyChanged(bool propDisplayActive);
    void sigCableCombinationChanged();
    void sigChargeType(int sigChargeType);
    void sigConsolidatedMaxCurrentLimit(double propConsolidatedMaxCurrentLimit);
    void sigChargingRestrictionsChanged(const QString& propChargingRestrictions);
    void sigTableUpdateRequired(bool propUpdateRequired);
    void sigEvChargingWithTablesChanged(bool propEvChargingWithTables);
    void json_ConnectedCarDetailsChanged(const QString& name);
    void carMinMaxPWMChanged(const QString& minMaxObject);
    void sigInitialCableDetected();
    void sigPropHMICurrentLimitChanged(int hmiCurrentLimit);
    void sigHmiCurrentCableChanged(uint oldMax, uint newMax);
    void sigHmiCurrentMaxLimitChanged(uint max);
    void sigHmiCurrentMinLimitChanged(uint min);
    void sigIsV2GPLCEnabledChanged(bool propIsV2GPLCEnabled);
    void sigSetV2GPLCDbusEvent(bool mode);
    void sigSetQCAPibFileDbusEvent(const QString& interface, const QString& filename);
    void sigSessionEnergyChanged(double propSessionEnergy);
    void sigSessionEnergyV2GChanged(double propSessionEnergy);
    void sigCummaltiveChargingTimeChanged(uint propCummulativeChargeDuration);
    void sigZQBPTSessionActive(bool propZQBPTSessionActive);
    void sigPVExcessModeChanged(int propPVExcessMode);
    void sigEVChargingNeeds(const QString& EVChargingNeeds);
    void sigTriggerPhaseSwitch(int phaseNumber);
    void sigTriggerAutomaticPhaseSwitch();
    void sigPhaseSwitchInfoChanged(const QString& phaseSwitchInfo);
    void sigChargingProfilesChanged();
    void sigGridRegulationProfileChanged();
    void sigTriggerRenegotiation();
    void sigLocalProfilesChanged(const QString& profileList);
    void sigEMSProfilesChanged(const QString& profileList);
    void sigCSOProfilesChanged(const QString& profileList);
    void sigEvChargeModeChanged(int EvChargeMode);
    void sigSuspendEVSE(bool propSuspendEVSE);
    void sigV2GGridConfigurationsUpdated();
    void sigGridSettingsEnabledChanged(bool isGridSettingsEnabled);
    void sigGridRegulationChanged(const QString& json_gridRegulation);
    void sigPowerStatusEVChanged();
    void sigChargeParamEVUpdated(const QString& propChargeParamEV);
    void sigVasAvailable(bool vasAvailable);
    void sigBapLEDColourCode(const QString& bapLedColourCode);
    void sigSECC_ACPowerPlan(const QString& json_ACPowerPlan);
    void sigUpdateGridRegulationReq(const QString& json);

private:
    QString profileList(int source) const;
    bool dispatchVas(int dataUpdateId);

    QDBusConnection m_connection;
    QMap<QString, bool> m_powerControlClients;
    PersClient::iVaultClient& m_persistency;
    iDatabase& m_database;
    cSystemLimits& m_systemLimits;
    tariff::cTableSourceHandler& m_tableSource;
    cTariffSheriff& m_tariffSheriff;
    V2G::GridSettings::cGridSettingsManager& m_gridSettings;
    CDBusService* m_adaptor = nullptr;
    cZQMaxCurrent& m_zqMaxCurrent;
    QTimer m_initDelayTimer;
    std::unique_ptr<libCommon::ITimeProvider> m_ownClock;
    const libCommon::ITimeProvider& m_clock;
    std::unique_ptr<ChargeProfileStack> m_profileStack;
    SmartChargingLimitCtrl* m_limitCtrl = nullptr;
    std::unique_ptr<LocalProfileGenerator> m_localProfiles;
    bool m_phaseSwitchImpossible = false;
};
