#pragma once
// The REST API's operations as one table, sorted by name (the order of the signals and slots).
// A row: X(name, method, path, input kind, parameters, argument names, reply kind, reply type).
// Input kinds: NONE, BODY (a model read from the JSON body), PATH (the templated value),
// PATH_BODY, HEADER (content_disposition), FILE_BODY (the whole body into a file element),
// EMPTY (empty texts and file elements, the body left for the handler). Reply kinds: SUCCESS
// (200, no body) or VALUE of the reply type. The request object, the handler base, the router
// and the tests all expand this one table.

#include <vantor/models/Models.h>

#include <QList>
#include <QString>

// clang-format off
#define VANTOR_OPERATIONS(X) \
    X(deleteConnectionEebusPaired, DELETE, "/api/v2/connection/eebus/paired/{eebusDeviceSki}", PATH, (QString eebus_device_ski), (eebus_device_ski), SUCCESS, void) \
    X(deleteConnectionOcpp, DELETE, "/api/v2/connection/ocpp", NONE, (), (), SUCCESS, void) \
    X(deleteConnectionWlanApConnected, DELETE, "/api/v2/connection/wlan-client/connected", NONE, (), (), SUCCESS, void) \
    X(deleteRfidCardsCard, DELETE, "/api/v2/rfid-cards/{rfidCardId}", PATH, (QString rfid_card_id), (rfid_card_id), SUCCESS, void) \
    X(deleteSystemErrors, DELETE, "/api/v2/system/errors", NONE, (), (), SUCCESS, void) \
    X(deleteVehicleImageAssignment, DELETE, "/api/v2/vehicles/{vehicleId}/image", PATH, (QString vehicle_id), (vehicle_id), SUCCESS, void) \
    X(deleteVehicleListVehicle, DELETE, "/api/v2/vehicles/{vehicleId}", PATH, (QString vehicle_id), (vehicle_id), SUCCESS, void) \
    X(events, GET, "/api/v2/events", NONE, (), (), VALUE, OpenAPI::OAIEvents_200_response) \
    X(getAllowListExport, GET, "/api/v2/allow-list/export", HEADER, (QString content_disposition), (content_disposition), VALUE, OpenAPI::OAIHttpFileElement) \
    X(getApiSpecVersion, GET, "/api/v2/api-spec-version", NONE, (), (), VALUE, OpenAPI::OAIGet_api_spec_version_200_response) \
    X(getChargingDirectAuthorization, GET, "/api/v2/charging/direct-authorization", NONE, (), (), VALUE, OpenAPI::OAIGet_charging_direct_authorization_200_response) \
    X(getChargingFreeCharging, GET, "/api/v2/charging/free-charging", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getChargingLastStartedSession, GET, "/api/v2/charging/last-started-session", NONE, (), (), VALUE, OpenAPI::OAILastStartedSession) \
    X(getChargingLifetimeStats, GET, "/api/v2/charging/lifetime-stats", NONE, (), (), VALUE, OpenAPI::OAIGet_charging_lifetime_stats_200_response) \
    X(getChargingLimits, GET, "/api/v2/charging/limits", NONE, (), (), VALUE, OpenAPI::OAIChargingLimits) \
    X(getChargingMaxCurrentPerPhase, GET, "/api/v2/charging/max-current-per-phase", NONE, (), (), VALUE, QList<OpenAPI::OAIMaxPhaseCurrent>) \
    X(getChargingMaxCurrentPerPhaseRequired, GET, "/api/v2/charging/max-current-per-phase/required", NONE, (), (), VALUE, OpenAPI::OAIRequired) \
    X(getChargingMaxCurrentPerPhaseSelected, GET, "/api/v2/charging/max-current-per-phase/selected", NONE, (), (), VALUE, OpenAPI::OAIMaxPhaseCurrent) \
    X(getChargingOffPeakAvailable, GET, "/api/v2/charging/off-peak/available", NONE, (), (), VALUE, OpenAPI::OAIAvailable) \
    X(getChargingOffPeakEnabled, GET, "/api/v2/charging/off-peak/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getChargingOffPeakPlans, GET, "/api/v2/charging/off-peak/plans", NONE, (), (), VALUE, OpenAPI::OAIOffPeakTimeChargingPlans) \
    X(getChargingOffPeakRandomisedDelay, GET, "/api/v2/charging/off-peak/randomised-delay", NONE, (), (), VALUE, OpenAPI::OAIRandomisedDelay) \
    X(getChargingPhaseType, GET, "/api/v2/charging/phase-type", NONE, (), (), VALUE, QList<OpenAPI::OAIPhaseType>) \
    X(getChargingPhaseTypeRequired, GET, "/api/v2/charging/phase-type/required", NONE, (), (), VALUE, OpenAPI::OAIRequired) \
    X(getChargingPhaseTypeSelected, GET, "/api/v2/charging/phase-type/selected", NONE, (), (), VALUE, OpenAPI::OAIPhaseType) \
    X(getChargingRestrictions, GET, "/api/v2/charging/restrictions", NONE, (), (), VALUE, QList<OpenAPI::OAIChargingRestriction>) \
    X(getChargingState, GET, "/api/v2/charging/state", NONE, (), (), VALUE, OpenAPI::OAIChargingState) \
    X(getChargingStatistic, GET, "/api/v2/charging/statistic", NONE, (), (), VALUE, QList<OpenAPI::OAIChargingSession>) \
    X(getChargingStatisticExport, GET, "/api/v2/charging/statistic/export", HEADER, (QString content_disposition), (content_disposition), VALUE, OpenAPI::OAIHttpFileElement) \
    X(getChargingUserLimitCurrent, GET, "/api/v2/charging/user-limit-current", NONE, (), (), VALUE, OpenAPI::OAICurrent) \
    X(getChargingUserLimitPower, GET, "/api/v2/charging/user-limit-power", NONE, (), (), VALUE, OpenAPI::OAIPower) \
    X(getConnectionEebus, GET, "/api/v2/connection/eebus", NONE, (), (), VALUE, OpenAPI::OAIEEBUSDevice) \
    X(getConnectionEebusAvailable, GET, "/api/v2/connection/eebus/available", NONE, (), (), VALUE, QList<OpenAPI::OAIEEBUSDevice>) \
    X(getConnectionEebusPaired, GET, "/api/v2/connection/eebus/paired", NONE, (), (), VALUE, QList<OpenAPI::OAIPairedEEBUSDevice>) \
    X(getConnectionEthernet, GET, "/api/v2/connection/ethernet", NONE, (), (), VALUE, OpenAPI::OAIEthernetRead) \
    X(getConnectionEthernetConnected, GET, "/api/v2/connection/ethernet/connected", NONE, (), (), VALUE, OpenAPI::OAIConnected) \
    X(getConnectionHotspot, GET, "/api/v2/connection/hotspot", NONE, (), (), VALUE, OpenAPI::OAIHotspot) \
    X(getConnectionHotspotConnectedDevices, GET, "/api/v2/connection/hotspot/connected-devices", NONE, (), (), VALUE, QList<OpenAPI::OAIConnectedDevice>) \
    X(getConnectionHotspotEnabled, GET, "/api/v2/connection/hotspot/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionLteAccessDataDetail, GET, "/api/v2/connection/lte/access-data", NONE, (), (), VALUE, OpenAPI::OAIAccessDataDetail) \
    X(getConnectionLteAutoNetworkConnectionsEnabled, GET, "/api/v2/connection/lte/auto-network-connections/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionLteConnect, GET, "/api/v2/connection/lte/connect", NONE, (), (), VALUE, OpenAPI::OAILteConnect) \
    X(getConnectionLteEnabled, GET, "/api/v2/connection/lte/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionLteNetworkConnectionsAvailable, GET, "/api/v2/connection/lte/network-connections/available", NONE, (), (), VALUE, QList<OpenAPI::OAINetworkProvider>) \
    X(getConnectionLteNetworkConnectionsSelected, GET, "/api/v2/connection/lte/network-connections/selected", NONE, (), (), VALUE, OpenAPI::OAINetworkProvider) \
    X(getConnectionLteNetworkType, GET, "/api/v2/connection/lte/network-type", NONE, (), (), VALUE, OpenAPI::OAILteNetworkType) \
    X(getConnectionLteStatus, GET, "/api/v2/connection/lte/status", NONE, (), (), VALUE, OpenAPI::OAILteStatus) \
    X(getConnectionModbusEnabled, GET, "/api/v2/connection/modbus/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionNetworkConnected, GET, "/api/v2/connection/network/connected", NONE, (), (), VALUE, OpenAPI::OAIConnected) \
    X(getConnectionOcpp, GET, "/api/v2/connection/ocpp", NONE, (), (), VALUE, OpenAPI::OAIOcppConnectionRead) \
    X(getConnectionOcppAllowListEnabled, GET, "/api/v2/connection/ocpp/allow-list-enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionOcppConnected, GET, "/api/v2/connection/ocpp/connected", NONE, (), (), VALUE, OpenAPI::OAIConnected) \
    X(getConnectionOcppEnabled, GET, "/api/v2/connection/ocpp/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionOcppRemoteStartChargingEnabled, GET, "/api/v2/connection/ocpp/remote-start-charging-enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionOcppVehicleConnectionTimeout, GET, "/api/v2/connection/ocpp/vehicle-connection-timeout", NONE, (), (), VALUE, OpenAPI::OAIConnectionTimeout) \
    X(getConnectionPlcEnabled, GET, "/api/v2/connection/plc/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionRfidEnabled, GET, "/api/v2/connection/rfid/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getConnectionStandardVersions, GET, "/api/v2/connection/ocpp/standard-versions", NONE, (), (), VALUE, QList<QString>) \
    X(getConnectionWlanApAvailable, GET, "/api/v2/connection/wlan-client/available", NONE, (), (), VALUE, QList<OpenAPI::OAIAccessPointShort>) \
    X(getConnectionWlanApConnected, GET, "/api/v2/connection/wlan-client/connected", NONE, (), (), VALUE, OpenAPI::OAIAccessPoint) \
    X(getConnectionWlanEnabled, GET, "/api/v2/connection/wlan/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getDashboardChargingCurve, GET, "/api/v2/dashboard/charging-curve", NONE, (), (), VALUE, OpenAPI::OAIChargingCurve) \
    X(getJwtLoginAttemptStatus, GET, "/api/v2/jwt/login/attempt-status", NONE, (), (), VALUE, OpenAPI::OAIAuthenticationFail) \
    X(getJwtPukValidity, GET, "/api/v2/jwt/puk/validity/{puk}", PATH, (QString puk), (puk), SUCCESS, void) \
    X(getJwtPukValidityStatus, GET, "/api/v2/jwt/puk/validity-status", NONE, (), (), VALUE, OpenAPI::OAIAuthenticationFail) \
    X(getLteConnected, GET, "/api/v2/connection/lte/connected", NONE, (), (), VALUE, OpenAPI::OAIConnectedNetworkProvider) \
    X(getProductionMode, GET, "/api/v2/productionmode", NONE, (), (), VALUE, OpenAPI::OAIProdModeEnabled) \
    X(getPvOptimizationMode, GET, "/api/v2/charging/pvoptimization/mode", NONE, (), (), VALUE, OpenAPI::OAIPvOptimizationModeRead) \
    X(getRelaisSwitchEnabled, GET, "/api/v2/system/relais-switch/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getRelaisSwitchState, GET, "/api/v2/system/relais-switch/state", NONE, (), (), VALUE, OpenAPI::OAIRelaisSwitchStateRead) \
    X(getRfidCards, GET, "/api/v2/rfid-cards", NONE, (), (), VALUE, QList<OpenAPI::OAIRfidCardKnown>) \
    X(getRfidCardsCard, GET, "/api/v2/rfid-cards/{rfidCardId}", PATH, (QString rfid_card_id), (rfid_card_id), VALUE, OpenAPI::OAIRfidCardKnown) \
    X(getRfidCardsLastRead, GET, "/api/v2/rfid-cards/last-read", NONE, (), (), VALUE, OpenAPI::OAIRfidCardLastRead) \
    X(getSystemCableDetection, GET, "/api/v2/system/cable-detection", NONE, (), (), VALUE, OpenAPI::OAICableDetectionStateRead) \
    X(getSystemCertificates, GET, "/api/v2/system/certificates", NONE, (), (), VALUE, OpenAPI::OAICertificates) \
    X(getSystemCountriesSelected, GET, "/api/v2/system/countries/selected", NONE, (), (), VALUE, OpenAPI::OAICountry) \
    X(getSystemDateTime, GET, "/api/v2/system/date-time", NONE, (), (), VALUE, OpenAPI::OAIDateTimeInfo) \
    X(getSystemDateTimeDateFormat, GET, "/api/v2/system/date-time/date-format", NONE, (), (), VALUE, OpenAPI::OAIDateFormat) \
    X(getSystemDateTimeTimeFormat, GET, "/api/v2/system/date-time/time-format", NONE, (), (), VALUE, OpenAPI::OAITimeFormat) \
    X(getSystemDateTimeTimeSourcesSelected, GET, "/api/v2/system/date-time/time-sources/selected", NONE, (), (), VALUE, OpenAPI::OAITimeSource) \
    X(getSystemDeviceState, GET, "/api/v2/system/device-state", NONE, (), (), VALUE, OpenAPI::OAIDeviceState) \
    X(getSystemDeviceTemperatures, GET, "/api/v2/system/device-temperatures", NONE, (), (), VALUE, OpenAPI::OAIDeviceTemperatures) \
    X(getSystemDisclaimerConfirmed, GET, "/api/v2/system/disclaimer/confirmed", NONE, (), (), VALUE, OpenAPI::OAIConfirmed) \
    X(getSystemDistanceUnitsSelected, GET, "/api/v2/system/distance-units/selected", NONE, (), (), VALUE, OpenAPI::OAIDistanceUnit) \
    X(getSystemElectronicTypeplate, GET, "/api/v2/system/electronic-typeplate", NONE, (), (), VALUE, OpenAPI::OAIElectronicTypeplate) \
    X(getSystemEnableCalibrationLawAvailable, GET, "/api/v2/system/enable-calibration-law/available", NONE, (), (), VALUE, OpenAPI::OAIAvailable) \
    X(getSystemEnableCalibrationLawEnable, GET, "/api/v2/system/enable-calibration-law/enable", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemEnergyManagementEnabled, GET, "/api/v2/system/energy-management/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemEnergyMeter, GET, "/api/v2/system/energy-meter", NONE, (), (), VALUE, OpenAPI::OAIEnergyMeter) \
    X(getSystemEnergySaving, GET, "/api/v2/system/energy-saving", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemEnergySavingAvailable, GET, "/api/v2/system/energy-saving/available", NONE, (), (), VALUE, OpenAPI::OAIAvailable) \
    X(getSystemErrors, GET, "/api/v2/system/errors", NONE, (), (), VALUE, QList<OpenAPI::OAIError>) \
    X(getSystemErrorsExport, GET, "/api/v2/system/errors/export", NONE, (), (), VALUE, OpenAPI::OAIHttpFileElement) \
    X(getSystemGeoLocation, GET, "/api/v2/system/geo-location", NONE, (), (), VALUE, OpenAPI::OAIGeoLocation) \
    X(getSystemGridRelatedInformation, GET, "/api/v2/system/grid-related-information", NONE, (), (), VALUE, OpenAPI::OAIGridInformation) \
    X(getSystemGroundMonitoring, GET, "/api/v2/system/ground-monitoring", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemGroundMonitoringAvailable, GET, "/api/v2/system/ground-monitoring/available", NONE, (), (), VALUE, OpenAPI::OAIAvailable) \
    X(getSystemLanguagesSelected, GET, "/api/v2/system/languages/selected", NONE, (), (), VALUE, OpenAPI::OAISelectedLanguage) \
    X(getSystemLedAutomaticLuminosityEnabled, GET, "/api/v2/system/led/automatic-luminosity-enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemLedLuminosity, GET, "/api/v2/system/led/luminosity", NONE, (), (), VALUE, OpenAPI::OAILuminosity) \
    X(getSystemOnboarding, GET, "/api/v2/system/onboarding", NONE, (), (), VALUE, OpenAPI::OAIFinished) \
    X(getSystemSocketOutlet, GET, "/api/v2/system/socket-outlet", NONE, (), (), VALUE, OpenAPI::OAISocketOutletRead) \
    X(getSystemTargetSocTimeUnitsSelected, GET, "/api/v2/system/target-soc-time-units/selected", NONE, (), (), VALUE, OpenAPI::OAITargetSoCTimeUnit) \
    X(getSystemTemperatureUnitsSelected, GET, "/api/v2/system/temperature-units/selected", NONE, (), (), VALUE, OpenAPI::OAITemperatureUnit) \
    X(getSystemTemplateConfigExport, GET, "/api/v2/system/template-config/export", NONE, (), (), VALUE, OpenAPI::OAIHttpFileElement) \
    X(getSystemTemplateConfigImport, GET, "/api/v2/system/template-config/import", NONE, (), (), VALUE, OpenAPI::OAIFinished) \
    X(getSystemTemplateConfigLastImport, GET, "/api/v2/system/template-config/last-import", NONE, (), (), VALUE, OpenAPI::OAILastImport) \
    X(getSystemUpdateAutoDownload, GET, "/api/v2/system/update/auto-download", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemUpdateAutoUpdate, GET, "/api/v2/system/update/auto-update", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getSystemUpdateAvailable, GET, "/api/v2/system/update/available", NONE, (), (), VALUE, OpenAPI::OAIAvailable) \
    X(getSystemUpdateInfo, GET, "/api/v2/system/update/info", NONE, (), (), VALUE, OpenAPI::OAIUpdateInfo) \
    X(getSystemUpdateProgress, GET, "/api/v2/system/update/progress", NONE, (), (), VALUE, OpenAPI::OAIUpdateProgress) \
    X(getSystemUserConfigExport, GET, "/api/v2/system/user-config/export", NONE, (), (), VALUE, OpenAPI::OAIHttpFileElement) \
    X(getSystemUserConfigImport, GET, "/api/v2/system/user-config/import", NONE, (), (), VALUE, OpenAPI::OAIFinished) \
    X(getSystemUserConfigLastImport, GET, "/api/v2/system/user-config/last-import", NONE, (), (), VALUE, OpenAPI::OAILastImport) \
    X(getV2gCountryCodes, GET, "/api/v2/system/v2g/country-codes", NONE, (), (), VALUE, QList<OpenAPI::OAICountryCodeGridSettings>) \
    X(getV2gCountryInfo, GET, "/api/v2/system/v2g/country-info", NONE, (), (), VALUE, OpenAPI::OAIGet_v2g_country_info_200_response) \
    X(getV2gEnabled, GET, "/api/v2/system/v2g/enabled", NONE, (), (), VALUE, OpenAPI::OAIEnabled) \
    X(getV2gGridConfiguration, GET, "/api/v2/system/v2g/grid-configuration", NONE, (), (), VALUE, OpenAPI::OAIV2GSettingsRead) \
    X(getV2gGridRegulationsAvailable, GET, "/api/v2/system/v2g/grid-regulations/available", NONE, (), (), VALUE, OpenAPI::OAIAvailable) \
    X(getV2gGridRegulationsRequired, GET, "/api/v2/system/v2g/grid-regulations/required", NONE, (), (), VALUE, OpenAPI::OAIRequired) \
    X(getV2gGridRegulationsSettings, GET, "/api/v2/system/v2g/grid-regulations/settings", NONE, (), (), VALUE, OpenAPI::OAIV2GGridRegulationsRead) \
    X(getVehicleListVehicle, GET, "/api/v2/vehicles/{vehicleId}", PATH, (QString vehicle_id), (vehicle_id), VALUE, OpenAPI::OAIVehicleRead) \
    X(getVehicleListVehicles, GET, "/api/v2/vehicles", NONE, (), (), VALUE, QList<OpenAPI::OAIVehicleRead>) \
    X(getVehiclesPlugged, GET, "/api/v2/vehicles/plugged", NONE, (), (), VALUE, OpenAPI::OAIPluggedVehicle) \
    X(postAllowListImport, POST, "/api/v2/allow-list/import", FILE_BODY, (OpenAPI::OAIHttpFileElement body), (body), SUCCESS, void) \
    X(postConnectionEebusPaired, POST, "/api/v2/connection/eebus/paired/{eebusDeviceSki}", PATH, (QString eebus_device_ski), (eebus_device_ski), SUCCESS, void) \
    X(postConnectionLteConnect, POST, "/api/v2/connection/lte/connect", BODY, (OpenAPI::OAILteConnect oai_lte_connect), (oai_lte_connect), SUCCESS, void) \
    X(postConnectionLtePin, POST, "/api/v2/connection/lte/pin", BODY, (OpenAPI::OAIPost_connection_lte_pin_request oai_post_connection_lte_pin_request), (oai_post_connection_lte_pin_request), VALUE, OpenAPI::OAIConfirmed) \
    X(postConnectionOcppConnect, POST, "/api/v2/connection/ocpp/connect", BODY, (OpenAPI::OAIOcppConnectionWrite oai_ocpp_connection_write), (oai_ocpp_connection_write), SUCCESS, void) \
    X(postConnectionWlanApConnect, POST, "/api/v2/connection/wlan-client/connect", BODY, (OpenAPI::OAIAccessPointConnect oai_access_point_connect), (oai_access_point_connect), SUCCESS, void) \
    X(postConnectionWlanApConnectShort, POST, "/api/v2/connection/wlan-client/connect-short", BODY, (OpenAPI::OAIAccessPointShortConnect oai_access_point_short_connect), (oai_access_point_short_connect), SUCCESS, void) \
    X(postJwtPukPassword, POST, "/api/v2/jwt/puk/password", EMPTY, (QString password, QString puk, QString role), (password, puk, role), SUCCESS, void) \
    X(postLogin, POST, "/api/v2/jwt/login", EMPTY, (QString pass, QString user), (pass, user), SUCCESS, void) \
    X(postLogout, POST, "/api/v2/jwt/logout", NONE, (), (), SUCCESS, void) \
    X(postRfidCards, POST, "/api/v2/rfid-cards", BODY, (OpenAPI::OAIRfidCardNew oai_rfid_card_new), (oai_rfid_card_new), VALUE, OpenAPI::OAIPost_rfid_cards_200_response) \
    X(postSystemFactoryResetExec, POST, "/api/v2/system/factory-reset/exec", NONE, (), (), VALUE, OpenAPI::OAIConfirmed) \
    X(postSystemInstallerResetExec, POST, "/api/v2/system/installer-reset/exec", NONE, (), (), VALUE, OpenAPI::OAIConfirmed) \
    X(postSystemTemplateConfigExport, POST, "/api/v2/system/template-config/export", BODY, (OpenAPI::OAIEncryptionPassword oai_encryption_password), (oai_encryption_password), SUCCESS, void) \
    X(postSystemTemplateConfigImport, POST, "/api/v2/system/template-config/import", EMPTY, (QString encryption_password, OpenAPI::OAIHttpFileElement template_configuration), (encryption_password, template_configuration), SUCCESS, void) \
    X(postSystemUpdateDownload, POST, "/api/v2/system/update/download", NONE, (), (), SUCCESS, void) \
    X(postSystemUpdateExec, POST, "/api/v2/system/update/exec", NONE, (), (), SUCCESS, void) \
    X(postSystemUpdateUpload, POST, "/api/v2/system/update/upload", EMPTY, (OpenAPI::OAIHttpFileElement file), (file), SUCCESS, void) \
    X(postSystemUpdateUploaded, POST, "/api/v2/system/update/uploaded", EMPTY, (QString upload_content_type, QString upload_file_md5, QString upload_file_name, QString upload_file_sha1, QString upload_file_size, QString upload_tmp_path), (upload_content_type, upload_file_md5, upload_file_name, upload_file_sha1, upload_file_size, upload_tmp_path), SUCCESS, void) \
    X(postSystemUserConfigExport, POST, "/api/v2/system/user-config/export", BODY, (OpenAPI::OAIEncryptionPassword oai_encryption_password), (oai_encryption_password), SUCCESS, void) \
    X(postSystemUserConfigImport, POST, "/api/v2/system/user-config/import", EMPTY, (QString encryption_password, OpenAPI::OAIHttpFileElement user_configuration), (encryption_password, user_configuration), SUCCESS, void) \
    X(postVehicleListVehicle, POST, "/api/v2/vehicles", BODY, (OpenAPI::OAIVehicleWrite oai_vehicle_write), (oai_vehicle_write), VALUE, OpenAPI::OAIPost_vehicle_list_vehicle_200_response) \
    X(postVehicleListVehiclesImages, POST, "/api/v2/vehicles/images", EMPTY, (OpenAPI::OAIHttpFileElement vehicle_image), (vehicle_image), VALUE, OpenAPI::OAIPost_vehicle_list_vehicles_images_200_response) \
    X(putChargingDirectAuthorization, PUT, "/api/v2/charging/direct-authorization", BODY, (OpenAPI::OAIPut_charging_direct_authorization_request oai_put_charging_direct_authorization_request), (oai_put_charging_direct_authorization_request), SUCCESS, void) \
    X(putChargingFreeCharging, PUT, "/api/v2/charging/free-charging", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putChargingLimits, PUT, "/api/v2/charging/limits", BODY, (OpenAPI::OAIChargingLimits oai_charging_limits), (oai_charging_limits), SUCCESS, void) \
    X(putChargingMaxCurrentPerPhaseSelected, PUT, "/api/v2/charging/max-current-per-phase/selected", BODY, (OpenAPI::OAIMaxPhaseCurrent oai_max_phase_current), (oai_max_phase_current), SUCCESS, void) \
    X(putChargingOffPeakEnabled, PUT, "/api/v2/charging/off-peak/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putChargingOffPeakPlans, PUT, "/api/v2/charging/off-peak/plans", BODY, (OpenAPI::OAIOffPeakTimeChargingPlans oai_off_peak_time_charging_plans), (oai_off_peak_time_charging_plans), SUCCESS, void) \
    X(putChargingOffPeakRandomisedDelay, PUT, "/api/v2/charging/off-peak/randomised-delay", BODY, (OpenAPI::OAIRandomisedDelay oai_randomised_delay), (oai_randomised_delay), SUCCESS, void) \
    X(putChargingPhaseTypeSelected, PUT, "/api/v2/charging/phase-type/selected", BODY, (OpenAPI::OAIPhaseType oai_phase_type), (oai_phase_type), SUCCESS, void) \
    X(putChargingUserLimitCurrent, PUT, "/api/v2/charging/user-limit-current", BODY, (OpenAPI::OAICurrent oai_current), (oai_current), SUCCESS, void) \
    X(putChargingUserLimitPower, PUT, "/api/v2/charging/user-limit-power", BODY, (OpenAPI::OAIPower oai_power), (oai_power), SUCCESS, void) \
    X(putConnectionEthernet, PUT, "/api/v2/connection/ethernet", BODY, (OpenAPI::OAIEthernetWrite oai_ethernet_write), (oai_ethernet_write), SUCCESS, void) \
    X(putConnectionHotspot, PUT, "/api/v2/connection/hotspot", BODY, (OpenAPI::OAIHotspot oai_hotspot), (oai_hotspot), SUCCESS, void) \
    X(putConnectionHotspotEnabled, PUT, "/api/v2/connection/hotspot/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionLteAutoNetworkConnectionsEnabled, PUT, "/api/v2/connection/lte/auto-network-connections/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionLteEnabled, PUT, "/api/v2/connection/lte/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionLteNetworkConnectionsSelected, PUT, "/api/v2/connection/lte/network-connections/selected", BODY, (OpenAPI::OAINetworkProvider oai_network_provider), (oai_network_provider), SUCCESS, void) \
    X(putConnectionLteNetworkType, PUT, "/api/v2/connection/lte/network-type", BODY, (OpenAPI::OAILteNetworkType oai_lte_network_type), (oai_lte_network_type), SUCCESS, void) \
    X(putConnectionModbusEnabled, PUT, "/api/v2/connection/modbus/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionOcppAllowListEnabled, PUT, "/api/v2/connection/ocpp/allow-list-enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionOcppEnabled, PUT, "/api/v2/connection/ocpp/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionOcppRemoteStartChargingEnabled, PUT, "/api/v2/connection/ocpp/remote-start-charging-enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionOcppVehicleConnectionTimeout, PUT, "/api/v2/connection/ocpp/vehicle-connection-timeout", BODY, (OpenAPI::OAIConnectionTimeout oai_connection_timeout), (oai_connection_timeout), SUCCESS, void) \
    X(putConnectionPlcEnabled, PUT, "/api/v2/connection/plc/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionRfidEnabled, PUT, "/api/v2/connection/rfid/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putConnectionWlanClientConnected, PUT, "/api/v2/connection/wlan-client/connected", BODY, (OpenAPI::OAIAccessPoint oai_access_point), (oai_access_point), SUCCESS, void) \
    X(putConnectionWlanEnabled, PUT, "/api/v2/connection/wlan/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putEnableSshport, PUT, "/api/v2/EnableSSHport", NONE, (), (), SUCCESS, void) \
    X(putProductionMode, PUT, "/api/v2/productionmode", BODY, (OpenAPI::OAIProdModeEnabled oai_prod_mode_enabled), (oai_prod_mode_enabled), SUCCESS, void) \
    X(putPvOptimizationMode, PUT, "/api/v2/charging/pvoptimization/mode", BODY, (OpenAPI::OAIPvOptimizationModeWrite oaipv_optimization_mode_write), (oaipv_optimization_mode_write), SUCCESS, void) \
    X(putRelaisSwitchEnabled, PUT, "/api/v2/system/relais-switch/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putRfidCardsCard, PUT, "/api/v2/rfid-cards/{rfidCardId}", PATH_BODY, (QString rfid_card_id, OpenAPI::OAIRfidCardWrite oai_rfid_card_write), (rfid_card_id, oai_rfid_card_write), SUCCESS, void) \
    X(putRfidCardsReadingEnable, PUT, "/api/v2/rfid-cards/reading/enable", NONE, (), (), SUCCESS, void) \
    X(putSystemCountriesSelected, PUT, "/api/v2/system/countries/selected", BODY, (OpenAPI::OAICountry oai_country), (oai_country), SUCCESS, void) \
    X(putSystemDateTime, PUT, "/api/v2/system/date-time", BODY, (OpenAPI::OAIDateTimeInfo oai_date_time_info), (oai_date_time_info), SUCCESS, void) \
    X(putSystemDateTimeDateFormat, PUT, "/api/v2/system/date-time/date-format", BODY, (OpenAPI::OAIDateFormat oai_date_format), (oai_date_format), SUCCESS, void) \
    X(putSystemDateTimeTimeFormat, PUT, "/api/v2/system/date-time/time-format", BODY, (OpenAPI::OAITimeFormat oai_time_format), (oai_time_format), SUCCESS, void) \
    X(putSystemDisclaimerConfirmed, PUT, "/api/v2/system/disclaimer/confirmed", NONE, (), (), SUCCESS, void) \
    X(putSystemDistanceUnitsSelected, PUT, "/api/v2/system/distance-units/selected", BODY, (OpenAPI::OAIDistanceUnit oai_distance_unit), (oai_distance_unit), SUCCESS, void) \
    X(putSystemEnableCalibrationLawEnable, PUT, "/api/v2/system/enable-calibration-law/enable", NONE, (), (), VALUE, OpenAPI::OAIConfirmed) \
    X(putSystemEnergyManagementEnabled, PUT, "/api/v2/system/energy-management/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putSystemEnergySaving, PUT, "/api/v2/system/energy-saving", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putSystemGeoLocation, PUT, "/api/v2/system/geo-location", BODY, (OpenAPI::OAIGeoLocation oai_geo_location), (oai_geo_location), SUCCESS, void) \
    X(putSystemGroundMonitoring, PUT, "/api/v2/system/ground-monitoring", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putSystemHeartBeat, PUT, "/api/v2/system/heart-beat", NONE, (), (), SUCCESS, void) \
    X(putSystemLanguagesSelected, PUT, "/api/v2/system/languages/selected", BODY, (OpenAPI::OAISelectedLanguage oai_selected_language), (oai_selected_language), SUCCESS, void) \
    X(putSystemLedAutomaticLuminosityEnabled, PUT, "/api/v2/system/led/automatic-luminosity-enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putSystemLedLuminosity, PUT, "/api/v2/system/led/luminosity", BODY, (OpenAPI::OAILuminosity oai_luminosity), (oai_luminosity), SUCCESS, void) \
    X(putSystemOnboarding, PUT, "/api/v2/system/onboarding", NONE, (), (), VALUE, OpenAPI::OAIConfirmed) \
    X(putSystemPasswordTechnician, PUT, "/api/v2/system/password/technician", BODY, (OpenAPI::OAIPasswordChange oai_password_change), (oai_password_change), SUCCESS, void) \
    X(putSystemPasswordUser, PUT, "/api/v2/system/password/user", BODY, (OpenAPI::OAIPasswordChange oai_password_change), (oai_password_change), SUCCESS, void) \
    X(putSystemRelaisSwitchState, PUT, "/api/v2/system/relais-switch/state", BODY, (OpenAPI::OAIRelaisSwitchStateWrite oai_relais_switch_state_write), (oai_relais_switch_state_write), SUCCESS, void) \
    X(putSystemSocketOutlet, PUT, "/api/v2/system/socket-outlet", BODY, (OpenAPI::OAISocketOutletWrite oai_socket_outlet_write), (oai_socket_outlet_write), SUCCESS, void) \
    X(putSystemTargetSocTimeUnitsSelected, PUT, "/api/v2/system/target-soc-time-units/selected", BODY, (OpenAPI::OAITargetSoCTimeUnit oai_target_so_c_time_unit), (oai_target_so_c_time_unit), SUCCESS, void) \
    X(putSystemTemperatureUnitsSelected, PUT, "/api/v2/system/temperature-units/selected", BODY, (OpenAPI::OAITemperatureUnit oai_temperature_unit), (oai_temperature_unit), SUCCESS, void) \
    X(putSystemUpdateAutoDownload, PUT, "/api/v2/system/update/auto-download", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putSystemUpdateAutoUpdate, PUT, "/api/v2/system/update/auto-update", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putV2gEnabled, PUT, "/api/v2/system/v2g/enabled", BODY, (OpenAPI::OAIEnabled oai_enabled), (oai_enabled), SUCCESS, void) \
    X(putV2gGridConfiguration, PUT, "/api/v2/system/v2g/grid-configuration", BODY, (OpenAPI::OAIV2GSettings oai_v2_g_settings), (oai_v2_g_settings), SUCCESS, void) \
    X(putV2gGridRegulationsSettings, PUT, "/api/v2/system/v2g/grid-regulations/settings", BODY, (OpenAPI::OAIV2GGridRegulations oai_v2_g_grid_regulations), (oai_v2_g_grid_regulations), SUCCESS, void) \
    X(putVehicleListVehicle, PUT, "/api/v2/vehicles/{vehicleId}", PATH_BODY, (QString vehicle_id, OpenAPI::OAIVehicleWrite oai_vehicle_write), (vehicle_id, oai_vehicle_write), SUCCESS, void) \

// clang-format on

namespace OpenAPI {

enum class OAIInputKind { None, Body, Path, PathBody, Header, FileBody, Empty };
enum class OAIReplyKind { Success, Model, List, Texts, File };

// One row of the table as data, for the router and for whoever lists the routes.
struct OAIOperation
{
    const char* name;
    const char* method;
    const char* path;  // a templated path holds one "{parameter}"
    OAIInputKind input;
    OAIReplyKind reply;
    bool templated() const { return input == OAIInputKind::Path || input == OAIInputKind::PathBody; }
};

// The 208 rows in table order.
const QList<OAIOperation>& operations();

} // namespace OpenAPI
