// The store's system side: settings, update, grid, type plate, hardware, date-time,
// certificates and the factory-reset method.

#include "store/cDatabase.h"

using pellworth::disclaimer::data::cDisclaimer;
using pellworth::isOnBoarding::data::cIsOnBoarding;
using pellworth::powerSaving::data::cPowerSaving;

cPowerSaving cDatabase::GetPowerSavingStatus() const
{
    return get([this] { return m_powerSaving; });
}

bool cDatabase::SetPowerSavingStatus(const cPowerSaving& powerSaving)
{
    return set({eLogForm::A, "SetPowerSavingStatus", ": Power Saving Status is changed to : "}, powerSaving.enabled,
               {UPID_EnergySavingUpdate}, eEmit::Always, [&] {
                   m_powerSaving = powerSaving;
                   return true;
               });
}

QJsonObject cDatabase::GetPowerSavingStatusJson() const
{
    return get([this] { return m_powerSaving.availabilityJson(); });
}

cIsOnBoarding cDatabase::GetIsOnboardingStatus() const
{
    return get([this] { return m_isOnBoarding; });
}

bool cDatabase::SetIsOnboardingStatus(const cIsOnBoarding& onBoarding)
{
    return set({eLogForm::A, "SetIsOnboardingStatus", ": Onboarding Status is changed to : "}, onBoarding.onboarding,
               {UPID_OnboardingUpdate}, eEmit::Always, [&] {
                   m_isOnBoarding = onBoarding;
                   return true;
               });
}

QString cDatabase::GetActualDefaultTempUnit() const
{
    return get([this] { return m_temperatureUnit.text(); });
}

bool cDatabase::SetActualDefaultTempUnit(QString unit)
{
    return set({eLogForm::A, "SetActualDefaultTempUnit", ": Temperature Unit is changed to : "}, unit,
               {UPID_TemperatureUnitUpdate}, eEmit::OnChange, [&] { return m_temperatureUnit.setFromText(unit); });
}

void cDatabase::SetReservedSystemCode(int) {}

bool cDatabase::SetCurrentLanguage(QString languageCode)
{
    return set({eLogForm::A, "SetCurrentLanguage", ": Current language is changed to : "}, languageCode,
               {UPID_LanguageUpdate}, eEmit::OnChange,
               [&] { return m_selectedLanguage.setLanguageCode(languageCode); });
}

bool cDatabase::SetSelectedCountry(QString countryCode)
{
    const bool changed = set({eLogForm::A, "SetSelectedCountry", ": Selected Country is changed to : "}, countryCode,
                             {}, eEmit::None, [&] { return m_countries.setSelectedCountry(countryCode); });
    // Only Austria has grid regulations to offer.
    if (changed && countryCode == QLatin1String("AT"))
        emit sigUpdatedDatabaseData(UPID_GridRegulationAvailableUpdated);
    return changed;
}

QJsonObject cDatabase::GetSelectedCountryJson() const
{
    return get([this] { return m_countries.selectedCountryJson(); });
}

bool cDatabase::SetCountryList(QString countryListJson)
{
    return set({eLogForm::A, "SetCountryList", ": Country List is changed to : "}, countryListJson, {}, eEmit::None,
               [&] { return m_countries.setCountryList(countryListJson); });
}

QJsonArray cDatabase::GetCountryList() const
{
    return get([this] { return m_countries.countryListJson(); });
}

// The update progress reaches the first event-stream client even when it connects later.
#define SW_UPDATE_SETTER(NAME, TYPE, TEXT, RECORD_SETTER)                                                    \
    bool cDatabase::NAME(TYPE value)                                                                         \
    {                                                                                                        \
        const bool changed = set({eLogForm::A, #NAME, TEXT}, value, {}, eEmit::None,                         \
                                 [&] { return m_softwareUpdateStatus.RECORD_SETTER(value); });              \
        PutQueuedEvent(UPID_UpdateState);                                                                    \
        if (changed)                                                                                         \
            emit sigUpdatedDatabaseData(UPID_UpdateState);                                                   \
        return changed;                                                                                      \
    }
SW_UPDATE_SETTER(SetSwUpdateOngoing, bool, ": Update Ongoing is changed to : ", setOngoing)
SW_UPDATE_SETTER(SetSwUpdateProgress, int, ": Update Progress is changed to : ", setProgress)
SW_UPDATE_SETTER(SetSwUpdateState, QString, ": Update State is changed to : ", setState)
SW_UPDATE_SETTER(SetSwUpdateSource, QString, ": Update Source is changed to : ", setSource)
#undef SW_UPDATE_SETTER

QJsonObject cDatabase::GetSwUpdateStatusJson() const
{
    return get([this] { return m_softwareUpdateStatus.progressJson(); });
}

bool cDatabase::SetSwUpdateAutoUpdate(bool enabled)
{
    return set({eLogForm::A, "SetSwUpdateAutoUpdate", ": Auto Update Status is changed to : "}, enabled,
               {UPID_AutomaticUpdateUpdate}, eEmit::OnChange,
               [&] { return m_softwareUpdateStatus.setAutoUpdate(enabled); });
}

QJsonObject cDatabase::GetSwUpdateAutoUpdateJson() const
{
    return get([this] { return m_softwareUpdateStatus.autoUpdateJson(); });
}

bool cDatabase::GetAutoDownload() const
{
    return get([this] { return m_autoDownload; });
}

bool cDatabase::SetAutoDownload(bool enabled)
{
    return set({eLogForm::A, "SetAutoDownload", ": Auto Download Status is changed to : "}, enabled,
               {UPID_AutoDownloadUpdate}, eEmit::OnChange, [&] {
                   const bool old = m_autoDownload;
                   m_autoDownload = enabled;
                   return old != enabled;
               });
}

bool cDatabase::SetUpdateAvailable(bool available)
{
    return set({eLogForm::A, "SetUpdateAvailable", ": Update Available Status is changed to : "}, available, {},
               eEmit::None, [&] { return m_softwareUpdateStatus.setUpdateAvailable(available); });
}

bool cDatabase::GetUpdateAvailable() const
{
    return get([this] { return m_softwareUpdateStatus.updateAvailable(); });
}

QJsonObject cDatabase::GetSystemUpdateAutoDownloadEnabledStatusJson() const
{
    return get([this] { return m_automaticUpdateDownload.json(); });
}

bool cDatabase::SetSystemUpdateAutoDownloadEnabledStatus(bool enabled)
{
    return set({eLogForm::A, "SetSystemUpdateAutoDownloadEnabledStatus", ": Auto Download Status is changed to : "},
               enabled, {UPID_SystemUpdateAutoDownloadUpdate}, eEmit::OnChange,
               [&] { return m_automaticUpdateDownload.setEnabled(enabled); });
}

QJsonObject cDatabase::GetSystemGridJson() const
{
    return get([this] { return m_systemGrid.json(); });
}

bool cDatabase::SetSystemGridMinCurrentCapabilityJson(int current)
{
    return set({eLogForm::A, "SetSystemGridMinCurrentCapabilityJson", ": System Grid Min Current is changed to : "},
               current, {}, eEmit::None, [&] { return m_systemGrid.setMinCurrentCapability(current); });
}

bool cDatabase::SetSystemGridMaxCurrentCapabilityJson(int current)
{
    return set({eLogForm::A, "SetSystemGridMaxCurrentCapabilityJson", ": System Grid Max Current is changed to : "},
               current, {}, eEmit::None, [&] { return m_systemGrid.setMaxCurrentCapability(current); });
}

bool cDatabase::SetSystemGridNetSelection(unsigned int selection)
{
    return set({eLogForm::A, "SetSystemGridNetSelection", ": System Grid Net Selection is changed to : "}, selection,
               {}, eEmit::None, [&] { return m_systemGrid.setNetSelection(selection); });
}

bool cDatabase::SetSystemNormDomain(int code)
{
    return set({eLogForm::A, "SetSystemNormDomain", ": System Norm Domain is changed to : "}, code, {}, eEmit::None,
               [&] {
                   m_systemGrid.setNormDomain(code);
                   return false;
               });
}

QJsonObject cDatabase::GetGroundMonitorStatusJson() const
{
    return get([this] { return m_groundMonitoring.enabledJson(); });
}

bool cDatabase::SetGroundMonitorStatus(bool enabled)
{
    return set({eLogForm::A, "SetGroundMonitorStatus", ": Ground Monitor Status is changed to : "}, enabled,
               {UPID_GroundMonitoringUpdate}, eEmit::OnChange, [&] { return m_groundMonitoring.setEnabled(enabled); });
}

QJsonObject cDatabase::GetSystemElectronicTypeplateJson() const
{
    return get([this] { return m_electronicTypeplate.json(); });
}

#define TYPEPLATE_SETTER(NAME, TEXT, FIELD)                                                                   \
    bool cDatabase::NAME(QString text)                                                                       \
    {                                                                                                        \
        return set({eLogForm::A, #NAME, TEXT}, text, {UPID_ElectronicTypeplateUpdate}, eEmit::OnChange,      \
                   [&] { return m_electronicTypeplate.set(cElectronicTypeplate::FIELD, text); });            \
    }
TYPEPLATE_SETTER(SetSystemElectronicTypeplateBrand, ": System Electronic Type Plate Brand is changed to : ", Brand)
TYPEPLATE_SETTER(SetSystemElectronicTypeplatePartNumber, ": System Electronic Type Plate Part Number is changed ",
                 PartNumber)
TYPEPLATE_SETTER(SetSystemElectronicTypeplateSerialNumber, ": System Electronic Type Plate Serial Number is changed ",
                 SerialNumber)
TYPEPLATE_SETTER(SetSystemElectronicTypeplateHWVersion, ": System Electronic Type Plate HW Version is changed ",
                 HardwareVersion)
TYPEPLATE_SETTER(SetSystemElectronicTypeplateBundleNumber,
                 ": System Electronic Type Plate Bundle Number is changed to : ", BundleVersion)
TYPEPLATE_SETTER(SetSystemElectronicTypeplatePwrSwVersion,
                 ": System Electronic Type Plate Pwr SW Version is changed to : ", PwrSwVersion)
TYPEPLATE_SETTER(SetSystemElectronicTypeplateComSwVersion,
                 ": System Electronic Type Plate COM SW Version is changed to : ", ComSwVersion)
#undef TYPEPLATE_SETTER

QString cDatabase::GetSystemElectronicTypeplateEventName() const { return m_electronicTypeplate.eventName; }

bool cDatabase::SetFvkVersion(int version)
{
    return set({eLogForm::A, "SetFvkVersion", ": FVK Version is changed "}, version, {}, eEmit::None, [&] {
        m_energyMeterStatus.setFvkVersion(version);
        m_calibrationLaw.setAvailableFromFvkVersion(version);
        return false;
    });
}

QJsonObject cDatabase::GetApiSpecVersionJson() const
{
    return get([this] { return m_apiSpecVersion.json(); });
}

QJsonObject cDatabase::GetSocketOutletJson() const
{
    return get([this] { return m_socketOutlet.json(); });
}

bool cDatabase::SetSocketOutletLockState(int code)
{
    return set({eLogForm::A, "SetSocketOutletLockState", ": Socket Outlet Locke Status is changed to : "}, code,
               {UPID_SocketOutletUpdate}, eEmit::OnChange, [&] { return m_socketOutlet.setLockStatus(code); });
}

bool cDatabase::SetSocketOutletLockActivationState(int code)
{
    return set({eLogForm::A, "SetSocketOutletLockActivationState",
                ": Socket Outlet Locke Activation Status is changed to : "},
               code, {UPID_SocketOutletUpdate}, eEmit::OnChange, [&] { return m_socketOutlet.setLockActivation(code); });
}

bool cDatabase::SetSWUpdateInfo(const cUpdateInfo& info)
{
    return set({eLogForm::A, "SetSWUpdateInfo", ": SW Update Info is changed "}, info.availableUpdate.version,
               {UPID_UpdateInfoUpdate}, eEmit::Always, [&] {
                   m_updateInfo = info;
                   return true;
               });
}

cUpdateInfo cDatabase::GetSWUpdateInfo() const
{
    return get([this] { return m_updateInfo; });
}

QJsonObject cDatabase::GetSWUpdateInfoJson() const
{
    return get([this] { return m_updateInfo.json(); });
}

bool cDatabase::SetSystemLedAutomaticLuminosityEnabled(bool enabled)
{
    return set({eLogForm::A, "SetSystemLedAutomaticLuminosityEnabled",
                ": Led Automatic Luminosity Status is changed to : "},
               enabled, {UPID_LedAutomaticLuminosityEnabled}, eEmit::OnChange,
               [&] { return m_ledLuminosity.setAutomatic(enabled); });
}

QJsonObject cDatabase::GetSystemLedAutomaticLuminosityEnabledJson() const
{
    return get([this] { return m_ledLuminosity.automaticJson(); });
}

QJsonObject cDatabase::GetSystemEnergyMeterJson() const
{
    return get([this] { return m_energyMeterStatus.json(); });
}

bool cDatabase::SetSystemEnergyMeterInfo(QString json)
{
    return set({eLogForm::A, "SetSystemEnergyMeterInfo", ": System EnergyMeter Info is changed to : "}, json,
               {UPID_EnergyMeterUpdate}, eEmit::OnChange, [&] { return m_energyMeterStatus.setIdentification(json); });
}

bool cDatabase::SetSystemEnergyImported(QString json)
{
    return set({eLogForm::A, "SetSystemEnergyImported", ": System Energy is changed to : "}, json,
               {UPID_EnergyMeterUpdate}, eEmit::OnChange, [&] { return m_energyMeterStatus.setEnergy(json); });
}

bool cDatabase::SetSystemEnergyMeterState(QString json)
{
    return set({eLogForm::A, "SetSystemEnergyMeterState", ": System Energy Meter Status is changed to : "}, json,
               {UPID_EnergyMeterUpdate}, eEmit::OnChange, [&] { return m_energyMeterStatus.setMeterState(json); });
}

bool cDatabase::SetSystemEmmConnectionErrorState(bool error)
{
    return set({eLogForm::A, "SetSystemEmmConnectionErrorState", ": System EMM Connection Error Status is changed to : "},
               error, {UPID_EnergyMeterUpdate}, eEmit::OnChange,
               [&] { return m_energyMeterStatus.setConnectionError(error); });
}

bool cDatabase::SetSystemLedLuminosityBritnessValue(int luminosity)
{
    return set({eLogForm::A, "SetSystemLedLuminosityBritnessValue", ": Led Luminosity Britness is changed to : "},
               luminosity, {UPID_LedSystemLuminosity}, eEmit::OnChange,
               [&] { return m_ledLuminosity.setLuminosity(luminosity); });
}

QJsonObject cDatabase::GetSystemLedLuminosityJson() const
{
    return get([this] { return m_ledLuminosity.luminosityJson(); });
}

bool cDatabase::SetDistanceUnits(QString unit)
{
    return set({eLogForm::A, "SetDistanceUnits", ": Distance Unit is changed to : "}, unit, {}, eEmit::None,
               [&] { return m_distanceUnit.setFromText(unit); });
}

QJsonObject cDatabase::GetDistanceUnitsJson() const
{
    return get([this] { return m_distanceUnit.json(); });
}

QJsonObject cDatabase::GetSocTimeUnitsJson() const
{
    return get([this] { return m_socTimeUnit.json(); });
}

bool cDatabase::SetSocTimeUnits(QString unit)
{
    return set({eLogForm::A, "SetSocTimeUnits", ": SocTime Unit is changed to : "}, unit, {UPID_SocTimeUnits},
               eEmit::OnChange, [&] { return m_socTimeUnit.setUnit(unit); });
}

bool cDatabase::SetDateFormat(QString format)
{
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_dateFormat.setFormat(format);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_DateFormat);
    return changed;
}

QJsonObject cDatabase::GetDateFormatJson() const
{
    return get([this] { return m_dateFormat.json(); });
}

QJsonObject cDatabase::GetIsDisclaimerConfirmedJson() const
{
    return get([this] { return m_disclaimer.json(); });
}

bool cDatabase::SetIsDisclaimerConfirmed(const cDisclaimer& disclaimer)
{
    return set({eLogForm::A, "SetIsDisclaimerConfirmed", ": Disclaimer Status is changed to : "}, disclaimer.confirmed,
               {}, eEmit::None, [&] {
                   m_disclaimer = disclaimer;
                   return true;
               });
}

QJsonObject cDatabase::GetDeviceTemperaturesJson() const
{
    return get([this] { return m_deviceTemperatures.json(); });
}

bool cDatabase::SetDeviceTemperatures(QString json)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Device Temperatures are changed"}, json, {UPID_DeviceTemperaturesUpdate},
               eEmit::OnChange, [&] { return m_deviceTemperatures.setTemperatures(json); });
}

bool cDatabase::SetDeviceState(QString json)
{
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_deviceState.setDeviceState(json);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_DeviceStateUpdate);
    return changed;
}

QJsonObject cDatabase::GetDeviceStateJson() const
{
    return get([this] { return m_deviceState.json(); });
}

QJsonObject cDatabase::GetSystemDateTimeTimeSourcesJson() const
{
    return get([this] { return m_timeSource.timeSourceJson(); });
}

bool cDatabase::SetSystemDateTimeTimeSourcesSelected(QString json)
{
    return set({eLogForm::B, Q_FUNC_INFO, " DateTime & TimeSources are changed to : "}, json, {UPID_TimeSourceUpdate},
               eEmit::OnChange, [&] { return m_timeSource.setTimeSource(json); });
}

QJsonObject cDatabase::GetSystemDateTimeInfoJson() const
{
    return get([this] { return m_dateTimeInfo.dateTimeJson(); });
}

bool cDatabase::SetSystemDateTimeInfo(const QString& json)
{
    // The signature as text: the compiler's own spells the reference apart.
    return set({eLogForm::B, "virtual bool cDatabase::SetSystemDateTimeInfo(const QString&)",
                "System Date&Time Info are changed to : "},
               json, {UPID_DateTimeInfo},
               eEmit::OnChange, [&] { return m_dateTimeInfo.setDateTimeInformation(json); });
}

QJsonObject cDatabase::GetSystemCalibrationLawAvailableJson() const
{
    return get([this] { return m_calibrationLaw.availableJson(); });
}

QJsonObject cDatabase::GetSystemCalibrationLawEnabledJson() const
{
    return get([this] { return m_calibrationLaw.enabledJson(); });
}

bool cDatabase::SetSystemEnableCalibrationLawEnable(bool enabled)
{
    return set({eLogForm::A, "SetSystemEnableCalibrationLawEnable", ": System Calibration Status is changed to : "},
               enabled, {}, eEmit::None, [&] { return m_calibrationLaw.setEnabled(enabled); });
}

QJsonObject cDatabase::GetGroundMonitoringAvailabilityJson() const
{
    return get([this] { return m_groundMonitoring.availableJson(); });
}

bool cDatabase::SetGroundMonitoringAvailability(bool available)
{
    return set({eLogForm::A, "SetGroundMonitoringAvailability", ": Ground Monitoring Availability is changed to : "},
               available, {}, eEmit::None, [&] { return m_groundMonitoring.setAvailable(available); });
}

QJsonObject cDatabase::GetSystemCertificatesJson() const
{
    return get([this] { return m_systemCertificates.json(); });
}

void cDatabase::SetRootCertificate(QString source, QString certificate)
{
    cStoreLock lock(m_mutex);
    m_systemCertificates.setRootCertificate(source, certificate);
}

void cDatabase::SetLeafCertificate(QString source, QString certificate)
{
    cStoreLock lock(m_mutex);
    m_systemCertificates.setLeafCertificate(source, certificate);
}

QString cDatabase::GetChargingHistoryFilePath() const
{
    return get([this] { return m_chargingHistoryFilePath; });
}

bool cDatabase::SetChargingHistoryFilePath(QString path)
{
    cStoreLock lock(m_mutex);
    const bool changed = m_chargingHistoryFilePath != path;
    m_chargingHistoryFilePath = path;
    return changed;
}

bool cDatabase::SetFactoryResetMethod(int method)
{
    cStoreLock lock(m_mutex);
    const bool changed = m_factoryResetMethod != method;
    m_factoryResetMethod = method;
    return changed;
}

int cDatabase::GetFactoryResetMethod() const
{
    return get([this] { return m_factoryResetMethod; });
}

// ---- read by the operation handler directly ----

QJsonObject cDatabase::GetPowerSavingEnabledJson() const
{
    return get([this] { return m_powerSaving.json(); });
}

QJsonObject cDatabase::GetIsOnboardingFinishedJson() const
{
    return get([this] { return m_isOnBoarding.finishedJson(); });
}

QJsonObject cDatabase::GetIsOnboardingConfirmedJson() const
{
    return get([this] { return m_isOnBoarding.confirmedJson(); });
}

QJsonObject cDatabase::GetActualDefaultTempUnitJson() const
{
    return get([this] { return m_temperatureUnit.json(); });
}

QJsonObject cDatabase::GetCurrentLanguageJson() const
{
    return get([this] { return m_selectedLanguage.json(); });
}

QJsonObject cDatabase::GetBrandingFeatureAvailableJson() const
{
    return get([this] {
        const bool available = m_branding && m_branding->checkFeature(cBranding::HawkbitUpdateSettings);
        return QJsonObject{{QStringLiteral("available"), available}};
    });
}
