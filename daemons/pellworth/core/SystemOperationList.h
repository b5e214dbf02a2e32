#pragma once
// The system-side operations cOpenAPIHandler overrides: update (core/UpdateOperations.cpp),
// settings (SettingsOperations.cpp), information (InformationOperations.cpp), access
// (AccessOperations.cpp), actions and confirmations (ActionOperations.cpp), as (name,
// parameters) for its declaration block.

// clang-format off
#define PELLWORTH_SYSTEM_OPERATIONS(X) \
    X(getSystemUpdateAvailable, ()) \
    X(getSystemUpdateInfo, ()) \
    X(getSystemUpdateProgress, ()) \
    X(getSystemUpdateAutoDownload, ()) \
    X(getSystemUpdateAutoUpdate, ()) \
    X(putSystemUpdateAutoDownload, (OpenAPI::OAIEnabled)) \
    X(putSystemUpdateAutoUpdate, (OpenAPI::OAIEnabled)) \
    X(postSystemUpdateDownload, ()) \
    X(postSystemUpdateExec, ()) \
    X(postSystemUpdateUploaded, (QString, QString, QString, QString, QString, QString)) \
    X(getSystemDateTime, ()) \
    X(getSystemDateTimeDateFormat, ()) \
    X(getSystemDateTimeTimeSourcesSelected, ()) \
    X(getSystemTemperatureUnitsSelected, ()) \
    X(getSystemDistanceUnitsSelected, ()) \
    X(getSystemTargetSocTimeUnitsSelected, ()) \
    X(getSystemLanguagesSelected, ()) \
    X(getSystemCountriesSelected, ()) \
    X(getSystemLedAutomaticLuminosityEnabled, ()) \
    X(getSystemLedLuminosity, ()) \
    X(getSystemEnergySaving, ()) \
    X(getSystemEnergySavingAvailable, ()) \
    X(getSystemGroundMonitoring, ()) \
    X(getSystemGroundMonitoringAvailable, ()) \
    X(getSystemSocketOutlet, ()) \
    X(getSystemEnergyManagementEnabled, ()) \
    X(putSystemDateTime, (OpenAPI::OAIDateTimeInfo)) \
    X(putSystemDateTimeDateFormat, (OpenAPI::OAIDateFormat)) \
    X(putSystemTemperatureUnitsSelected, (OpenAPI::OAITemperatureUnit)) \
    X(putSystemDistanceUnitsSelected, (OpenAPI::OAIDistanceUnit)) \
    X(putSystemTargetSocTimeUnitsSelected, (OpenAPI::OAITargetSoCTimeUnit)) \
    X(putSystemLanguagesSelected, (OpenAPI::OAISelectedLanguage)) \
    X(putSystemCountriesSelected, (OpenAPI::OAICountry)) \
    X(putSystemLedAutomaticLuminosityEnabled, (OpenAPI::OAIEnabled)) \
    X(putSystemLedLuminosity, (OpenAPI::OAILuminosity)) \
    X(putSystemEnergySaving, (OpenAPI::OAIEnabled)) \
    X(putSystemGroundMonitoring, (OpenAPI::OAIEnabled)) \
    X(putSystemSocketOutlet, (OpenAPI::OAISocketOutletWrite)) \
    X(putSystemEnergyManagementEnabled, (OpenAPI::OAIEnabled)) \
    X(getSystemElectronicTypeplate, ()) \
    X(getSystemDeviceState, ()) \
    X(getSystemDeviceTemperatures, ()) \
    X(getSystemCertificates, ()) \
    X(getSystemEnergyMeter, ()) \
    X(getSystemGridRelatedInformation, ()) \
    X(getApiSpecVersion, ()) \
    X(getSystemErrors, ()) \
    X(deleteSystemErrors, ()) \
    X(putSystemPasswordUser, (OpenAPI::OAIPasswordChange)) \
    X(putSystemPasswordTechnician, (OpenAPI::OAIPasswordChange)) \
    X(getJwtPukValidity, (QString)) \
    X(postJwtPukPassword, (QString, QString, QString)) \
    X(putEnableSshport, ()) \
    X(getProductionMode, ()) \
    X(putProductionMode, (OpenAPI::OAIProdModeEnabled)) \
    X(postSystemFactoryResetExec, ()) \
    X(postSystemInstallerResetExec, ()) \
    X(getSystemEnableCalibrationLawAvailable, ()) \
    X(getSystemEnableCalibrationLawEnable, ()) \
    X(putSystemEnableCalibrationLawEnable, ()) \
    X(getSystemOnboarding, ()) \
    X(putSystemOnboarding, ()) \
    X(getSystemDisclaimerConfirmed, ()) \
    X(putSystemDisclaimerConfirmed, ()) \
    X(putSystemHeartBeat, ())
// clang-format on

// Helpers of these operations, declared inside cOpenAPIHandler.
#define PELLWORTH_SYSTEM_MEMBERS \
public: \
    /* The web and installer resets (sysCtrl::eFactoryResetMethod 1 and 4): then(request, whether */ \
    /* it started) once the power controller has said whether one is possible. */ \
    void execFactoryReset(OpenAPI::OAIServerCodeGenApiRequest* request, unsigned method, \
                          std::function<void(OpenAPI::OAIServerCodeGenApiRequest*, bool)> then); \
\
private: \
    template <typename Member> \
    void runUpdateAction(Member member, const char* name); \
    void changePassword(const OpenAPI::OAIPasswordChange& change, bool technician); \
    void answerFailStatistic(OpenAPI::OAIServerCodeGenApiRequest* request);
