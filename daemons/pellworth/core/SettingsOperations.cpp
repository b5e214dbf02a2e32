// General settings: date and time, units, language and country, LED, energy saving, ground
// monitoring, socket outlet and energy management. Reads come from the store; writes go to the
// owning service through the D-Bus writer, whose reader brings the value back to the store,
// and are answered once the writer has carried them.

#include "core/Answers.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;
using pellworth::fill::modelOf;

// clang-format off
#define PELLWORTH_SETTING_READS(X) \
    X(getSystemDateTime, OAIDateTimeInfo, GetSystemDateTimeInfoJson) \
    X(getSystemDateTimeDateFormat, OAIDateFormat, GetDateFormatJson) \
    X(getSystemDateTimeTimeSourcesSelected, OAITimeSource, GetSystemDateTimeTimeSourcesJson) \
    X(getSystemTemperatureUnitsSelected, OAITemperatureUnit, GetActualDefaultTempUnitJson) \
    X(getSystemDistanceUnitsSelected, OAIDistanceUnit, GetDistanceUnitsJson) \
    X(getSystemTargetSocTimeUnitsSelected, OAITargetSoCTimeUnit, GetSocTimeUnitsJson) \
    X(getSystemLanguagesSelected, OAISelectedLanguage, GetCurrentLanguageJson) \
    X(getSystemLedAutomaticLuminosityEnabled, OAIEnabled, GetSystemLedAutomaticLuminosityEnabledJson) \
    X(getSystemLedLuminosity, OAILuminosity, GetSystemLedLuminosityJson) \
    X(getSystemEnergySaving, OAIEnabled, GetPowerSavingEnabledJson) \
    X(getSystemEnergySavingAvailable, OAIAvailable, GetPowerSavingStatusJson) \
    X(getSystemGroundMonitoring, OAIEnabled, GetGroundMonitorStatusJson) \
    X(getSystemGroundMonitoringAvailable, OAIAvailable, GetGroundMonitoringAvailabilityJson) \
    X(getSystemSocketOutlet, OAISocketOutletRead, GetSocketOutletJson) \
    X(getSystemEnergyManagementEnabled, OAIEnabled, GetCemEnabledStatusJson)
// clang-format on

#define PELLWORTH_SETTING_READ(name, Model, getter) \
    void cOpenAPIHandler::name() \
    { \
        if (Request* request = caller()) \
            answer::complete(request, &Request::name##Response, modelOf<OpenAPI::Model>(m_store.getter())); \
    }
PELLWORTH_SETTING_READS(PELLWORTH_SETTING_READ)

void cOpenAPIHandler::getSystemCountriesSelected()
{
    Request* request = caller();
    if (!request)
        return;
    const auto country = modelOf<OpenAPI::OAICountry>(m_store.GetSelectedCountryJson());
    if (country.getCountryCode() == QLatin1String("NoContent"))
        return answer::noContent(request);
    request->getSystemCountriesSelectedResponse(country);
}

void cOpenAPIHandler::putSystemDateTime(OpenAPI::OAIDateTimeInfo info)
{
    Request* request = caller();
    if (!request)
        return;
    const char* const where = "virtual void cOpenAPIHandler::putSystemDateTime(OpenAPI::OAIDateTimeInfo)";
    if (!info.isSet() || !info.isValid()) {
        qInfo().noquote() << where << " The system date time is not valid";
        return answer::status(request, 422, "wrongFormat");
    }
    qInfo().noquote() << where << " The system date time is valid";
    emit updateSystemDateTimeSig(info.getDateTime(), info.getTimeOffsetFromUtc());
    answerAfterWrites(request, &Request::putSystemDateTimeResponse);
}

void cOpenAPIHandler::putSystemDateTimeDateFormat(OpenAPI::OAIDateFormat format)
{
    Request* request = caller();
    if (!request)
        return;
    if (!format.isSet() || !format.isValid())
        return answerError(request, &Request::putSystemDateTimeDateFormatError, ERROR_MALFORMED);
    emit dateFormatChanged(format.getValue());
    answerAfterWrites(request, &Request::putSystemDateTimeDateFormatResponse);
}

void cOpenAPIHandler::putSystemTemperatureUnitsSelected(OpenAPI::OAITemperatureUnit unit)
{
    Request* request = caller();
    if (!request)
        return;
    if (unit.getValue().isEmpty())
        return answerError(request, &Request::putSystemTemperatureUnitsSelectedError, ERROR_MALFORMED);
    const QString value = unit.getValue();
    emit temperatureUnitChanged(value);
    answerAfterWrites(request, &Request::putSystemTemperatureUnitsSelectedResponse,
                      [this, value] { m_store.SetActualDefaultTempUnit(value); });
}

void cOpenAPIHandler::putSystemDistanceUnitsSelected(OpenAPI::OAIDistanceUnit unit)
{
    Request* request = caller();
    if (!request)
        return;
    if (!unit.isSet() || !unit.isValid())
        return answerError(request, &Request::putSystemDistanceUnitsSelectedError, ERROR_MALFORMED);
    const QString value = unit.getValue();
    if (value != QLatin1String("kilometer") && value != QLatin1String("miles")) {
        qCWarning(svc) << "[cOpenApiHandler] putSystemDistanceUnitsSelected format wrong:" << value;
        return answer::status(request, 400);
    }
    emit distanceUnitChanged(value);
    answerAfterWrites(request, &Request::putSystemDistanceUnitsSelectedResponse);
}

void cOpenAPIHandler::putSystemTargetSocTimeUnitsSelected(OpenAPI::OAITargetSoCTimeUnit unit)
{
    Request* request = caller();
    if (!request)
        return;
    const QString value = unit.getValue();
    if (value.isEmpty())
        return answerError(request, &Request::putSystemTargetSocTimeUnitsSelectedError, ERROR_MALFORMED);
    if (value != QLatin1String("absolute") && value != QLatin1String("relative")) {
        qCWarning(svc) << "[cOpenApiHandler] putSystemTargetSocTimeUnitsSelected format wrong:" << value;
        return answer::status(request, 400);
    }
    emit socTimeUnitChanged(value);
    answerAfterWrites(request, &Request::putSystemTargetSocTimeUnitsSelectedResponse);
}

void cOpenAPIHandler::putSystemLanguagesSelected(OpenAPI::OAISelectedLanguage language)
{
    Request* request = caller();
    if (!request)
        return;
    if (language.getLanguageCode().isEmpty())
        return answerError(request, &Request::putSystemLanguagesSelectedError, ERROR_MALFORMED);
    const QString code = language.getLanguageCode();
    emit languageCodeChanged(code);
    answerAfterWrites(request, &Request::putSystemLanguagesSelectedResponse,
                      [this, code] { m_store.SetCurrentLanguage(code); });
}

void cOpenAPIHandler::putSystemCountriesSelected(OpenAPI::OAICountry country)
{
    Request* request = caller();
    if (!request)
        return;
    if (!country.isSet() || !country.isValid() || country.getCountryCode().isEmpty())
        return answerError(request, &Request::putSystemCountriesSelectedError, ERROR_MALFORMED);
    const QString code = country.getCountryCode();
    emit countrySelectedChanged(code);
    answerAfterWrites(request, &Request::putSystemCountriesSelectedResponse,
                      [this, code] { m_store.SetSelectedCountry(code); });
}

void cOpenAPIHandler::putSystemLedAutomaticLuminosityEnabled(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answer::status(request, 400);
    emit sigSystemLedAutomaticLuminosityEnabledChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putSystemLedAutomaticLuminosityEnabledResponse);
}

void cOpenAPIHandler::putSystemLedLuminosity(OpenAPI::OAILuminosity luminosity)
{
    Request* request = caller();
    if (!request)
        return;
    // A negative level would reach the LED controller as 4294967295.
    if (!luminosity.isSet() || !luminosity.isValid() || luminosity.getValue() < 0)
        return answer::status(request, 400);
    emit sigSystemLedLuminosityChanged(luminosity.getValue());
    answerAfterWrites(request, &Request::putSystemLedLuminosityResponse);
}

void cOpenAPIHandler::putSystemEnergySaving(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answerError(request, &Request::putSystemEnergySavingError, ERROR_MALFORMED);
    qCInfo(svc).noquote() << "putSystemEnergySaving" << "Energy Saving changed " << (enabled.isEnabled() ? "true" : "false");
    emit powerSavingChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putSystemEnergySavingResponse);
}

void cOpenAPIHandler::putSystemGroundMonitoring(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answer::status(request, 400);
    emit turnGroundMonitoringOnOff(enabled.isEnabled());
    answerAfterWrites(request, &Request::putSystemGroundMonitoringResponse);
}

void cOpenAPIHandler::putSystemSocketOutlet(OpenAPI::OAISocketOutletWrite outlet)
{
    Request* request = caller();
    if (!request)
        return;
    const QString activation = outlet.getLockActivation().asJson();
    if (activation != QLatin1String("duringCharging") && activation != QLatin1String("whenCableDetected"))
        return answer::status(request, 405);
    emit SocketOutletConfigurationChange(activation);
    answerAfterWrites(request, &Request::putSystemSocketOutletResponse);
}

void cOpenAPIHandler::putSystemEnergyManagementEnabled(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answer::status(request, 400);
    emit sigSystemEnergyManagamentEnabledChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putSystemEnergyManagementEnabledResponse);
}
