#pragma once
// The one list of the SECC store's values, in interface order. Each row gives the value's
// name, type, default, guard (ATOMIC, MUTEX, or LAZY: a mutex and a getter of its own),
// notification (ALWAYS, CHANGE, NEVER, or OWN / OWN_SILENT for setters with rules of their
// own) and update id (172 when it sends none).
// iDatabase, cDatabase and the store's table test are generated from it.
//
//   V(Name, Type, Default, Guard, Mode, Id)   a value with setter and getter
//   D(Name, Type, Id)                         a derived value, getter only
//   B(Name)                                   a text read from the brand object, getter only

#define BRANNOCK_STORE_VALUES(V, D, B)                                                                              \
    V(ICanCurrentLimit, iCan::data::CICanCurrentLimit, iCan::data::CICanCurrentLimit(), MUTEX, CHANGE, 0)          \
    V(ICanOtpParameters, iCan::data::CICanPwrOtpParam, iCan::data::CICanPwrOtpParam(), MUTEX, ALWAYS, 1)           \
    V(ActualPhaseTerminals, int, 0, ATOMIC, CHANGE, 2)                                                             \
    V(RecommendedTotalPower, int, 0, ATOMIC, CHANGE, 3)                                                            \
    V(PhaseSwitchRequest, int, 0, ATOMIC, CHANGE, 4)                                                               \
    V(PhaseSwitchInfo, QJsonObject, QJsonObject(), MUTEX, CHANGE, 5)                                               \
    V(PhaseSwitchEnabled, bool, false, ATOMIC, CHANGE, 6)                                                          \
    V(AutoPhaseSwitchEnabled, bool, false, ATOMIC, CHANGE, 7)                                                      \
    V(PhaseSwitchPending, bool, false, ATOMIC, CHANGE, 8)                                                          \
    V(AutoPhaseSwitchAllowed, bool, true, ATOMIC, CHANGE, 9)                                                       \
    V(PowerDeliveryWasOnBefore, bool, false, ATOMIC, CHANGE, 10)                                                   \
    V(ICanActualCurrents, IcanEnergy, IcanEnergy(), MUTEX, CHANGE, 11)                                             \
    V(EnergyFlow, int, 0, ATOMIC, CHANGE, 12)                                                                      \
    V(CurrentUsedNumberOfPhases, int, 0, ATOMIC, CHANGE, 13)                                                       \
    V(SeccHlcRequest, bool, false, ATOMIC, OWN, 77)                                                                \
    V(ICanCarCable, bool, false, ATOMIC, ALWAYS, 14)                                                               \
    V(SuspendEVSE, bool, false, ATOMIC, CHANGE, 64)                                                                \
    V(ICanEVSEState, int, 0, ATOMIC, ALWAYS, 16)                                                                   \
    V(ICanSystemState, int, 0, ATOMIC, ALWAYS, 17)                                                                 \
    V(ICanChargeLock, bool, false, ATOMIC, CHANGE, 18)                                                             \
    V(IcanPhaseDetectedL1, bool, false, ATOMIC, CHANGE, 19)                                                        \
    V(IcanPhaseDetectedL2, bool, false, ATOMIC, CHANGE, 20)                                                        \
    V(IcanPhaseDetectedL3, bool, false, ATOMIC, CHANGE, 21)                                                        \
    V(SeccPowerDeliveryOn, bool, false, ATOMIC, OWN, 78)                                                           \
    V(SeccHlcCpSetStateF, bool, false, ATOMIC, OWN, 79)                                                            \
    V(FatalDTCActive, bool, false, ATOMIC, NEVER, 172)                                                             \
    V(EepHlcPncTls, bool, true, ATOMIC, NEVER, 172)                                                                \
    V(SystemMinimalCurrentValue, double, 0.0, MUTEX, CHANGE, 66)                                                   \
    V(SysHwCurrLimit, double, 0.0, MUTEX, OWN, 59)                                                                 \
    V(HMICurrentLimit, int, -2, ATOMIC, CHANGE, 22)                                                                \
    V(UpdateState, int, -1, ATOMIC, CHANGE, 24)                                                                    \
    V(HEMSLoadLimits, QJsonArray, QJsonArray(), MUTEX, CHANGE, 27)                                                 \
    V(HEMSLoadControlAvailable, bool, false, ATOMIC, CHANGE, 28)                                                   \
    V(ConnectedCarDetails, QJsonObject, QJsonObject(), MUTEX, ALWAYS, 29)                                          \
    V(CurrentCountry, QString, QString(), MUTEX, ALWAYS, 30)                                                       \
    V(SeccStartedByNormalBoot, bool, false, ATOMIC, ALWAYS, 31)                                                    \
    V(V2GGridConfigurationsUpdated, bool, false, ATOMIC, ALWAYS, 32)                                               \
    V(GridSettingsEnabled, bool, false, ATOMIC, ALWAYS, 33)                                                        \
    V(OnBoarding, bool, false, ATOMIC, ALWAYS, 34)                                                                 \
    V(GridCodeV2GParametersChanged, bool, false, ATOMIC, ALWAYS, 35)                                               \
    V(GridSettingsToBeDisplayed, bool, false, ATOMIC, ALWAYS, 36)                                                  \
    V(FactoryResetMethodStored, int, 0, ATOMIC, ALWAYS, 37)                                                        \
    V(FactoryResetMethod, int, 0, ATOMIC, NEVER, 172)                                                              \
    V(EVChargingNeeds, QJsonObject, QJsonObject(), MUTEX, ALWAYS, 39)                                              \
    V(ACPowerPlan, QJsonArray, QJsonArray(), MUTEX, ALWAYS, 40)                                                    \
    V(EVCCID, QString, QString(), MUTEX, ALWAYS, 41)                                                               \
    V(EVSEMacAddress, QString, QString(), MUTEX, ALWAYS, 42)                                                       \
    V(WebTariffTable, QJsonArray, QJsonArray(), MUTEX, ALWAYS, 44)                                                 \
    V(HEMSPowerTable, QJsonArray, QJsonArray(), MUTEX, ALWAYS, 45)                                                 \
    V(HEMSTariffTable, QJsonArray, QJsonArray(), MUTEX, ALWAYS, 46)                                                \
    V(PowerLimitReason, QJsonObject, QJsonObject(), MUTEX, ALWAYS, 47)                                             \
    V(CurrentTariffSource, QString, QString(), MUTEX, ALWAYS, 49)                                                  \
    V(TariffRequested, bool, false, ATOMIC, CHANGE, 50)                                                            \
    V(TariffWriteable, bool, false, ATOMIC, CHANGE, 51)                                                            \
    V(BackendTariffAvailable, bool, false, ATOMIC, ALWAYS, 52)                                                     \
    V(HEMSCoordinatedChargingAvailable, bool, false, ATOMIC, CHANGE, 53)                                           \
    V(ThermoDecreaseValue, double, 0.0, MUTEX, CHANGE, 54)                                                         \
    V(QCALinkState, int, 255, ATOMIC, NEVER, 172)                                                                  \
    V(AutoUpdate, bool, false, ATOMIC, CHANGE, 55)                                                                 \
    V(AutoInstallation, bool, false, ATOMIC, CHANGE, 56)                                                           \
    V(EvChargingWithTables, bool, false, ATOMIC, ALWAYS, 58)                                                       \
    V(SeccAuthorizationTimeExceeded, bool, false, ATOMIC, CHANGE, 61)                                              \
    V(ChargingAllowed, bool, false, ATOMIC, CHANGE, 62)                                                            \
    V(AuthorizedManually, bool, false, ATOMIC, CHANGE, 63)                                                         \
    V(FreeCharging, bool, false, ATOMIC, CHANGE, 65)                                                               \
    V(ChargeStateActive, bool, false, ATOMIC, CHANGE, 67)                                                          \
    V(PwrStateReprogramming, bool, false, ATOMIC, CHANGE, 69)                                                      \
    V(KomStateReprogramming, bool, false, ATOMIC, CHANGE, 70)                                                      \
    V(KomStartProgramming, bool, false, ATOMIC, CHANGE, 71)                                                        \
    V(HLCAllowed, bool, false, ATOMIC, CHANGE, 72)                                                                 \
    V(EepHlcGlobalEnabled, bool, true, ATOMIC, OWN, 73)                                                            \
    V(EepSystemBrandId, int, 0, ATOMIC, CHANGE, 74)                                                                \
    V(IcanErrICAN, bool, false, ATOMIC, OWN, 75)                                                                   \
    V(DisplayActive, bool, true, ATOMIC, CHANGE, 76)                                                               \
    V(SendDefaultTariff, bool, false, ATOMIC, NEVER, 172)                                                          \
    V(IsSessionPaused, bool, false, ATOMIC, CHANGE, 80)                                                            \
    V(LastCable, QString, QString(), MUTEX, ALWAYS, 81)                                                            \
    V(CurrentUserSetTime, QDateTime, QDateTime(), MUTEX, ALWAYS, 89)                                               \
    V(TimeSource, int, 0, ATOMIC, ALWAYS, 91)                                                                      \
    V(TimeInformation, QString, QString(), MUTEX, CHANGE, 92)                                                      \
    V(ChargeType, int, 0, MUTEX, CHANGE, 96)                                                                       \
    V(HlcLimitation, bool, false, ATOMIC, CHANGE, 97)                                                              \
    V(MaxCurrentSheriffEnabled, bool, false, ATOMIC, CHANGE, 98)                                                   \
    V(SeccAuthorizationType, int, 0, MUTEX, CHANGE, 108)                                                           \
    V(ActiveSession, int, 0, ATOMIC, CHANGE, 109)                                                                  \
    V(PlugSession, qint64, 0, ATOMIC, CHANGE, 113)                                                                 \
    V(GridHz, double, 35.0, MUTEX, CHANGE, 114)                                                                    \
    V(ChargeState, int, 0, MUTEX, CHANGE, 110)                                                                     \
    V(PEID, QString, QString(), LAZY, CHANGE, 111)                                                                \
    V(StateOfCharge, int, -1, ATOMIC, CHANGE, 112)                                                                 \
    V(ChargingRestrictions, QString, QString(), MUTEX, CHANGE, 99)                                                 \
    V(ConsolidatedMaxCurrentLimit, double, 0.0, MUTEX, CHANGE, 100)                                                \
    V(ZQBPTSessionActive, bool, false, ATOMIC, CHANGE, 101)                                                        \
    V(EvseOwnCurrentAvail, bool, false, ATOMIC, ALWAYS, 103)                                                       \
    V(HEMSBillingAvailable, bool, false, ATOMIC, ALWAYS, 128)                                                      \
    V(TableUpdateRequired, bool, false, ATOMIC, CHANGE, 104)                                                       \
    V(CurrentTariffPrice, QString, QString(), MUTEX, CHANGE, 105)                                                  \
    D(CarMinMaxPwm, CarMinMaxPwm, 106)                                                                             \
    V(SeccIsInitialized, bool, false, ATOMIC, ALWAYS, 107)                                                         \
    V(IsV2GPLCEnabled, bool, false, ATOMIC, CHANGE, 118)                                                           \
    V(SECCPibFileInfo, QJsonObject, QJsonObject(), MUTEX, NEVER, 172)                                              \
    V(HmiCurrentMinLimit, int, 0, ATOMIC, CHANGE, 115)                                                             \
    V(HmiCurrentMaxLimit, int, 0, ATOMIC, CHANGE, 116)                                                             \
    V(InhibitAuthorization, bool, false, ATOMIC, NEVER, 172)                                                       \
    V(HemsWakeUpCarEnabled, bool, true, ATOMIC, CHANGE, 120)                                                       \
    V(StartSOC, int, -1, ATOMIC, ALWAYS, 121)                                                                      \
    V(EVSEMaxCurrent, double, 0.0, MUTEX, ALWAYS, 122)                                                             \
    V(VehicleMinCurrent, double, 0.0, MUTEX, NEVER, 172)                                                          \
    V(ICanMeterG2VSum, double, 0.0, MUTEX, CHANGE, 124)                                                            \
    V(ICanMeterV2GSum, double, 0.0, MUTEX, CHANGE, 125)                                                            \
    V(SessionEnergyG2VSum, double, 0.0, MUTEX, CHANGE, 126)                                                        \
    V(SessionEnergyV2GSum, double, 0.0, MUTEX, CHANGE, 127)                                                        \
    V(HemsBill, QString, QString(), MUTEX, CHANGE, 129)                                                            \
    V(RawWebTariffTable, QJsonArray, QJsonArray(), MUTEX, CHANGE, 130)                                             \
    V(WaitForHEMS, bool, true, ATOMIC, ALWAYS, 131)                                                                \
    V(PwrIdentHW, QString, QString(), MUTEX, CHANGE, 134)                                                          \
    V(KomIdentHW, QString, QString(), MUTEX, CHANGE, 135)                                                          \
    V(ICanSleepRequest, bool, false, ATOMIC, ALWAYS, 136)                                                          \
    V(HlcAppState, int, 0, ATOMIC, OWN_SILENT, 172)                                                                \
    V(ChargingActive, bool, false, ATOMIC, CHANGE, 139)                                                            \
    V(MeterEnergyImported, double, -1.0, MUTEX, ALWAYS, 140)                                                       \
    V(MeterEnergyExported, double, -1.0, MUTEX, ALWAYS, 141)                                                       \
    V(MeterState, int, 0, MUTEX, CHANGE, 142)                                                                      \
    V(OCPPType, int, 0, MUTEX, CHANGE, 144)                                                                        \
    V(OCPPMaxChargingCurrentLimit, ocpp::data::CChargingCurrentLimit, ocpp::data::CChargingCurrentLimit(), MUTEX,  \
      CHANGE, 143)                                                                                                 \
    V(AccessMode, int, 3, ATOMIC, NEVER, 172)                                                                      \
    V(PrivateEnvEnabled, bool, false, ATOMIC, NEVER, 172)                                                          \
    V(PVExcessMode, int, 0, MUTEX, CHANGE, 145)                                                                    \
    V(PVChargingAllowed, bool, false, ATOMIC, CHANGE, 146)                                                         \
    V(EVChargingSchedule, libsmartcharge::ChargingSchedule, libsmartcharge::ChargingSchedule(), MUTEX, ALWAYS,     \
      147)                                                                                                         \
    V(VehicleCableCurrent, int, 0, ATOMIC, ALWAYS, 148)                                                            \
    V(SmartChargingLimit, double, -1.0, MUTEX, CHANGE, 149)                                                        \
    V(SmartChargingLimitWatt, double, -1.0, MUTEX, CHANGE, 150)                                                    \
    V(GridRegulationRampCurrentLimit, std::optional<double>, std::nullopt, MUTEX, CHANGE, 151)                     \
    V(LPCLimit, std::optional<double>, std::nullopt, MUTEX, CHANGE, 152)                                           \
    V(V2GPublicHashes, V2G::CertificateHash, V2G::CertificateHash(), MUTEX, NEVER, 172)                            \
    V(V2GPrivateHashes, V2G::CertificateHash, V2G::CertificateHash(), MUTEX, NEVER, 172)                           \
    V(SeccCertificateType, int, 255, MUTEX, NEVER, 172)                                                            \
    V(ContractCertificateResFromOCPP, QString, QString(), MUTEX, CHANGE, 154)                                      \
    V(KoramId, QString, QString(), MUTEX, CHANGE, 155)                                                             \
    V(EvChargeMode, int, 0, ATOMIC, CHANGE, 153)                                                                   \
    V(OCPPServiceState, int, 0, ATOMIC, NEVER, 172)                                                                \
    V(EVSEPowerParam, cILFEVSEPowerParam, cILFEVSEPowerParam(), MUTEX, ALWAYS, 156)                                \
    B(CurrentBrandName)                                                                                            \
    V(HighestChargingProfileId, int, 0, ATOMIC, NEVER, 172)                                                        \
    V(ModbusMaxCurrentLimit, std::optional<double>, std::nullopt, MUTEX, CHANGE, 157)                              \
    V(GridAllowance, GridAllowance, GridAllowance(), MUTEX, CHANGE, 158)                                           \
    V(GridSettingsChargingAllowed, bool, false, ATOMIC, CHANGE, 159)                                               \
    V(FactoryResetOngoing, bool, false, ATOMIC, NEVER, 172)                                                        \
    V(RebootReason, int, 0, ATOMIC, CHANGE, 160)                                                                   \
    V(VasAvailable, bool, false, ATOMIC, CHANGE, 161)                                                              \
    V(VASEnabled, bool, true, ATOMIC, NEVER, 172)                                                                  \
    V(EVVin, cILFEVVin, cILFEVVin(), MUTEX, ALWAYS, 162)                                                           \
    V(EVChargeParam, cILFEVChargeParam, cILFEVChargeParam(), MUTEX, ALWAYS, 163)                                   \
    V(TargetSOC, int, 0, ATOMIC, NEVER, 172)                                                                       \
    V(EVPowerStatus, cILFEVPowerStatus, cILFEVPowerStatus(), MUTEX, ALWAYS, 164)                                   \
    V(BapLEDColour, int, 255, ATOMIC, NEVER, 172)                                                                  \
    V(BapLEDState, QString, QString(), MUTEX, NEVER, 172)                                                          \
    V(BapLEDColourCodeOverride, QString, QString(), MUTEX, ALWAYS, 165)                                            \
    V(FirstPowerParamRequest, bool, false, ATOMIC, NEVER, 172)                                                     \
    V(EVModel, cILFEVModel, cILFEVModel(), MUTEX, ALWAYS, 166)                                                     \
    V(PhaseSwitchSequenceDTCActive, bool, false, ATOMIC, NEVER, 172)                                               \
    V(GridSafeMode, bool, false, ATOMIC, CHANGE, 168)                                                              \
    V(GridUndervoltageActive, bool, false, ATOMIC, NEVER, 172)                                                     \
    V(GridRegulationConfig, CountryCfg, CountryCfg(), MUTEX, ALWAYS, 169)                                          \
    V(RampActive, bool, false, ATOMIC, CHANGE, 170)                                                                \
    V(RampScheduled, bool, false, ATOMIC, CHANGE, 171)                                                             \
    V(LastGridParametersSent, QString, QString(), MUTEX, NEVER, 172)

// The events of the store: operation, update id name and id, in interface order; S marks
// the simulation flag's getter, which sits among them.
#define BRANNOCK_STORE_EVENTS(E, S)                                                                                    \
    E(notifyPwrButtonPressed, PwrButtonPressed, 68)                                                                \
    E(notifyBcbToggleDetected, BcbToggleDetected, 82)                                                              \
    E(notifyBcbToggleStart, BcbToggleStart, 83)                                                                    \
    E(notifyBcbToggleStop, BcbToggleStop, 84)                                                                      \
    E(notifyNtpStart, NtpStart, 86)                                                                                \
    E(notifyNtpStop, NtpStop, 87)                                                                                  \
    E(startSimulation, StartSimulation, 93)                                                                        \
    E(stopSimulation, StopSimulation, 94)                                                                          \
    S(getSimulationMode)                                                                                           \
    E(notifyUserTimeSet, UserTimeSet, 95)                                                                          \
    E(notifyCloseV2GConnection, CloseV2GConnection, 117)                                                           \
    E(notifyHemsLoadLimitUpdated, HemsLoadLimitUpdated, 119)                                                       \
    E(notifyTimeSyncStopped, TimeSyncStopped, 123)                                                                 \
    E(notifyHemsRenegotiationRequested, HemsRenegotiationRequested, 132)                                           \
    E(notifyHemsCoordinatedChargingLost, HemsCoordinatedChargingLost, 133)
