// Bidirectional charging: the enabled flag, the grid configuration, the countries with their
// default grid settings and the grid regulations.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"

#include <QJsonArray>

#include <algorithm>
#include <QVariant>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;

using pellworth::fill::listOf;
using pellworth::fill::modelOf;

void cOpenAPIHandler::getV2gEnabled()
{
    if (Request* request = caller())
        request->getV2gEnabledResponse(modelOf<OpenAPI::OAIEnabled>(m_store.GetV2GEnabledJson()));
}

void cOpenAPIHandler::putV2gEnabled(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.is_enabled_Set())
        return answerError(request, &Request::putV2gEnabledError, ERROR_MALFORMED);
    const bool flag = enabled.isEnabled();
    emit sigV2gEnabledChanged(flag);
    answerAfterWrites(request, &Request::putV2gEnabledResponse, [this, flag] { m_store.SetV2GEnabled(flag); });
}

void cOpenAPIHandler::getV2gGridConfiguration()
{
    Request* request = caller();
    if (!request)
        return;
    OpenAPI::OAIV2GSettingsRead settings;
    settings.fromJson(m_store.GetV2GGridConfiguration());
    answer::complete(request, &Request::getV2gGridConfigurationResponse, settings);
}

void cOpenAPIHandler::putV2gGridConfiguration(OpenAPI::OAIV2GSettings settings)
{
    Request* request = caller();
    if (!request)
        return;
    if (!settings.isSet() || !settings.isValid())
        return answer::status(request, 400);
    const QString text = settings.asJson();
    emit sigMaxAsymmetryLimitChanged(settings.getMaxAsymmetryLimit());
    // Not stored here: the SECC announces its configuration, in the form the read shows, before
    // it answers, and its reader brings it. The text sent is the write form, which the read
    // cannot show, and stored after the answer it could replace the SECC's own record.
    emit sigV2GGridConfigurationChanged(text);
    answerAfterWrites(request, &Request::putV2gGridConfigurationResponse);
}

void cOpenAPIHandler::getV2gCountryCodes()
{
    Request* request = caller();
    if (!request)
        return;
    auto codes = listOf<OpenAPI::OAICountryCodeGridSettings>(m_store.GetCountryCodeListDefaults(), {"code", "defaults"});
    // An entry without its code or defaults breaks the list's schema: left out.
    codes.erase(std::remove_if(codes.begin(), codes.end(), [](const auto& entry) { return !entry.isValid(); }),
                codes.end());
    request->getV2gCountryCodesResponse(codes);
}

void cOpenAPIHandler::getV2gCountryInfo()
{
    Request* request = caller();
    if (!request)
        return;
    const auto info = modelOf<OpenAPI::OAIGet_v2g_country_info_200_response>(m_store.GetV2GCountryInfoJson());
    if (info.getCountry() == QLatin1String("NoContent"))
        return answer::noContent(request);
    request->getV2gCountryInfoResponse(info);
}

void cOpenAPIHandler::getV2gGridRegulationsAvailable()
{
    Request* request = caller();
    if (!request)
        return;
    const auto country = modelOf<OpenAPI::OAICountry>(m_store.GetSelectedCountryJson());
    OpenAPI::OAIAvailable available;
    available.setAvailable(country.getCountryCode() == QLatin1String("AT"));
    request->getV2gGridRegulationsAvailableResponse(available);
}

void cOpenAPIHandler::getV2gGridRegulationsRequired()
{
    Request* request = caller();
    if (!request)
        return;
    // The power controller's own onboarding flag; unreachable or unanswered reads as not required.
    const auto answerRequired = [](Request* asked, bool onboarding) {
        OpenAPI::OAIRequired required;
        required.setRequired(onboarding);
        asked->getV2gGridRegulationsRequiredResponse(required);
    };
    auto power = pellworth::direct::proxy<CPowerControllerDBusInterface>(QStringLiteral("de.Velmora.systemController"),
                                                                          QStringLiteral("/PowerController"));
    if (!power->isValid() || !power->connection().isConnected())
        return answerRequired(request, false);
    pellworth::direct::whenAnswered(this, request, pellworth::direct::readLater(*power, "isOnboarding"),
                                    [answerRequired](Request* asked, const QDBusMessage& reply) {
                                        answerRequired(asked, pellworth::direct::valueOf(reply, QMetaType::Bool).toBool());
                                    });
}

void cOpenAPIHandler::getV2gGridRegulationsSettings()
{
    Request* request = caller();
    if (!request)
        return;
    OpenAPI::OAIV2GGridRegulationsRead settings;
    settings.fromJson(m_store.GetV2gGridRegulationsSettings());
    answer::complete(request, &Request::getV2gGridRegulationsSettingsResponse, settings);
}

void cOpenAPIHandler::putV2gGridRegulationsSettings(OpenAPI::OAIV2GGridRegulations settings)
{
    Request* request = caller();
    if (!request)
        return;
    if (!settings.isSet() || !settings.isValid())
        return answer::status(request, 400);
    emit sigV2gGridRegulationsSettingsChanged(settings.asJson());
    answerAfterWrites(request, &Request::putV2gGridRegulationsSettingsResponse);
}
